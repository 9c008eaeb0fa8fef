// The other process of the shared-memory tests. Modes:
//   consumer NAME SIZE   open as consumer, answer each frame with its checksum
//                        frame (each byte + 1), until the creator closes
//   hold NAME            take the block's mutex and wait to be killed
#include "uilib/base/share_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    std::wstring name(argv[2], argv[2] + std::strlen(argv[2]));
    CxShareMemory shm;
    if (mode == "hold") {
        if (!shm.Open(name, 64, false))
            return 3;
        sys::NamedMutex::CreateOrOpen(L"Global\\mutex-" + name).release()->Lock();
        std::puts("locked");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    int size = std::atoi(argv[3]);
    if (!shm.Open(name, size, false))
        return 3;
    std::vector<uint8_t> buf(size);
    for (int frames = 0;;) {
        int w = shm.Wait(30000); // the test may be slow to write on a loaded machine
        if (w != 1)
            return w == 0 ? 4 : 5;
        uint32_t n = shm.Read(buf.data(), static_cast<uint32_t>(buf.size()));
        if (n == 4 && std::memcmp(buf.data(), "quit", 4) == 0)
            return frames > 0 ? 0 : 6;
        for (uint32_t i = 0; i < n; ++i)
            buf[i] = static_cast<uint8_t>(buf[i] + 1);
        if (!shm.Write(buf.data(), n))
            return 7;
        ++frames;
    }
}

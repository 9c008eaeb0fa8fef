#pragma once
// Global memory blocks and outside commands for the rich edit's transfer
// tests: a block of bytes, the bytes of a block, and what a command printed.

#include "platform/sys/global_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace transfertest {

using Bytes = std::vector<uint8_t>;

inline sys::HGLOBAL Global(const Bytes& b)
{
    sys::HGLOBAL h = sys::GlobalAlloc(sys::GMEM_MOVEABLE, b.size());
    if (!b.empty())
        std::memcpy(sys::GlobalLock(h), b.data(), b.size());
    sys::GlobalUnlock(h);
    return h;
}

inline Bytes Read(sys::HGLOBAL h)
{
    Bytes out(sys::GlobalSize(h));
    if (void* p = sys::GlobalLock(h)) {
        std::memcpy(out.data(), p, out.size());
        sys::GlobalUnlock(h);
    }
    return out;
}

// What a command printed, standard error included; a failure says so first.
inline std::string Output(const std::string& command)
{
    std::string output;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        if (pclose(p) != 0)
            return "failed: " + output;
    }
    return output;
}

} // namespace transfertest

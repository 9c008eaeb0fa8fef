// A program that crashes on purpose under CxSehDump. Modes:
//   segv FOLDER      dereference null
//   abort FOLDER     std::abort (as an unhandled exception ends)
//   resignal FOLDER  replace the SIGSEGV handler, wait until it is put back, then crash
// The message box and the folder request are written into FOLDER/box.txt and
// FOLDER/shown.txt, so the test can see them.
#include "uilib/base/file_helpers.h"
#include "uilib/base/seh_dump.h"
#include "uilib/base/text.h"

#include "platform/sys/message_box.h"

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string g_folder;

void Append(const std::string& file, const std::string& text)
{
    std::ofstream(g_folder + file, std::ios::app) << text << "\n";
}

// A load from address 0 that the compiler cannot see coming (a plain null
// dereference is undefined and may be compiled into anything but a fault);
// the sanitizers would report it themselves, and the test wants the real fault.
__attribute__((noinline, no_sanitize("undefined", "address"))) int ReadNowhere()
{
    volatile uintptr_t address = 0;
    return *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(address));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    g_folder = argv[2];
    sys::SetMessageBoxHook([](const sys::MessageBoxRequest& r) {
        Append("box.txt", r.caption + "|" + r.text);
        return sys::kIdOk;
    });
    UiLib::SetShellShowHook([](const std::wstring&, const std::vector<std::wstring>& paths) {
        for (const auto& p : paths)
            Append("shown.txt", UiLib::WideToUtf8(p));
    });
    CxSehDump dump;
    dump.SetMaxDumps(10);
    dump.SetFolder(UiLib::Utf8ToWide(g_folder));
    if (mode == "resignal") {
        std::signal(SIGSEGV, SIG_DFL);
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigaction(SIGSEGV, &sa, nullptr);
        for (int i = 0; i < 300 && !sys::CrashHandlerInForce(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!sys::CrashHandlerInForce())
            return 3;
    }
    if (mode == "abort")
        std::abort();
    return ReadNowhere();
}

#pragma once
// Crash hooks: fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) reach
// one handler on an alternate stack. The handler writes a text dump (signal,
// address, registers, backtrace, memory map) with async-signal-safe calls
// only, then wakes the reporter thread, which runs the program's crash
// callback in ordinary code (message box, opening the folder) while the
// faulting thread waits; the process then ends with the signal's default
// action. A watchdog puts the handler back if anything replaces it later.

#include <cstdint>
#include <functional>
#include <string>

namespace sys {

struct CrashInfo {
    int signal { 0 };
    int code { 0 };
    uintptr_t address { 0 };
    uint32_t threadId { 0 };
    std::string dumpPath; // empty when no dump was written
    bool suppressed { false }; // the no-dump marker was present: show nothing
};

struct CrashDumpSettings {
    std::string folder;    // UTF-8, ending with "/"; created with its parents on a crash
    std::string namePart;  // the dump is folder + "[" + namePart + "]" + time + ".dmp"
    std::string noDumpMarker; // when this file exists, nothing is written and nothing is shown
};

using CrashCallback = std::function<void(const CrashInfo&)>;

// Installs the handlers (and the reporter and watchdog). Idempotent.
void InstallCrashHooks();
// Puts the previous handlers back; the process keeps the reporter thread.
void UninstallCrashHooks();
bool CrashHooksInstalled();
// True while our handler is the one the kernel has for every crash signal.
bool CrashHandlerInForce();

// Configuration read by the handler; set it before a crash can happen.
void SetCrashDumpSettings(const CrashDumpSettings& settings);
// Runs on the reporter thread after the dump; may show a box and wait.
void SetCrashCallback(CrashCallback callback);

// The dump file name of a time: "YYYYMMDD-HHMMSS.dmp" in UTC+8.
std::string CrashDumpFileName(int64_t unixSeconds);

// Gives the calling thread an alternate signal stack (threads we create do this).
void EnsureAltSignalStack();

} // namespace sys

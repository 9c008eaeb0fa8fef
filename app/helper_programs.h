#pragma once
// The programs the shell starts, and start at log-on. The updater
// (bin/ZelvoUpdate) runs first as a check, whose exit code says whether a
// newer version exists, then at once as an automatic run that offers the
// update by itself. The maker's outside program (ZelvoExternal beside the
// program) is kept running by CxExternal for as long as the program runs.
//
// RunUpdateCheck, RunAutoUpdate and HasNewVersion belong to "UiThread"; the
// shut-down reads the automatic run again after that thread has ended.

#include "uilib/base/process.h"
#include "uilib/base/thread.h"

#include <cstdint>
#include <string>

inline constexpr const char* kTopicLoginNeedUpdate = "event/id/ui/login/need/update";
inline constexpr const wchar_t* kProgramVersion = L"2.9.9.1030";
inline constexpr const wchar_t* kUpdaterDevice = L"Corvana.Windows";
inline constexpr uint32_t kUpdateCheckWaitMs = 10000;
inline constexpr int32_t kUpdaterNewVersion = 0xF008;
inline constexpr int32_t kUpdaterNewVersionForced = 0xF009;
// The updater's codes 0xF001..0xF009 leave it as code - 0xF000 (an exit code is one byte here).
inline constexpr int32_t kUpdaterCodeBase = 0xF000;

// The updater's language resource: "#532" for English (1794), else "#533".
std::wstring UpdaterLanguage();
// "server=%s dev=Corvana.Windows version=%s check=true LANG=%s" (auto=true for the automatic run).
std::wstring UpdaterCommandLine(bool check);
// bin/ZelvoUpdate, bin/ZelvoExternal.
std::wstring UpdaterPath();
std::wstring ExternalProgramPath();
// A value of RunProcess as the updater meant it: 1..9 become 0xF001..0xF009.
int32_t UpdaterResultFromExit(int32_t value);

void RunUpdateCheck();
void RunAutoUpdate();
bool HasNewVersion();
int32_t UpdateCheckResult();
// Shut-down: an automatic run still going after waitMs is ended. True when one was ended.
bool EndAutoUpdate(uint32_t waitMs = 100);
// Tests: forget the check result and the automatic run.
void ResetUpdateState();

// Keeps the outside program running: starts it with " PIPENAME=%s PROCESSID=%ld"
// (this process's process pipe and id), and again within 500 ms of its end.
// A start that fails ends the thread. At the stop, a running outside program
// is left running: it watches our process id itself.
class CxExternal : public CxThread {
public:
    CxExternal() = default;
    ~CxExternal() override;
    void Run() override;
    // How often the running program is looked at.
    static constexpr uint32_t kPollMs = 500;
    // The command line (tests read it back).
    static std::wstring CommandLine();
};

// Start at log-on as the autostart entry "ZelvoCorvi.desktop".
inline constexpr const char* kAutostartName = "ZelvoCorvi";
bool IsStartWithWindows();
bool SetStartWithWindows(bool on);

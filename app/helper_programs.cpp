/*
 * Runs the updater and the outside program as child processes and manages the log-on entry. An
 * update check stores its translated exit code, starts the automatic run and then posts the bus
 * topic; the other functions only read or clear that stored state. The outside program is watched
 * by a thread of its own, which shares none of the updater's state.
 */
#include "app/helper_programs.h"

#include "app/environment.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/language.h"
#include "app/global_bus.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include "platform/sys/autostart.h"
#include "platform/sys/clock.h"
#include "platform/sys/wait.h"

#include <unistd.h>

namespace {

// Written and read on "UiThread"; the shut-down reads them after it has ended.
int32_t g_checkResult = 0;
// The latest automatic run, kept so that a second one is not started beside it and the shut-down
// can end it.
UiLib::ProcessHandle g_autoRun;

} // namespace

std::wstring UpdaterLanguage()
{
    return GetUiLanguage() == kUiLangEnglish ? L"#532" : L"#533";
}

std::wstring UpdaterCommandLine(bool check)
{
    // Both formats take the same four arguments in the same order, so a change to one format must
    // be made to the other and to this list.
    return UiLib::FormatWide(check ? L"server=%s dev=%s version=%s check=true LANG=%s"
                                   : L"server=%s dev=%s version=%s auto=true LANG=%s",
        GetServerAddress(kServerUpdate).c_str(), kUpdaterDevice, kProgramVersion, UpdaterLanguage().c_str());
}

std::wstring UpdaterPath()
{
    return GetExeDir() + L"/ZelvoUpdate";
}

std::wstring ExternalProgramPath()
{
    return GetExeDir() + L"/ZelvoExternal";
}

int32_t UpdaterResultFromExit(int32_t value)
{
    // An exit code of 8 becomes 0xF000 + 8 = 0xF008, which is kUpdaterNewVersion. Values outside
    // 1..9, 0 and negative ones included, pass unchanged and so never read as a new version unless
    // they already equal one of the two codes.
    if (value >= 1 && value <= 9)
        return kUpdaterCodeBase + value;
    return value;
}

void RunUpdateCheck()
{
    int32_t value = UiLib::RunProcess(UpdaterPath(), UpdaterCommandLine(true), false, false, true, nullptr,
        kUpdateCheckWaitMs);
    // Stored before the topic is posted, so that a receiver calling HasNewVersion sees this
    // check's result and not the previous one.
    g_checkResult = UpdaterResultFromExit(value);
    RunAutoUpdate();
    BusPost(GlobalBus(), kTopicLoginNeedUpdate);
}

void RunAutoUpdate()
{
    // An earlier run gets 100 ms to finish; if it is still going it stays the current one and no
    // second updater is started.
    if (g_autoRun && g_autoRun->Wait(100) == sys::kWaitTimeout)
        return;
    UiLib::ProcessHandle process;
    UiLib::RunProcess(UpdaterPath(), UpdaterCommandLine(false), false, false, false, &process, 0);
    g_autoRun = process;
}

bool HasNewVersion()
{
    return g_checkResult == kUpdaterNewVersion || g_checkResult == kUpdaterNewVersionForced;
}

int32_t UpdateCheckResult()
{
    return g_checkResult;
}

bool EndAutoUpdate(uint32_t waitMs)
{
    // False covers both no run at all and a run that ended by itself within waitMs.
    if (!g_autoRun || g_autoRun->Wait(waitMs) != sys::kWaitTimeout)
        return false;
    g_autoRun->Kill();
    // Waits without a limit after the kill, so that the updater has ended when the function
    // returns.
    g_autoRun->Wait(sys::kInfinite);
    return true;
}

void ResetUpdateState()
{
    g_checkResult = 0;
    g_autoRun.reset();
}

CxExternal::~CxExternal()
{
    // Run uses nothing of this class, but ends before the base goes.
    Stop(true);
    if (GetState() == Started)
        Join();
}

std::wstring CxExternal::CommandLine()
{
    // The pipe name and PROCESSID come from the same id, so the two arguments always describe the
    // same process.
    const int32_t pid = static_cast<int32_t>(::getpid());
    return UiLib::FormatWide(L" PIPENAME=%s PROCESSID=%d", MakeInstancePipeName(pid).c_str(), pid);
}

void CxExternal::Run()
{
    const std::wstring program = ExternalProgramPath();
    const std::wstring commandLine = CommandLine();
    UiLib::ProcessHandle process;
    // Start set the stop event; from here it is set only by a stop request,
    // which then cuts the pause short.
    SetStopEvent(false);
    for (;;) {
        if (IsStopRequested())
            break;
        if (!process)
            UiLib::RunProcess(program, commandLine, true, false, false, &process, 0);
        // A failed start leaves the handle empty and ends the loop; there is no further try on
        // this thread.
        if (!process)
            break;
        // Wait(0) only asks whether the program still runs. When it has ended, dropping the handle
        // makes the next pass start it again, unless a stop was requested in between.
        if (process->Wait(0) == sys::kWaitTimeout)
            WaitStop(kPollMs);
        else
            process.reset();
    }
    // A process still running is let go: the reaper takes it when it ends.
}

bool IsStartWithWindows()
{
    const std::wstring path = UiLib::GetModulePath();
    if (path.empty())
        return false;
    auto program = sys::ReadAutostartProgram(kAutostartName);
    // An entry that names another path counts as off, so a copy of the program in a different
    // folder does not see this one's entry as its own.
    return program && *program == UiLib::WideToUtf8(path);
}

bool SetStartWithWindows(bool on)
{
    const std::wstring path = UiLib::GetModulePath();
    if (path.empty())
        return false;
    if (on)
        sys::WriteAutostartEntry(kAutostartName, UiLib::WideToUtf8(kProductDisplayName), UiLib::WideToUtf8(path));
    else
        sys::RemoveAutostartEntry(kAutostartName);
    return true;
}

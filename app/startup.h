#pragma once
// The program's start-up and shut-down, in the order the shell fixes: the
// main thread prepares the process, starts the long-lived threads, waits for
// "UiThread" and then stops and joins every thread one at a time, each step
// writing one line to standard output. SIGTERM, SIGINT and SIGHUP end it the
// same way: the UI loop is asked to quit and the shut-down runs.
//
// Parts of the program built later plug in through the seams (set them on
// the main thread before VelmoraMain); a seam left empty is logged as absent,
// except the first window, for which a stand-in login window listens on
// "UiThread", and the job thread, which is a plain worker then.

#include "uilib/base/bus.h"
#include "uilib/base/ui_thread.h"
#include "uilib/base/wk_thread.h"

#include <functional>
#include <memory>
#include <string>

// The settings store as start-up drives it: opened on the main thread before
// its thread ("NdbThread") starts, closed before that thread stops by a job on
// it that runs after every store job queued before (so no job overlaps it).
class IShellSettingsStore {
public:
    virtual ~IShellSettingsStore() = default;
    virtual bool OnInit(const std::string& folderUtf8) = 0;
    virtual void CloseOnThread() = 0;
    virtual CxThread& Thread() = 0;
};

struct StShellSeams {
    std::function<std::unique_ptr<IShellSettingsStore>(CxBus*)> makeSettingsStore;
    // The log report client: its application name and platform text, then its sender thread.
    std::function<void(const std::string& appName, const std::string& platform)> startLogReport;
    std::function<void()> stopLogReport;
    // The background-job thread (started unnamed); a plain CxWkThead when empty.
    std::function<std::unique_ptr<CxWkThead>(CxBus*)> makeJobThread;
    // On "UiThread": shows the program's first window (the login window).
    std::function<void(CxBus*, CxUiThead*, int showCommand)> showFirstWindow;
    // On "UiThread": makes the voice-command handler; the end hook's clean-up
    // of the process-wide singletons (speech helper, speaker, voice commands).
    std::function<void()> makeVoiceCommands;
    std::function<void()> deleteUiSingletons;
};
StShellSeams& ShellSeams();

inline constexpr const char* kLogReportAppName = "W.Corvana";
inline constexpr const char* kConfLogName = "socketio_log";
inline constexpr uint32_t kConfLogRollMb = 50;
inline constexpr int kMaxDumpFiles = 10;

// The entry point; 0 on every path.
int VelmoraMain(int showCommand);

void OnUiThreadInit(CxBus* bus, CxUiThead* uiThread, int& showCommand);
void OnUiThreadUninit(CxBus* bus, CxUiThead* uiThread, int& showCommand);
// The signalling client's log folder and log.
void InitConfLog();

// Starts a new copy of the program whose whole command line is "RUN=RESTART";
// the second form starts that program file and says why it did not start.
bool StartRestartCopy();
bool StartRestartCopy(const std::string& program, std::string* error);

/*
 * Carries the program from its entry to its exit code on the main thread. VelmoraMain sets up
 * logs, pipes, window backend, settings store and workers in a fixed order, starts UiThread and
 * blocks in its Join, then stops the remaining threads one after another. Work bound to the UI
 * thread sits in OnUiThreadInit and OnUiThreadUninit, which VelmoraMain installs as hooks.
 * ShellSeams holds the optional parts, and an empty seam leads to a fallback or a log line.
 * Signals reach the UI through g_quitRequested and g_uiThreadId.
 */
#include "app/startup.h"

#include "app/cmd_line.h"
#include "app/environment.h"
#include "app/folders.h"
#include "app/global_bus.h"
#include "app/helper_programs.h"
#include "app/ini_section.h"
#include "app/instance.h"
#include "app/language.h"
#include "app/named_pipe.h"
#include "app/standin_login.h"
#include "app/system_info.h"
#include "app/trusted_ca.h"

#include "adapters/tray.h"
#include "owtroomclient/toolkit_log.h"

#include "uilib/base/dpi.h"
#include "uilib/base/file_helpers.h"
#include "uilib/base/message_loop.h"
#include "uilib/base/seh_dump.h"
#include "uilib/base/text.h"

#include "platform/gfx/font.h"
#include "platform/sio/log.h"
#include "platform/sys/command_line.h"
#include "platform/sys/output.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

constexpr const char* kFontAliasFile = "fonts/corvana-fonts.conf";

void Line(const std::string& text)
{
    sys::WriteStdout(text + "\n");
}

std::string Utf8(const std::wstring& text)
{
    return UiLib::WideToUtf8(text);
}

// Gives the names of the set keys, each with a leading blank, so that the log shows which were
// given without their values.
std::string KeysText(const StCmdLine& record)
{
    std::string keys;
    for (const std::string& key : KeysSetIn(record))
        keys += " " + key;
    return keys.empty() ? " none" : keys;
}

// A quit asked for before "UiThread" had its queue is taken up by its start hook.
std::atomic<bool> g_quitRequested { false };
// 0 while there is no UiThread to post to: until VelmoraMain has made it, and again after its
// Join.
std::atomic<uint32_t> g_uiThreadId { 0 };

// UI-thread singletons of the shell (created and deleted on "UiThread").
std::unique_ptr<CxStandInLogin> g_standInLogin;

void RequestQuit(int signal)
{
    Line("signal " + std::to_string(signal) + ": asking UiThread to quit");
    // The flag is set before the id is read. If the id is still 0, or the thread has no queue yet,
    // the flag alone carries the request to the end of OnUiThreadInit; later on, the posted
    // message ends the loop.
    g_quitRequested = true;
    if (uint32_t id = g_uiThreadId.load())
        ui::PostThreadMessage(id, ui::WM_QUIT, 0, 0);
}

} // namespace

// One instance, made on first use and handed out by reference, so a seam has to be filled before
// the step of VelmoraMain that tests it.
StShellSeams& ShellSeams()
{
    static StShellSeams seams;
    return seams;
}

void InitConfLog()
{
    // No 8.3 names here; the folder is the local application data one.
    const std::string base = Utf8(UiLib::GetShellFolder(UiLib::kCsidlLocalAppData));
    std::error_code ignored;
    // Errors are dropped here on purpose of going on: a folder that cannot be made shows up as a
    // failed InitLog, which is logged and does not stop the start.
    std::filesystem::create_directories(base, ignored);
    const std::string folder = Utf8(GetConfLogDir());
    std::filesystem::create_directories(folder, ignored);
    bool ok = sio::InitLog(folder, kConfLogName, kConfLogRollMb);
    Line("start: conference log " + folder + kConfLogName + " rolled at " + std::to_string(kConfLogRollMb) + " MB"
        + (ok ? "" : " (cannot be opened)"));
}

bool StartRestartCopy() { return StartRestartCopy(Utf8(UiLib::GetModulePath()), nullptr); }

bool StartRestartCopy(const std::string& program, std::string* error)
{
    // Reports only whether the copy started: the returned object is compared with null and
    // dropped, and nothing here waits for the new process.
    return sys::Process::StartNamed(program, "RUN=RESTART", {}, error) != nullptr;
}

void OnUiThreadInit(CxBus* bus, CxUiThead* uiThread, int& showCommand)
{
    // The queue first, so that a quit posted from now on lands.
    ui::MSG peek;
    ui::PeekMessage(&peek, 0, 0, 0, ui::PM_NOREMOVE);
    UiLib::AddMessageLoop(uiThread);
    Line("ui: message loop added");
    bus->AddThread(uiThread);
    Line("ui: UiThread joined the bus");
    StShellSeams& seams = ShellSeams();
    if (seams.makeVoiceCommands) {
        seams.makeVoiceCommands();
        Line("ui: voice commands made");
    } else {
        Line("ui: voice commands: absent");
    }
    if (seams.showFirstWindow) {
        seams.showFirstWindow(bus, uiThread, showCommand);
        Line("ui: first window shown");
    } else {
        g_standInLogin = std::make_unique<CxStandInLogin>(bus, uiThread->GetThreadId());
        Line("ui: first window: login stand-in listening");
        g_standInLogin->ActOnCommandLine("start");
    }
    RunUpdateCheck();
    Line("ui: update check: result " + std::to_string(UpdateCheckResult()) + (HasNewVersion() ? ", a newer version" : ", no newer version"));
    // Tested at the end of the hook to catch a signal that came before the queue existed. If a
    // WM_QUIT was posted as well, both requests end the same loop.
    if (g_quitRequested)
        ui::PostQuitMessage(0);
}

void OnUiThreadUninit(CxBus* bus, CxUiThead* uiThread, int& showCommand)
{
    (void)showCommand;
    g_standInLogin.reset();
    if (ShellSeams().deleteUiSingletons) {
        ShellSeams().deleteUiSingletons();
        Line("ui end: speech helper, speaker and voice commands deleted");
    } else {
        Line("ui end: no speech helper, speaker or voice commands to delete");
    }
    bus->RemoveThread(uiThread);
    Line("ui end: UiThread left the bus");
    UiLib::RemoveMessageLoop();
    Line("ui end: message loop removed");
}

int VelmoraMain(int showCommand)
{
    StShellSeams& seams = ShellSeams();
    // Until g_uiThreadId is set, a signal is only noted in g_quitRequested: the start runs
    // through, and UiThread quits after its init hook.
    sys::SetTerminationHandler(RequestQuit);
    // Before anything connects: the log report client is the first to.
    if (std::string trusted = ApplyTrustedCaFromEnvironment(); !trusted.empty())
        Line(trusted);

    // 1. The helper kit's folder: libraries are opened by full path here, nothing is searched.
    const std::wstring libraryFolder = GetExeDir() + L"/DazaRuroza/";
    Line("start: library folder " + Utf8(libraryFolder) + " (opened by full path, no search path)");
    // 2.
    const std::wstring instancePipeName = MakeInstancePipeName(0);
    Line("start: instance pipe " + Utf8(instancePipeName));
    // 3.
    const std::wstring commandLine = UiLib::Utf8ToWide(sys::GetProcessCommandLine());
    ParseCommandLine(commandLine);
    Line("start: command line read; keys set:" + KeysText(GetCmdLine()));
    // 4.
    if (HasTestMarker()) {
        Line("start: single instance: skipped, the test marker is present");
    } else {
        // Decided before logs, pipes and threads exist, so a copy that is not the first can return
        // with nothing to undo but the termination handler.
        InstanceOutcome outcome = EnforceSingleInstance(commandLine, instancePipeName, IsRestartRun());
        if (outcome != InstanceOutcome::First) {
            sys::SetTerminationHandler({});
            Line("start: exit 0");
            return 0;
        }
        Line("start: single instance: this is the first copy");
    }
    // 5.
    InitConfLog();
    InitToolkitLog();
    Line("start: conference toolkit log " + GetToolkitLogDir());
    // 6.
    if (seams.startLogReport) {
        seams.startLogReport(kLogReportAppName, GetOsName());
        Line("start: log report client started");
    } else {
        Line("start: log report client: absent");
    }
    // 7. and 8.
    CxPipeWait instancePipe(GlobalBus());
    instancePipe.SetPipeName(instancePipeName);
    instancePipe.SetName("PipeThread");
    instancePipe.Start();
    Line("start: PipeThread started on " + Utf8(instancePipeName));
    // The pipe above is named from 0, this one from the process id, which tells this process's own
    // pipe apart from the common one.
    const std::wstring processPipeName = MakeInstancePipeName(static_cast<int32_t>(::getpid()));
    CxPipeWait processPipe(GlobalBus());
    processPipe.SetPipeName(processPipeName);
    processPipe.SetName("PipeProcessThread");
    processPipe.Start();
    Line("start: PipeProcessThread started on " + Utf8(processPipeName));
    // 9.
    Line("start: COM and OLE: nothing to initialise here");
    // 10. GDI+ here is the renderer; its start loads our font aliases.
    const std::string aliases = Utf8(GetExeDir()) + "/" + kFontAliasFile;
    Line(std::string("start: GDI+: font aliases ") + (gfx::LoadFontAliases(aliases) ? "loaded from " : "not found at ") + aliases);
    // 11.
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. When the X11 backend cannot be made, SetBackend is not
    // called and the start goes on with headless windows.
    if (display && *display) {
        std::string error;
        if (std::unique_ptr<ui::Backend> backend = ui::MakeX11Backend(display, &error)) {
            ui::SetBackend(std::move(backend));
            Line(std::string("start: window module: X11 windows on ") + display + " (DISPLAY is set)");
        } else {
            Line("start: window module: headless windows (DISPLAY is set; the X11 display failed: " + error + ")");
        }
    } else {
        Line("start: window module: headless windows");
    }
    // 12.
    CxSehDump dump;
    dump.SetMaxDumps(kMaxDumpFiles);
    dump.SetFolder(GetAppDataDir() + L"/DUMP/");
    Line("start: crash dumps into " + Utf8(GetAppDataDir()) + "/DUMP/, at most " + std::to_string(kMaxDumpFiles));
    // 13.
    UiLib::SetDpiAwareness();
    Line("start: DPI awareness set");
    // 14.
    SelectEnvironment();
    Line("start: environment file " + Utf8(EnvironmentFile()));
    // 15.
    std::unique_ptr<IShellSettingsStore> store = seams.makeSettingsStore ? seams.makeSettingsStore(GlobalBus()) : nullptr;
    if (store) {
        const std::string folder = Utf8(GetDocumentsDir(L"global"));
        // Opened on the main thread before the store's own thread starts, and before UiThread, so
        // the first window finds this step done. A failure is only logged, and NdbThread starts
        // all the same.
        bool opened = store->OnInit(folder);
        store->Thread().SetName("NdbThread");
        store->Thread().Start();
        Line("start: settings store " + std::string(opened ? "opened in " : "failed to open in ") + folder + "; NdbThread started");
    } else {
        Line("start: settings store: absent");
    }
    // 16.
    CxUiThead uiThread;
    g_uiThreadId = uiThread.GetThreadId();
    CxBus* bus = GlobalBus();
    // The hooks hold references to locals of this function. These stay valid because the Join
    // below returns only after UiThread has ended. Both hooks have to be in place before Start.
    uiThread.SetInitHook([bus, &uiThread, &showCommand] { OnUiThreadInit(bus, &uiThread, showCommand); });
    uiThread.SetEndHook([bus, &uiThread, &showCommand] { OnUiThreadUninit(bus, &uiThread, showCommand); });
    Line("start: UiThread hooks installed");
    // 17.
    SetUiLanguage(ReadUiLanguage(true));
    Line("start: UI language " + std::to_string(GetUiLanguage()));
    // Each call asks for the current language and loads the section anew, so a language change
    // takes effect at the next call without setting this source again.
    SetTrayTextSource([](const std::wstring& section) {
        CxIniSection texts;
        texts.Load(UiLib::Utf8ToWide(LanguageResourceFor(GetUiLanguage())), section);
        return texts.Entries();
    });
    // 18.
    std::unique_ptr<CxWkThead> jobThread = seams.makeJobThread ? seams.makeJobThread(GlobalBus()) : nullptr;
    const bool plainJobThread = !jobThread;
    // A plain worker fills the gap because the code below starts, stops and joins jobThread
    // without testing for null.
    if (!jobThread)
        jobThread = std::make_unique<CxWkThead>();
    jobThread->Start();
    Line(std::string("start: background-job thread started") + (plainJobThread ? " (a plain worker; its jobs are absent)" : ""));
    // 19.
    uiThread.SetName("UiThread");
    uiThread.Start();
    Line("start: UiThread started");
    // 20.
    CxExternal external;
    external.Start();
    Line("start: helper-program thread started");
    // 21.
    Line("start: waiting for UiThread");
    // The main thread stays here for the whole life of the user interface; the shut-down begins
    // when UiThread's loop and end hook are done.
    uiThread.Join();
    // From now on a signal sets the flag and writes its line, but posts nothing to the ended
    // thread.
    g_uiThreadId = 0;
    Line("stop: UiThread ended");

    // Shut-down, one thread at a time.
    external.Stop(true);
    external.Join();
    Line("stop: helper-program thread joined");
    Line(std::string("stop: automatic update run: ") + (EndAutoUpdate(100) ? "ended after 100 ms" : "none running"));
    if (store) {
        // Has to come before Stop: it queues the closing job behind the saves already waiting and
        // returns once that has run. UiThread has ended by now, so it adds no more saves.
        store->CloseOnThread();
        store->Thread().Stop(true);
        store->Thread().Join();
        Line("stop: settings store closed on NdbThread; NdbThread joined");
    } else {
        Line("stop: settings store: absent");
    }
    instancePipe.Stop(true);
    instancePipe.Join();
    Line("stop: PipeThread joined");
    processPipe.Stop(true);
    processPipe.Join();
    Line("stop: PipeProcessThread joined");
    jobThread->Stop(true);
    jobThread->Join();
    Line("stop: background-job thread joined");
    // Comes after the other threads are joined, so that whatever they report while ending can
    // still reach the client's queue.
    if (seams.stopLogReport) {
        seams.stopLogReport();
        Line("stop: log report sender joined");
    } else {
        Line("stop: log report client: absent");
    }
    ui::SetBackend(nullptr);
    Line("stop: window module shut down");
    Line("stop: OLE and COM: nothing to uninitialise");
    // Taken back only at the end, so a signal during the shut-down goes to RequestQuit and does
    // not cut the joins short.
    sys::SetTerminationHandler({});
    Line("stop: exit 0");
    return 0;
}

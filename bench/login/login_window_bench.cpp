// The login window from LoginFactory::Start up to its first presented frame,
// headless, over a fake collaboration adapter, on a "UiThread" of its own as
// in the program. Baseline beside it, in the same run and on the same thread:
// a bare layered window of the same size created, shown and painted to its
// first frame.
#include "login/initial_ui.h"
#include "login/login_db.h"
#include "login/login_factory.h"

#include "app/global_bus.h"
#include "app/language.h"
#include "platform/sys/event.h"
#include "platform/sys/protect.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/unit/login/login_fakes.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/windows/core_ui.h"
#include "uilib/base/text.h"
#include "uilib/base/ui_thread.h"
#include "uilib/base/wk_thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <stdlib.h>

namespace {

// Runs during static initialisation, before main, so the variable is in place before a benchmark
// starts a thread or draws text. The final 0 leaves a FONTCONFIG_FILE that is already set as it
// is.
const bool kFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

using Clock = std::chrono::steady_clock;

// Every setting unset, answered on a bus thread of its own as the settings store does.
struct EmptySettings {
    std::string OnRead(const std::string&) { return {}; }
};

// Handles what is queued on the calling thread and returns once the queue is empty, without
// waiting for more. Callers that need a particular result, such as a first frame, call it in a
// loop.
void Drain()
{
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

// A private home (records, keys), the settings thread and the "UiThread".
class Program {
public:
    // The order matters. The environment and the protection folder are set before either thread
    // starts, so both threads see the private home from their first instruction. The settings
    // subscription is in place before the "UiThread" starts, so a settings read from there finds a
    // listener.
    Program()
    {
        char name[] = "/tmp/corvana-login-bench-XXXXXX";
        if (::mkdtemp(name))
            m_home = name;
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
        SetUiLanguage(kUiLangEnglish);
        sys::SetProtectionFolder((m_home / "keys").string());
        Start(m_settingsThread, "NdbThread");
        // Listening is set up by a job on the settings thread, and the destructor drops the
        // subscription on the same thread.
        Run(m_settingsThread, [this] {
            m_subscriptions = std::make_unique<StBusSubscriptions>();
            m_subscriptions->Listen(GetGlobalBus(), "event/ndb/read", &EmptySettings::OnRead, &m_settings);
        });
        Start(m_ui, "UiThread");
    }
    // Takes things down in an order that has to be kept: the subscription goes while its thread
    // can still run a job, then both threads are joined, and only then are the files removed. A
    // failure to remove them is ignored.
    ~Program()
    {
        Run(m_settingsThread, [this] { m_subscriptions.reset(); });
        m_ui.StopAndJoin();
        m_settingsThread.StopAndJoin();
        sys::SetProtectionFolder({});
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    void OnUi(const std::function<void()>& job) { Run(m_ui, job); }
    std::wstring RecordPath() const { return UiLib::Utf8ToWide((m_home / "global" / "record_cfg.ini").string()); }

private:
    // Starts a thread and returns once its init hook has put it on the global bus, or when the
    // wait of 5000 runs out. The hook holds its own copy of the event handle, so the event does
    // not depend on this call's stack.
    template <class Thread>
    static void Start(Thread& thread, const char* name)
    {
        auto ready = sys::MakeEvent(true, false);
        thread.SetName(name);
        thread.SetInitHook([&thread, ready] {
            GlobalBus()->AddThread(&thread);
            ready->Set();
        });
        thread.Start();
        ready->Wait(5000);
    }
    // Posts a job to the thread and blocks until it has run, which makes the call synchronous for
    // the caller. The job is captured by reference, and the jobs themselves capture the caller's
    // locals, so a job has to finish within the wait of 30000. Calling this from the target thread
    // itself would block the very thread that must run the job.
    template <class Thread>
    static void Run(Thread& thread, const std::function<void()>& job)
    {
        auto done = sys::MakeEvent(true, false);
        thread.PostJob([&job, done] {
            job();
            done->Set();
        });
        done->Wait(30000);
    }

    std::filesystem::path m_home;
    // Declared before the subscriptions that point at it, so it is destroyed after them.
    EmptySettings m_settings;
    std::unique_ptr<StBusSubscriptions> m_subscriptions;
    CxWkThead m_settingsThread;
    CxUiThead m_ui;
};

// Built on the first call and shared by both benchmarks, so thread start-up stays out of the
// measured times and both windows run on the same "UiThread".
Program& TheProgram()
{
    static Program program;
    return program;
}

void BM_LoginStartToFirstFrame(benchmark::State& state)
{
    Program& program = TheProgram();
    logintest::Sequence log;
    for (auto _ : state) {
        double seconds = 0;
        // The clock is read inside the job, on the UI thread, so the hop between threads is not
        // part of the result.
        program.OnUi([&] {
            std::shared_ptr<LoginFactory> factory = LoginFactory::GetOrCreate(GlobalBus());
            std::shared_ptr<LoginDB> model = factory->GetLoginDB();
            // The record path and the fake adapter are put in place before Start and before the
            // clock is read, so Start works with them and their cost is not counted.
            model->SetRecordPath(program.RecordPath());
            model->SetAdapterFactory({ [&log](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                          return std::make_shared<logintest::FakeAdapter>(log);
                                      },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            const Clock::time_point start = Clock::now();
            factory->Start(ui::SW_SHOW);
            // A plain pointer, used only while the factory is still held. If there is no window,
            // the loop below is skipped instead of waiting forever.
            CxInitialUi* window = factory->GetLoginWindow().get();
            // Frames come from messages on this same thread, so it has to keep pumping while it
            // waits; a plain sleep here would hold back the frame it waits for.
            while (window && window->LayeredFrameCount() == 0)
                Drain();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // The local references go first, so Reset is not left with an owner in this job. The
            // last Drain handles messages queued by the teardown, so they do not run inside the
            // next iteration's time.
            model.reset();
            factory.reset();
            LoginFactory::Reset();
            Drain();
        });
        log.Take();
        state.SetIterationTime(seconds);
    }
}
// Manual time makes the library use the seconds given to SetIterationTime in place of its own
// clock, which would also count setup and teardown.
BENCHMARK(BM_LoginStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A bare layered window of the login window's size, created, shown and painted.
void BM_BaselineBareLayeredWindowToFirstFrame(benchmark::State& state)
{
    Program& program = TheProgram();
    for (auto _ : state) {
        double seconds = 0;
        program.OnUi([&] {
            const Clock::time_point start = Clock::now();
            {
                // The inner block ends the window's life before the Drain that follows, so
                // messages left by its destruction are handled before the next iteration.
                CxCoreUi window;
                window.SetLayered(true);
                window.Create(0, CxRect(0, 0, kLoginWndWidth, kLoginWndHeight), L"bench", ui::WS_POPUP | ui::WS_VISIBLE,
                    ui::WS_EX_TOOLWINDOW);
                ui::ShowWindow(window.GetHwnd(), ui::SW_SHOW);
                ui::UpdateWindow(window.GetHwnd());
                while (window.LayeredFrameCount() == 0)
                    Drain();
                // Read before Destroy, so that only creating, showing and painting count, as in
                // the login benchmark.
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                window.Destroy();
            }
            Drain();
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BaselineBareLayeredWindowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

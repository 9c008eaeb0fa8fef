#pragma once
// The login window on a real display (Xvfb with openbox and xcompmgr) for the
// display test programs: one display and one "UiThread" for the suite, since
// the process-wide timers and control events stay bound to the first UI
// thread; each test gets the window from the factory over a fake adapter,
// every setting unset, and waits until it is viewable.

#include "login/initial_ui.h"
#include "login/login_db.h"
#include "login/login_factory.h"

#include "app/global_bus.h"
#include "app/language.h"
#include "platform/sys/protect.h"
#include "platform/ui/backend.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"
#include "tests/support/xvfb.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_fakes.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/base/message_loop.h"
#include "uilib/base/text.h"
#include "uilib/base/ui_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace logintest {

// Every setting unset; a member function, so that a waiting read gets its answer.
struct EmptySettings {
    std::string OnRead(const std::string&) { return {}; }
};

class LoginX11Fixture : public ::testing::Test {
protected:
    // beforeUi runs once the display is up, before the UI thread starts;
    // afterUi once that thread has ended, before the display goes.
    static void SetUpDisplay(const std::function<void()>& beforeUi = {})
    {
        testsupport::XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<testsupport::XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
        s_display->StartCompositor();
        testsupport::XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000);
        UiLib::ResetDpiCache();
        if (beforeUi)
            beforeUi();
        s_ui = std::make_unique<CxUiThead>();
        auto ready = sys::MakeEvent(true, false);
        s_ui->SetName("UiThread");
        CxUiThead* thread = s_ui.get();
        s_ui->SetInitHook([thread, ready] {
            UiLib::RegisterTimerThread(sys::CurrentThreadId());
            UiLib::AddMessageLoop(thread);
            GlobalBus()->AddThread(thread);
            ready->Set();
        });
        s_ui->Start();
        ready->Wait(5000);
    }
    static void TearDownDisplay(const std::function<void()>& afterUi = {})
    {
        if (s_ui) {
            s_ui->PostJob([] { UiLib::RemoveMessageLoop(); });
            s_ui->StopAndJoin();
            s_ui.reset();
        }
        if (afterUi)
            afterUi();
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        m_language = GetUiLanguage();
        SetUiLanguage(s_uiLanguage);
        sys::SetProtectionFolder((home.Root() / "keys").string());
        ndb.RunHere([this] {
            settings = std::make_unique<StBusSubscriptions>();
            settings->Listen(GetGlobalBus(), "event/ndb/read", &EmptySettings::OnRead, &emptySettings);
        });
        OnUi([&] {
            factory = LoginFactory::GetOrCreate(GlobalBus());
            model = factory->GetLoginDB();
            model->SetRecordPath(UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string()));
            model->SetAdapterFactory({ [this](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                          return std::make_shared<FakeAdapter>(log);
                                      },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            factory->Start(ui::SW_SHOW);
            window = factory->GetLoginWindow().get();
            hwnd = window->GetHwnd();
        });
        ASSERT_TRUE(testsupport::XvfbDisplay::WaitFor([&] { return Viewable(); }, 10000));
    }
    void TearDown() override
    {
        OnUi([&] {
            window = nullptr;
            model.reset();
            factory.reset();
            LoginFactory::Reset();
            // The QR page's timers, where a test showed it.
            UiLib::KillGlobalTimer(kQrPollTimer, 0);
            UiLib::KillGlobalTimer(kQrExpiryTimer, 0);
        });
        ndb.RunHere([this] { settings.reset(); });
        sys::SetProtectionFolder({});
        SetUiLanguage(m_language);
    }

    void OnUi(const std::function<void()>& job)
    {
        auto done = sys::MakeEvent(true, false);
        s_ui->PostJob([&job, done] {
            job();
            done->Set();
        });
        ASSERT_EQ(done->Wait(10000), sys::kWaitObject0);
    }
    bool Viewable()
    {
        uint64_t id = ui::CurrentBackend().NativeHandle(hwnd);
        return id && s_display->Run("xwininfo -id " + std::to_string(id)).find("IsViewable") != std::string::npos;
    }

    // The language the window is built in.
    static inline int32_t s_uiLanguage { kUiLangEnglish };
    static inline std::unique_ptr<testsupport::XvfbDisplay> s_display;
    static inline std::unique_ptr<CxUiThead> s_ui;
    apptest::TempHome home;
    apptest::GlobalBusThread ndb;
    EmptySettings emptySettings;
    std::unique_ptr<StBusSubscriptions> settings;
    Sequence log;
    std::shared_ptr<LoginFactory> factory;
    std::shared_ptr<LoginDB> model;
    CxInitialUi* window { nullptr };
    ui::HWND hwnd { 0 };
    int32_t m_language { 0 };
};

} // namespace logintest

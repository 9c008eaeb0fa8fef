#pragma once
// LoginFactory: the one holder of the login model, the login controller and
// the login window for the process. The shell makes it on "UiThread"
// (GetOrCreate) and starts it there (Start: the model's start-up, then the
// window, wired to the controller and the model, created and shown); every
// window handler asks Instance() and GetLoginDB() anew and does nothing when
// either is empty.
//
// Also fills the shell's seam behind GetServerAddress with the SDK of the
// model's current adapter.

#include "login/login_controller.h"
#include "login/login_db.h"

#include "adapters/tray.h"
#include "uilib/base/bus.h"

#include "platform/ui/types.h"

#include <memory>

class CxInitialUi;

class LoginFactory {
public:
    explicit LoginFactory(CxBus* bus);

    // The process's factory, made (with its model) on the first call.
    static std::shared_ptr<LoginFactory> GetOrCreate(CxBus* bus);
    // Empty before GetOrCreate.
    static std::shared_ptr<LoginFactory> Instance();
    // Forgets the process's factory (the program's end, and tests).
    static void Reset();

    std::shared_ptr<LoginDB> GetLoginDB() const { return login_db_; }
    std::shared_ptr<LoginController> GetController() const { return controller_; }
    // Null before the first Start.
    std::shared_ptr<CxInitialUi> GetLoginWindow() const { return window_; }
    // Starts the model (LoginDB::Init), then wires, creates and shows the
    // login window with the show command. "UiThread" only.
    void Start(int showCommand);
    // The login window's handle; null while there is none. "UiThread" only.
    ui::HWND GetLoginWnd() const { return login_wnd_; }
    void SetLoginWnd(ui::HWND wnd) { login_wnd_ = wnd; }

private:
    std::shared_ptr<LoginController> controller_;
    std::shared_ptr<LoginDB> login_db_;
    std::shared_ptr<CxInitialUi> window_;
    // The login window's notification-area icon.
    std::shared_ptr<CxTray> tray_;
    CxBus* bus_;
    ui::HWND login_wnd_ { 0 };
};

// The SDK's record of the account now signed in, through the factory's model
// and its adapter; an empty record when any of them is missing.
KivoSdk::st_loginfo GetCurrentLoginInfo();

// GetServerAddress's source: the SDK of the model's adapter, or none.
void InstallServerAddressSource();

// The job thread's collaboration adapter: the model's current one, or none.
void InstallJobAdapterSource();

/*
 * Builds the login controller, model, window and tray, links them, and gives other code a way to
 * the current adapter. GetOrCreate makes the one factory with its controller and model; Start then
 * initialises the model and creates the window. The free functions at the end walk from factory to
 * model to adapter on each call and return an empty result where a link is missing. g_factoryLock
 * guards the global pointer, not the objects behind it.
 */
#include "login/login_factory.h"

#include "login/initial_ui.h"

#include "adapters/job_links.h"
#include "app/msg_box.h"
#include "platform/ui/window.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "app/environment.h"

#include <mutex>

namespace {

std::mutex g_factoryLock;
std::shared_ptr<LoginFactory> g_factory; // guarded by g_factoryLock

// The SDK of one adapter, kept alive while GetServerAddress uses it.
class AdapterAddressBook final : public IServerAddressBook {
public:
    // The adapter must not be null: the methods use it untested and check only its SDK.
    explicit AdapterAddressBook(std::shared_ptr<WSdk::IWinAdapter> adapter)
        : m_adapter(std::move(adapter))
    {
    }
    std::string GetLocationServer() override
    {
        KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk();
        return sdk ? sdk->GetLocationServer() : std::string();
    }
    void SetLocationServer(const std::string& address) override
    {
        if (KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk())
            sdk->SetLocationServer(address);
    }
    std::string GetServiceAddress(int32_t kind) override
    {
        // Both the SDK and its server object may be absent; either case gives an empty address.
        KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk();
        KivoSdk::ISdkServer* servers = sdk ? sdk->GetSdkServer() : nullptr;
        return servers ? servers->GetServerAddr(kind) : std::string();
    }

private:
    std::shared_ptr<WSdk::IWinAdapter> m_adapter;
};

} // namespace

LoginFactory::LoginFactory(CxBus* bus)
    : controller_(std::make_shared<LoginController>())
    , login_db_(std::make_shared<LoginDB>(bus))
    , bus_(bus)
{
}

std::shared_ptr<LoginFactory> LoginFactory::GetOrCreate(CxBus* bus)
{
    std::lock_guard lock(g_factoryLock);
    // Built under the lock so that two callers cannot each make one. The constructors it runs must
    // therefore not call Instance(), as the mutex is not recursive. Once a factory exists, bus is
    // ignored.
    if (!g_factory)
        g_factory = std::make_shared<LoginFactory>(bus);
    return g_factory;
}

// Never creates: null before GetOrCreate and after Reset.
std::shared_ptr<LoginFactory> LoginFactory::Instance()
{
    std::lock_guard lock(g_factoryLock);
    return g_factory;
}

void LoginFactory::Reset()
{
    // Declared outside the locked block, so the factory is let go after the lock is released and a
    // destructor may call Instance(), which then finds null.
    std::shared_ptr<LoginFactory> gone;
    {
        std::lock_guard lock(g_factoryLock);
        gone = std::move(g_factory);
    }
    // The window goes first: the model and the controller outlive its last handlers.
    if (gone && gone->window_) {
        gone->window_->SetQuitOnFinalMessage(false);
        gone->window_.reset();
    }
}

void LoginFactory::Start(int showCommand)
{
    if (!login_db_ || !controller_)
        return;
    // Runs before the window exists, so the saved page options and records are loaded when its
    // handlers first ask.
    login_db_->Init();
    // Built here rather than with the model: its listeners then exist only
    // while a login window is meant to run.
    if (!tray_) {
        tray_ = std::make_shared<CxTray>();
        // The hooks hold the tray weakly: they do not prolong its life and do nothing once it is
        // gone.
        std::weak_ptr<CxTray> tray = tray_;
        SetLoginTrayHooks({[tray] {
                               if (auto t = tray.lock())
                                   t->Create();
                           },
            [tray] {
                if (auto t = tray.lock())
                    t->Remove();
            }});
    }
    if (!window_)
        window_ = std::make_shared<CxInitialUi>(bus_);
    // Linked before Create, whose messages may already need the controller and the model. The
    // model holds the window weakly, so the links form no ownership cycle.
    window_->SetController(controller_);
    controller_->SetModel(login_db_);
    login_db_->SetView(window_);
    // A second Start keeps an existing window and only renews the links and the handle.
    if (!window_->GetHwnd()) {
        const ui::HWND hwnd = window_->Create(0, CxRect(0, 0, kLoginWndWidth, kLoginWndHeight), kLoginWndText,
            ui::WS_POPUP | ui::WS_VISIBLE, ui::WS_EX_TOOLWINDOW);
        window_->SetResizable(false);
        CenterWindowOver(hwnd, 0);
        ui::ShowWindow(hwnd, showCommand);
        ui::UpdateWindow(hwnd);
    }
    login_wnd_ = window_->GetHwnd();
    controller_->SetWnd(login_wnd_);
}

KivoSdk::st_loginfo GetCurrentLoginInfo()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
    // The local copy keeps the adapter, and with it the SDK pointer, alive until the login info
    // has been copied out.
    std::shared_ptr<WSdk::IWinAdapter> adapter = model ? model->GetWinAdapter() : nullptr;
    KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr;
    return sdk ? sdk->GetLoginInfo() : KivoSdk::st_loginfo {};
}

void InstallServerAddressSource()
{
    // The lookup runs on each request, so after a logout it finds the new adapter instead of one
    // captured here.
    SetServerAddressBookSource([]() -> std::shared_ptr<IServerAddressBook> {
        std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
        std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
        std::shared_ptr<WSdk::IWinAdapter> adapter = model ? model->GetWinAdapter() : nullptr;
        if (!adapter || !adapter->GetSdk())
            return nullptr;
        return std::make_shared<AdapterAddressBook>(std::move(adapter));
    });
}

void InstallJobAdapterSource()
{
    WSdk::SetWinAdapterSource([]() -> std::shared_ptr<WSdk::IWinAdapter> {
        std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
        std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
        // Unlike the address source, this does not test GetSdk(); a job may receive an adapter
        // without an SDK.
        return model ? model->GetWinAdapter() : nullptr;
    });
}

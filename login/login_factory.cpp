#include "login/login_factory.h"

#include "adapters/job_links.h"
#include "app/environment.h"

#include <mutex>

namespace {

std::mutex g_factoryLock;
std::shared_ptr<LoginFactory> g_factory; // guarded by g_factoryLock

// The SDK of one adapter, kept alive while GetServerAddress uses it.
class AdapterAddressBook final : public IServerAddressBook {
public:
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
        KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk();
        KivoSdk::ISdkServer* servers = sdk ? sdk->GetSdkServer() : nullptr;
        return servers ? servers->GetServerAddr(kind) : std::string();
    }

private:
    std::shared_ptr<WSdk::IWinAdapter> m_adapter;
};

} // namespace

LoginFactory::LoginFactory(CxBus* bus)
    : login_db_(std::make_shared<LoginDB>(bus))
{
}

std::shared_ptr<LoginFactory> LoginFactory::GetOrCreate(CxBus* bus)
{
    std::lock_guard lock(g_factoryLock);
    if (!g_factory)
        g_factory = std::make_shared<LoginFactory>(bus);
    return g_factory;
}

std::shared_ptr<LoginFactory> LoginFactory::Instance()
{
    std::lock_guard lock(g_factoryLock);
    return g_factory;
}

void LoginFactory::Reset()
{
    std::shared_ptr<LoginFactory> gone;
    {
        std::lock_guard lock(g_factoryLock);
        gone = std::move(g_factory);
    }
}

void LoginFactory::Start(int)
{
    if (login_db_)
        login_db_->Init();
}

KivoSdk::st_loginfo GetCurrentLoginInfo()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
    std::shared_ptr<WSdk::IWinAdapter> adapter = model ? model->GetWinAdapter() : nullptr;
    KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr;
    return sdk ? sdk->GetLoginInfo() : KivoSdk::st_loginfo {};
}

void InstallServerAddressSource()
{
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
        return model ? model->GetWinAdapter() : nullptr;
    });
}

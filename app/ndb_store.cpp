#include "app/ndb_store.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/exports.h"


#ifndef CORVANA_NDB_DB_ARGUMENT
#define CORVANA_NDB_DB_ARGUMENT ""
#endif

namespace {
// How often a shut-down that waits for its uninit job looks whether the thread has ended meanwhile.
constexpr uint32_t kCloseWaitSliceMs = 100;
constexpr uint32_t kStartWaitMs = 5000;
} // namespace

const std::string& NdbDatabaseArgument()
{
    static const std::string argument = CORVANA_NDB_DB_ARGUMENT;
    return argument;
}

CxNdbStore::CxNdbStore(CxBus* bus)
    : m_bus(bus)
{
    // Before the bus's exit hook takes the thread off the bus.
    SetEndHook([this] {
        UnlistenAll();
        m_owner.Unbind();
    });
}

CxNdbStore::~CxNdbStore() = default;

void CxNdbStore::Start()
{
    CxWkThead::Start();
    m_listening->Wait(kStartWaitMs);
}

void CxNdbStore::Run()
{
    m_owner.Bind();
    m_bus->AddThread(this);
    ListenTopics();
    m_listening->Set();
    CxWkThead::Run();
}

void CxNdbStore::ListenTopics()
{
    m_subscriptions.Listen(m_bus, kNdbTopicInit, &CxNdbStore::OnInit, this);
    m_subscriptions.Listen(m_bus, kNdbTopicUninit, &CxNdbStore::OnUninit, this);
    m_subscriptions.Listen(m_bus, kNdbTopicSave, &CxNdbStore::OnSave, this);
    m_subscriptions.Listen(m_bus, kNdbTopicRead, &CxNdbStore::OnRead, this);
    m_subscriptions.Listen(m_bus, kNdbTopicInitUser, &CxNdbStore::OnInitUser, this);
    m_subscriptions.Listen(m_bus, kNdbTopicUserSave, &CxNdbStore::OnUserSave, this);
    m_subscriptions.Listen(m_bus, kNdbTopicUserRead, &CxNdbStore::OnUserRead, this);
}

void CxNdbStore::UnlistenAll()
{
    m_subscriptions.UnlistenAll();
}

bool CxNdbStore::OnInit(const std::string& folder)
{
    m_owner.Check();
    // The record of library names is not read by the SDK; nothing is loaded by name here.
    SdkInit();
    OnUninit();
    m_sdk = kivo_create_sdk();
    if (!m_sdk)
        return false;
    return m_sdk->InitGlobal(folder, NdbDatabaseArgument());
}

void CxNdbStore::OnUninit()
{
    m_owner.Check();
    if (!m_sdk)
        return;
    m_sdk->UninitGlobal();
    kivo_destry_sdk(std::move(m_sdk));
}

void CxNdbStore::OnSave(const std::string& key, const std::string& value)
{
    m_owner.Check();
    if (!m_sdk)
        return;
    KivoSdk::GetDbSession()->SetKeyValue(m_sdk->GetSdkSqlite()->GetDb(KivoSdk::DB_GLOBAL), key, value);
}

std::string CxNdbStore::OnRead(const std::string& key)
{
    m_owner.Check();
    if (!m_sdk)
        return {};
    return KivoSdk::GetDbSession()->GetKeyValue(m_sdk->GetSdkSqlite()->GetDb(KivoSdk::DB_GLOBAL), key);
}

void CxNdbStore::OnInitUser(const std::string& user)
{
    m_owner.Check();
    m_userPrefix = "[" + user + "]";
}

void CxNdbStore::OnUserSave(const std::string& key, const std::string& value)
{
    OnSave(m_userPrefix + key, value);
}

std::string CxNdbStore::OnUserRead(const std::string& key)
{
    return OnRead(m_userPrefix + key);
}

void CxNdbStore::CloseOnThread()
{
    if (GetState() != Started) {
        // Not started, or ended: no store job can run beside this one.
        OnUninit();
        return;
    }
    auto done = sys::MakeEvent(true, false);
    PostJob([this, done] {
        OnUninit();
        done->Set();
    });
    while (done->Wait(kCloseWaitSliceMs) != sys::kWaitObject0) {
        // A thread that ended before reaching the job will never run it.
        if (GetState() != Started) {
            if (done->Wait(0) != sys::kWaitObject0)
                OnUninit();
            return;
        }
    }
}

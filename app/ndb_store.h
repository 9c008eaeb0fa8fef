#pragma once
// CxNdbStore: the program's key/value settings, kept in table key_value of
// "config.db" in the settings folder through an SDK instance of its own.
// Its thread "NdbThread" is the only place it works: callers reach it through
// the "event/ndb/" topics (a BusCall to read, a BusSend or BusCall to save)
// and every handler runs there, one job at a time in arrival order. Start-up
// calls OnInit on the main thread before the thread starts; shut-down calls
// CloseOnThread, which runs the uninit as a job behind those already queued.
// Values are not cached: each read is one query, each save one statement.
// A store that is not open answers every read with "" and drops every save.

#include "app/startup.h"

#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "platform/sys/event.h"
#include "platform/sys/owner_thread.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/wk_thread.h"

#include <memory>
#include <string>

inline constexpr const char* kNdbTopicInit = "event/ndb/init";
inline constexpr const char* kNdbTopicUninit = "event/ndb/uninit";
inline constexpr const char* kNdbTopicSave = "event/ndb/save";
inline constexpr const char* kNdbTopicRead = "event/ndb/read";
inline constexpr const char* kNdbTopicInitUser = "event/ndb/init/user";
inline constexpr const char* kNdbTopicUserSave = "event/ndb/user/save";
inline constexpr const char* kNdbTopicUserRead = "event/ndb/user/read";

// The argument the store hands the SDK when it opens config.db (a setting of
// the build). The files are plain SQLite: the SDK does not use it.
const std::string& NdbDatabaseArgument();

class CxNdbStore final : public CxWkThead, public IShellSettingsStore {
public:
    explicit CxNdbStore(CxBus* bus);
    ~CxNdbStore() override;

    // The handlers, on "NdbThread" (OnInit also on the main thread before
    // the thread starts). `folder` is UTF-8 and ends with "/".
    // True when config.db is open afterwards (the bus caller ignores it).
    bool OnInit(const std::string& folder) override;
    void OnUninit();
    void OnSave(const std::string& key, const std::string& value);
    std::string OnRead(const std::string& key);
    // The per-user topics work on "[" + user + "]" followed by the key.
    void OnInitUser(const std::string& user);
    void OnUserSave(const std::string& key, const std::string& value);
    std::string OnUserRead(const std::string& key);

    // IShellSettingsStore: OnUninit behind the jobs queued so far, on the
    // thread while it runs (and waited for), directly when it does not.
    void CloseOnThread() override;
    CxThread& Thread() override { return *this; }

    // Returns once the thread is on the bus with its listeners (at most
    // 5 s), so that no call made after it can miss them.
    void Start() override;

protected:
    void Run() override;

private:
    void ListenTopics();
    void UnlistenAll();

    std::unique_ptr<KivoSdk::IKivoSdk> m_sdk;
    CxBus* m_bus { nullptr };
    StBusSubscriptions m_subscriptions;
    std::string m_userPrefix;
    sys::EventPtr m_listening { sys::MakeEvent(true, false) };
    // "NdbThread" once it runs; before that the main thread's OnInit is accepted.
    sys::OwnerThread m_owner { sys::OwnerThread::Unbound {} };
};

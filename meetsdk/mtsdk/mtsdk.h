#pragma once
// The meeting service client's root: one object per process that owns the
// service clients, the signed-in user's identity and the services' base URLs.
// Every client reads the identity and its URL from the root at the start of each
// operation, so a change takes effect with the next operation. The settings may
// be changed and read from any thread; they sit behind the client's one state
// lock, so a reader gets a copy, never a reference into them.
//
// The root holds the meeting session and the inter-cut, document, product-API
// and discussion clients.

#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/doc_service.h"
#include "meetsdk/mtsdk/intercut_session.h"
#include "meetsdk/mtsdk/mt_discussion.h"
#include "meetsdk/mtsdk/mtsession.h"
#include "meetsdk/mtsdk/personal_rooms.h"
#include "meetsdk/mtsdk/records/recording.h"

#include <memory>
#include <string>
#include <vector>

namespace mtsdk {

class MtSdk {
public:
    virtual ~MtSdk() = default;

    virtual void SetAccount(const MtAccount& account) = 0;
    virtual MtAccount GetAccount() const = 0;
    virtual void SetMeetServer(const std::string& url) = 0;
    virtual std::string GetMeetServer() const = 0;
    virtual void SetInterCutServer(const std::string& url) = 0;
    virtual std::string GetInterCutServer() const = 0;
    virtual void SetDocServer(const std::string& url) = 0;
    virtual std::string GetDocServer() const = 0;
    virtual void SetApiServer(const std::string& url) = 0;
    virtual std::string GetApiServer() const = 0;
    // Owned by the root, valid while it lives.
    virtual IMtSession* GetSession() = 0;
    virtual InterCutSession* GetInterCutSession() = 0;
    virtual IMtDiscussion* GetDiscussion() = 0;
    virtual CORVANADS* GetDocService() = 0;
    virtual Corvanaapi* GetApi() = 0;

    // The names the meeting service facade uses.
    IMtSession* GetMtSession() { return GetSession(); }
    CORVANADS* GetCORVANADS() { return GetDocService(); }
    Corvanaapi* GetCorvanaapi() { return GetApi(); }
};

class MeetSdk final : public MtSdk {
public:
    MeetSdk();
    ~MeetSdk() override;
    MeetSdk(const MeetSdk&) = delete;
    MeetSdk& operator=(const MeetSdk&) = delete;

    void SetAccount(const MtAccount& account) override;
    MtAccount GetAccount() const override;
    void SetMeetServer(const std::string& url) override;
    std::string GetMeetServer() const override;
    void SetInterCutServer(const std::string& url) override;
    std::string GetInterCutServer() const override;
    void SetDocServer(const std::string& url) override;
    std::string GetDocServer() const override;
    void SetApiServer(const std::string& url) override;
    std::string GetApiServer() const override;
    IMtSession* GetSession() override { return &m_session; }
    InterCutSession* GetInterCutSession() override { return &m_interCut; }
    IMtDiscussion* GetDiscussion() override { return &m_discussion; }
    CORVANADS* GetDocService() override { return &m_doc; }
    Corvanaapi* GetApi() override { return &m_api; }

private:
    // First: every client is handed it, never the root.
    MtClientContext m_context;
    MtSession m_session;
    InterCutSessionImpl m_interCut;
    CORVANADSImpl m_doc;
    CorvanaapiImpl m_api;
    MtDiscussion m_discussion;
};

// Process-wide start-up of the network kit, once until DestroyMtSdk; a second
// call only logs a warning.
void MtSdkInit();
std::unique_ptr<MtSdk> CreateMtSdk();
// Destroys the root (an empty one too) and clears the start-up flag, so that
// MtSdkInit runs again. The kit's log is left open: other libraries write it too.
void DestroyMtSdk(std::unique_ptr<MtSdk> root);
bool MtSdkInitialised();

// The names the meeting service facade uses.
inline std::unique_ptr<MtSdk> CreateMeetSdk() { return CreateMtSdk(); }
inline void ReleaseMeetSdk(std::unique_ptr<MtSdk> root) { DestroyMtSdk(std::move(root)); }

// The id of the first recorder that started (start > 0) and has not stopped
// (stop == 0); empty when none runs.
std::string GetRunningRecorderId(const std::vector<StRecorder>& recorders);

} // namespace mtsdk

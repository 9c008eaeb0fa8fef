#include "meetsdk/mtsdk/mtsdk.h"

#include "meetsdk/mtsdk/client_state.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"

#include <atomic>

namespace mtsdk {
namespace {

std::atomic<bool> g_initialised { false };

} // namespace

std::mutex& ClientStateMutex()
{
    static std::mutex mutex;
    return mutex;
}

MeetSdk::MeetSdk()
    : m_session(this)
    , m_interCut(this)
    , m_doc(this)
    , m_api(this)
    , m_discussion(this)
{
}

MeetSdk::~MeetSdk() = default;

void MeetSdk::SetAccount(const MtAccount& account)
{
    std::lock_guard lock(ClientStateMutex());
    m_account = account;
}

MtAccount MeetSdk::GetAccount() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_account;
}

void MeetSdk::SetMeetServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_meetServer = url;
}

std::string MeetSdk::GetMeetServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_meetServer;
}

void MeetSdk::SetInterCutServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_interCutServer = url;
}

std::string MeetSdk::GetInterCutServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_interCutServer;
}

void MeetSdk::SetDocServer(const std::string& url)
{
    m_doc.ParseServerUrl(url); // takes the state lock itself
    std::lock_guard lock(ClientStateMutex());
    m_docServer = url;
}

std::string MeetSdk::GetDocServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_docServer;
}

void MeetSdk::SetApiServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_apiServer = url;
}

std::string MeetSdk::GetApiServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_apiServer;
}

void MtSdkInit()
{
    if (g_initialised.exchange(true)) {
        NETKIT_LOG_WARN("mtsdk::MtSdkInit", "MeetSdk has already initialized, only init once....");
        return;
    }
    netkit::NetInit();
}

std::unique_ptr<MtSdk> CreateMtSdk() { return std::make_unique<MeetSdk>(); }

void DestroyMtSdk(std::unique_ptr<MtSdk> root)
{
    root.reset();
    // The kit's log stays open: the collaboration SDK and the store write it too.
    g_initialised = false;
}

bool MtSdkInitialised() { return g_initialised; }

std::string GetRunningRecorderId(const std::vector<StRecorder>& recorders)
{
    for (const StRecorder& recorder : recorders) {
        if (recorder.start > 0 && recorder.stop == 0)
            return recorder.id;
    }
    return {};
}

} // namespace mtsdk

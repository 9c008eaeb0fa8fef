/*
 * Builds the SDK's root object and holds the state its clients share. The root passes its one
 * context to each client it constructs, and its setters and getters forward to that context, whose
 * fields are read and written under a single process-wide mutex. A separate atomic flag records
 * whether the network layer has been initialised; creating a root neither sets nor checks it.
 */
#include "meetsdk/mtsdk/mtsdk.h"

#include "meetsdk/mtsdk/client_state.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"

#include <atomic>

namespace mtsdk {
namespace {

std::atomic<bool> g_initialised { false };

} // namespace

// A function-local static is built on first use, by one thread even if several arrive together, so
// the order in which source files initialise does not matter. The mutex is not recursive: code
// that holds it must not call a context getter or setter.
std::mutex& ClientStateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The clients receive a pointer to the context, not its values. An account or inter-cut URL set
// later is thus picked up by the next inter-cut operation.
MeetSdk::MeetSdk()
    : m_session(&m_context)
    , m_interCut(&m_context)
    , m_doc(&m_context)
    , m_api(&m_context)
    , m_discussion(&m_context)
{
}

MeetSdk::~MeetSdk() = default;

void MeetSdk::SetAccount(const MtAccount& account) { m_context.SetAccount(account); }
MtAccount MeetSdk::GetAccount() const { return m_context.GetAccount(); }
void MeetSdk::SetMeetServer(const std::string& url) { m_context.SetMeetServer(url); }
std::string MeetSdk::GetMeetServer() const { return m_context.GetMeetServer(); }
void MeetSdk::SetInterCutServer(const std::string& url) { m_context.SetInterCutServer(url); }
std::string MeetSdk::GetInterCutServer() const { return m_context.GetInterCutServer(); }

// The document client keeps the parsed parts and the context keeps the text as given. A URL that
// does not parse is still returned by GetDocServer, while the client stays with the last one that
// did.
void MeetSdk::SetDocServer(const std::string& url)
{
    m_doc.ParseServerUrl(url); // takes the state lock itself
    m_context.SetDocServer(url);
}

std::string MeetSdk::GetDocServer() const { return m_context.GetDocServer(); }
void MeetSdk::SetApiServer(const std::string& url) { m_context.SetApiServer(url); }
std::string MeetSdk::GetApiServer() const { return m_context.GetApiServer(); }

void MtClientContext::SetAccount(const MtAccount& account)
{
    std::lock_guard lock(ClientStateMutex());
    m_account = account;
}

// Returns a copy made under the lock, so its fields all come from the same SetAccount call and
// stay fixed while the caller uses them.
MtAccount MtClientContext::GetAccount() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_account;
}

void MtClientContext::SetMeetServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_meetServer = url;
}

std::string MtClientContext::GetMeetServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_meetServer;
}

void MtClientContext::SetInterCutServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_interCutServer = url;
}

std::string MtClientContext::GetInterCutServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_interCutServer;
}

void MtClientContext::SetDocServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_docServer = url;
}

std::string MtClientContext::GetDocServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_docServer;
}

void MtClientContext::SetApiServer(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_apiServer = url;
}

std::string MtClientContext::GetApiServer() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_apiServer;
}

void MtSdkInit()
{
    // The exchange tests and sets in one step, so of two threads calling at once only one goes on
    // to NetInit.
    if (g_initialised.exchange(true)) {
        NETKIT_LOG_WARN("mtsdk::MtSdkInit", "MeetSdk has already initialized, only init once....");
        return;
    }
    netkit::NetInit();
}

std::unique_ptr<MtSdk> CreateMtSdk() { return std::make_unique<MeetSdk>(); }

// Takes ownership, and destroys the root before clearing the flag, so MtSdkInitialised still
// answers true during the teardown. A later MtSdkInit runs NetInit again.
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
        // Both times matter: (start 0, stop 0) has not begun and (100, 200) has ended, while (300,
        // 0) is running. The first running one in list order wins; with none, the id is empty.
        if (recorder.start > 0 && recorder.stop == 0)
            return recorder.id;
    }
    return {};
}

} // namespace mtsdk

/*
 * Turns meeting-client operations into queued tasks and reports each outcome through the caller's
 * callables. The operations stamped out by the macro go through Post, which wraps the client call
 * in a task body, and GetToken builds its own; both hand the body to Enqueue. On the worker the
 * body borrows a share of the client, makes the blocking call, tests whether it was stopped
 * meanwhile, and only then picks a callable. The client pointer is the state shared between
 * threads, so it is read and replaced under m_clientMutex. Release closes and idles the queue
 * before it lets the client go.
 */
#include "adapters/win_mt_adapter.h"

#include "platform/sys/output.h"

#include <array>
#include <new>

namespace WMtSdk {

namespace {

constexpr std::array<const char*, 6> kRefreshCodes { "1131", "1132", "1133", "1134", "1135", "1136" };
// Matters only to operations built with Reads, where it turns a 200 into a failure.
constexpr const char* kReadErrorCode = "10001";

std::shared_ptr<mtsdk::MtSdk> MakeClient()
{
    // The unique_ptr gives up its pointer so that the shared_ptr can own it with a custom deleter,
    // which wraps it again because ReleaseMeetSdk takes a unique_ptr.
    mtsdk::MtSdkInit();
    // The library's start-up is undone when the last share goes, not at the
    // facade's release: a borrowed share may still be calling.
    return std::shared_ptr<mtsdk::MtSdk>(mtsdk::CreateMeetSdk().release(),
        [](mtsdk::MtSdk* client) { mtsdk::ReleaseMeetSdk(std::unique_ptr<mtsdk::MtSdk>(client)); });
}

} // namespace

WinMtAdapter::~WinMtAdapter()
{
    // Done in the body, while the members still exist: task bodies capture this and read m_client.
    m_queue.Stop();
}

bool WinMtAdapter::Init()
{
    std::lock_guard lock(m_clientMutex);
    // Tested and made under one lock, so two concurrent calls cannot both create a client.
    if (!m_client)
        m_client = MakeClient();
    return true;
}

void WinMtAdapter::SetClient(std::shared_ptr<mtsdk::MtSdk> client)
{
    std::lock_guard lock(m_clientMutex);
    m_client = std::move(client);
}

bool WinMtAdapter::ReleaseSdk()
{
    // Closing comes before waiting, so the queue cannot be refilled during the wait, and the
    // running task still finds its client.
    m_queue.Close();
    m_queue.WaitIdle();
    // Declared outside the locked block: if this is the last share, the library's shutdown runs at
    // return, with the mutex already free.
    std::shared_ptr<mtsdk::MtSdk> dropped;
    {
        std::lock_guard lock(m_clientMutex);
        dropped.swap(m_client);
    }
    return true;
}

mtsdk::MtSdk* WinMtAdapter::GetMeetSdk()
{
    std::lock_guard lock(m_clientMutex);
    // The bare pointer holds no share. A caller whose use may overlap a release needs
    // GetMeetSdkShare instead.
    return m_client.get();
}

std::shared_ptr<mtsdk::MtSdk> WinMtAdapter::GetMeetSdkShare()
{
    std::lock_guard lock(m_clientMutex);
    return m_client;
}

bool WinMtAdapter::StopTask(int32_t taskId)
{
    m_queue.StopTask(taskId);
    return true;
}

void WinMtAdapter::Enqueue(int32_t taskId, const char* name, CxTask::Body body)
{
    auto task = std::make_unique<CxTask>();
    task->SetId(taskId);
    task->SetName(name);
    task->SetFunc(std::move(body));
    // Must precede the push, or the new task would match its own id and be withdrawn at once.
    m_queue.StopTask(taskId);
    m_queue.PushTask(std::move(task));
}

void WinMtAdapter::GetToken(int32_t taskId, std::function<void()> onSuccess, FailureFn onFailure, int32_t timeout,
    bool force)
{
    // Does not go through Post because there is no request or reply record and the time-out comes
    // from the caller.
    Enqueue(taskId, "GetToken",
        [this, timeout, force, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](CxTask* task) {
            m_queue.CheckWorker();
            auto client = GetMeetSdkShare();
            if (!client)
                return;
            auto* session = client->GetMtSession();
            int status = session->GetToken(timeout, force);
            // Tested after the blocking call, so a stop that arrived during it silences both
            // callables.
            if (task->IsStop())
                return;
            if (status == 200) {
                if (onSuccess)
                    onSuccess();
                return;
            }
            std::string code = session->GetErrorCode();
            std::string message = session->GetErrorMessage();
            if (onFailure)
                onFailure(code, message);
        });
}

// Kind, Refresh and Reads are compile-time switches. With Refresh false the branch that reads
// request->room_id is discarded, so such request types need no room_id.
template <WinMtAdapter::BodyKind Kind, bool Refresh, bool Reads, class Req, class Res, class Call>
void WinMtAdapter::Post(int32_t taskId, const char* name, std::shared_ptr<Req> request, SuccessFn<Res> onSuccess,
    FailureFn onFailure, Call call)
{
    Enqueue(taskId, name,
        [this, request = std::move(request), onSuccess = std::move(onSuccess), onFailure = std::move(onFailure),
            call](CxTask* task) {
            m_queue.CheckWorker();
            // The share keeps the client for the length of the call; after the
            // release there is none and the task ends silently.
            auto client = GetMeetSdkShare();
            if (!client || !request)
                return;
            if constexpr (Kind == BodyKind::UserPermission) {
                // The permission query must carry a newly fetched access token.
                auto* session = client->GetMtSession();
                // When the fetch fails, the permission query is not sent and the caller gets the
                // token's own code and message.
                if (session->GetToken(kTaskConnectTimeout, true) != 200) {
                    if (task->IsStop())
                        return;
                    std::string code = session->GetErrorCode();
                    std::string message = session->GetErrorMessage();
                    if (onFailure)
                        onFailure(code, message);
                    return;
                }
            }
            Res reply {};
            Outcome outcome = call(*client, *request, reply);
            // A 200 whose body the client could not read is no success: the
            // record would be half filled.
            bool succeeded = outcome.status == 200 && !(Reads && outcome.code == kReadErrorCode);
            // With Reads set, status 200 and code "10001" go to onFailure; with Reads unset the
            // same pair goes to onSuccess.
            if (succeeded) {
                if (task->IsStop()) {
                    if constexpr (Kind == BodyKind::UpdateStream) {
                        std::string code = "60001";
                        std::string message = "QUIT_TASK_ERROR";
                        if (onFailure)
                            onFailure(code, message);
                    }
                    return;
                }
                if (onSuccess)
                    onSuccess(reply);
                return;
            }
            // Comes before the refresh, so a stopped task does not post one either.
            if (task->IsStop())
                return;
            // This only queues the refresh; the worker is still busy here, so onFailure runs
            // before the refresh does.
            if constexpr (Refresh)
                RefreshSessionTokenOnError(outcome.code, request->room_id);
            if (onFailure)
                onFailure(outcome.code, outcome.message);
        });
}

void WinMtAdapter::RefreshSessionTokenOnError(const std::string& code, const std::string& roomId)
{
    bool matches = false;
    for (const char* refreshCode : kRefreshCodes) {
        if (code == refreshCode) {
            matches = true;
            break;
        }
    }
    if (!matches)
        return;
    auto request = std::make_shared<mtsdk::RefreshTokenReq>();
    request->room_id = roomId;
    // The success callable is left empty, which Post tests before calling. Refreshes share one
    // task id, so a newer one withdraws an older one still waiting, whatever its room.
    RefreshSessionToken(kRefreshSessionTokenTask, std::move(request), {},
        [](std::string&, std::string& message) {
            sys::WriteStdout("refresh session token failed: " + message + "\n");
        });
}

// Each row of the operation table becomes one member function. The code and message are read right
// after the call, even on status 200, because Post needs the code to recognise an unreadable body.
#define WMTSDK_DEFINE(Name, Client, Op, Req, Res, Refresh, Reads, Body)                                          \
    void WinMtAdapter::Name(int32_t taskId, std::shared_ptr<records::Req> request, SuccessFn<records::Res> onSuccess,       \
        FailureFn onFailure)                                                                                      \
    {                                                                                                             \
        Post<BodyKind::Body, Refresh, Reads>(taskId, #Name, std::move(request), std::move(onSuccess),            \
            std::move(onFailure), [](mtsdk::MtSdk& client, records::Req& req, records::Res& reply) {                         \
                auto* object = client.Client();                                                                   \
                Outcome outcome;                                                                                  \
                outcome.status = object->Op(req, reply, kTaskConnectTimeout);                                     \
                outcome.code = object->GetErrorCode();                                                            \
                outcome.message = object->GetErrorMessage();                                                      \
                return outcome;                                                                                   \
            });                                                                                                   \
    }
// The header expands the same table into the interface's and the facade's declarations, so a new
// row yields all three.
WMTSDK_OPERATIONS(WMTSDK_DEFINE)
#undef WMTSDK_DEFINE

WinMtAdapter* CreateWinMtAdapter()
{
    // A failed allocation gives null instead of an exception. The caller owns the returned object.
    auto* adapter = new (std::nothrow) WinMtAdapter();
    if (adapter)
        adapter->Init();
    return adapter;
}

void ReleaseWinMtAdapter(std::shared_ptr<IWinMtAdapter> adapter)
{
    // Another implementation of the interface is left untouched. The facade itself lives on until
    // its last shared_ptr goes.
    if (auto* facade = dynamic_cast<WinMtAdapter*>(adapter.get()))
        facade->ReleaseSdk();
}

} // namespace WMtSdk

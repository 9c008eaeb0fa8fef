#pragma once
// The asynchronous front of the meeting service client, one per running
// meeting. Each operation packs one blocking client call into a task for the
// facade's single worker; the success or failure callable then runs on that
// worker, never on the poster's thread. A post first withdraws the waiting
// tasks its id matches and marks a matching running one stopped: a stopped task
// finishes its request and calls neither callable (UpdateStream reports its
// superseded success as "60001" / "QUIT_TASK_ERROR"). Room operations that fail
// with a session-token code post a token refresh by themselves.
//
// Operations, StopTask and the client getters may be called from any thread.
// The client is shared: GetMeetSdkShare lends a share that keeps it alive past
// ReleaseWinMtAdapter until the borrowed call returns.

#include "adapters/mt_operations.h"
#include "adapters/task_async.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace WMtSdk {

using FailureFn = std::function<void(std::string& code, std::string& message)>;
template <class Res>
using SuccessFn = std::function<void(Res& reply)>;

class IWinMtAdapter {
public:
    virtual ~IWinMtAdapter() = default;

    // Null once the client is released.
    virtual mtsdk::MtSdk* GetMeetSdk() = 0;
    virtual bool StopTask(int32_t taskId) = 0;

    virtual void GetToken(int32_t taskId, std::function<void()> onSuccess, FailureFn onFailure, int32_t timeout,
        bool force)
        = 0;
#define WMTSDK_DECLARE(Name, Client, Op, Req, Res, Refresh, Reads, Body)                                          \
    virtual void Name(int32_t taskId, std::shared_ptr<records::Req> request, SuccessFn<records::Res> onSuccess,              \
        FailureFn onFailure)                                                                                       \
        = 0;
    WMTSDK_OPERATIONS(WMTSDK_DECLARE)
#undef WMTSDK_DECLARE

    // A share of the client (empty once released), for calls of one's own.
    virtual std::shared_ptr<mtsdk::MtSdk> GetMeetSdkShare() = 0;
};

// The task id of the facade's own token refresh.
inline constexpr int32_t kRefreshSessionTokenTask = 0x20ff;
// The connection time-out, in seconds, of every task but GetToken.
inline constexpr int kTaskConnectTimeout = 10;

class WinMtAdapter final : public IWinMtAdapter {
public:
    WinMtAdapter() = default;
    ~WinMtAdapter() override; // stops the worker; does not release the client
    WinMtAdapter(const WinMtAdapter&) = delete;
    WinMtAdapter& operator=(const WinMtAdapter&) = delete;

    bool Init();
    // Withdraws the waiting tasks, waits for the running one, then drops the
    // facade's share of the client. Later posts run nothing.
    bool ReleaseSdk();
    // For tests: a client other than the library's (Init then keeps it).
    void SetClient(std::shared_ptr<mtsdk::MtSdk> client);

    mtsdk::MtSdk* GetMeetSdk() override;
    std::shared_ptr<mtsdk::MtSdk> GetMeetSdkShare() override;
    bool StopTask(int32_t taskId) override;

    void GetToken(int32_t taskId, std::function<void()> onSuccess, FailureFn onFailure, int32_t timeout,
        bool force) override;
#define WMTSDK_DECLARE(Name, Client, Op, Req, Res, Refresh, Reads, Body)                                          \
    void Name(int32_t taskId, std::shared_ptr<records::Req> request, SuccessFn<records::Res> onSuccess, FailureFn onFailure) \
        override;
    WMTSDK_OPERATIONS(WMTSDK_DECLARE)
#undef WMTSDK_DECLARE

    // Posts a refresh for the room when code is one of the session-token codes.
    void RefreshSessionTokenOnError(const std::string& code, const std::string& roomId);

private:
    enum class BodyKind { Plain, UpdateStream, UserPermission };
    struct Outcome {
        int status { 0 };
        std::string code;
        std::string message;
    };
    template <BodyKind Kind, bool Refresh, bool Reads, class Req, class Res, class Call>
    void Post(int32_t taskId, const char* name, std::shared_ptr<Req> request, SuccessFn<Res> onSuccess,
        FailureFn onFailure, Call call);
    void Enqueue(int32_t taskId, const char* name, CxTask::Body body);

    mutable std::mutex m_clientMutex; // guards m_client
    std::shared_ptr<mtsdk::MtSdk> m_client;
    TaskAsync m_queue;
};

// Null when the facade cannot be made.
WinMtAdapter* CreateWinMtAdapter();
void ReleaseWinMtAdapter(std::shared_ptr<IWinMtAdapter> adapter);

} // namespace WMtSdk

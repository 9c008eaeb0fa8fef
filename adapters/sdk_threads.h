#pragma once
// The collaboration facade's two workers while logged in. The reader runs the
// two login stages, waits between them until the observer allows the second
// (SetContinue), then reads server messages until a stop or a broken channel,
// posting every result to the callback window. The writer executes the tasks
// that Send, MultiSend and PostTask queue from any thread, in order, and
// pings the channel after more than 30 s without work.
//
// Both reach the SDK only through the adapter (GetNet, GetSdk, GetError,
// GetErrorCode), whose root does not change while they run.

#include "adapters/sdk_tasks.h"
#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include "kivosdk/sdkdefine/login_records.h"

#include "platform/sys/event.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace KivoSdk {
class ISdkError;
}

namespace WSdk {

class IWinAdapter;
class WndCallBack;

class Writer final : public CxThread {
public:
    // The wait of one turn, and the idle time after which a keep-alive goes out.
    static constexpr uint32_t kTurnMs = 2000;
    static constexpr uint32_t kKeepAliveMs = 30000;

    Writer(IWinAdapter* adapter, WndCallBack* window);
    // Tasks still queued are freed unexecuted.
    ~Writer() override;

    bool PostSend(int32_t type, KivoSdk::SendSruct message);
    bool PostMultiSend(int32_t type, KivoSdk::MultiSendSruct message);
    bool PostFunction(int32_t type, SdFunction function);
    std::unique_ptr<SdBase> PopTask();

    void Run() override;
    // Also ends the current wait, so a stop is seen without waiting out the turn.
    void Stop(bool stop) override;

private:
    void Post(std::unique_ptr<SdBase> task);
    void Execute(SdBase& task);

    CxLock m_lock; // guards the queue and the state of the queue event
    std::list<std::unique_ptr<SdBase>> m_queue;
    sys::Event m_queueEvent { true, false }; // set while the queue may hold tasks
    IWinAdapter* m_adapter;
    [[maybe_unused]] WndCallBack* m_window;
};

class Reader final : public CxThread {
public:
    static constexpr int32_t kEmptyLogname = -7;
    static constexpr int32_t kChannelBroken = 2013;
    static constexpr uint32_t kContinuePollMs = 10;

    Reader(IWinAdapter* adapter, WndCallBack* window);
    ~Reader() override;

    // The st_log part of the record, and the session id, user id and customer id.
    void SetLoginData(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
        const std::string& cid);
    // Written on the window's thread, polled by the reader.
    void SetContinue(bool allowed) { m_continue.store(allowed); }
    bool CanContinue() const { return m_continue.load(); }

    void ReportLogin(int32_t type, int32_t result, int32_t code);
    // With the holder's code and text, or code 0 and no text without one.
    void ReportLoginError(int32_t type, int32_t result, KivoSdk::ISdkError* holder);

    void Run() override;

private:
    void CloseChannel();

    std::atomic<bool> m_continue { false };
    KivoSdk::st_log m_log;
    std::string m_sid;
    std::string m_uid;
    std::string m_cid;
    IWinAdapter* m_adapter;
    WndCallBack* m_window;
};

} // namespace WSdk

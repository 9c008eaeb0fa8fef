#pragma once
// The observer of the collaboration SDK facade, and the login result it is
// handed. Every operation is called on the thread that started the facade
// (the one running "UiThread"'s loop), one at a time, with the facade's queue
// lock released, so a handler may call back into the facade. Arguments live
// only for the call: the facade frees the event and the body it carries as
// soon as the operation returns, so a handler that keeps data copies it.

#include "kivosdk/sdkdefine/group_records.h"

#include <cstdint>
#include <string>

namespace KivoSdk {
class StPowerApply;
}

namespace WSdk {

// The result of one login stage.
struct LoginSt {
    int32_t result { 0 }; // 1 success, 0 failure
    int32_t code { 0 };   // 0 on a first-stage success, -7 for an empty login name, else the SDK's code
    std::string text;     // the SDK's error text, else empty
};

// Event types of the callback queue.
enum : int32_t {
    kEventLogin = 0,   // first login stage (LoginSt)
    kEventConnect = 1, // second login stage, the message channel (LoginSt)
    kEventNetBreak = 2,
    kEventReserved = 3, // LoginSt; nothing posts it
    kEventMessage = 4,  // one received message with its body
};

class ICallBack {
public:
    virtual ~ICallBack() = default;

    virtual void OnLogin(LoginSt* status) = 0;
    virtual void OnConnectStatus(LoginSt* status) = 0;
    virtual void OnReserved(LoginSt* status) = 0;
    virtual void OnReadMessage(KivoSdk::IReBase* body) = 0;             // body types 1, 2, 3
    virtual void OnReadMessageReply(KivoSdk::IReBase* body) = 0;        // 0
    virtual void OnReadGpAction(KivoSdk::IReBase* body) = 0;            // 4, 10, 11
    virtual void OnReadPowerApply(KivoSdk::StPowerApply* apply) = 0;    // 4133
    virtual void OnReadGpInfo(KivoSdk::IReBase* body) = 0;              // 5
    virtual void OnKickedOut(KivoSdk::IReBase* body) = 0;               // 9 with command 9004
    virtual void OnRequestHistory(KivoSdk::IReBase* body) = 0;          // 12
    virtual void OnFixGroupToAllMessageNotify(KivoSdk::IReBase* body) = 0; // 40
    virtual void OnDocShareStartNotify(KivoSdk::IReBase* body) = 0;     // 3071
    virtual void OnDocShareEndNotify(KivoSdk::IReBase* body) = 0;       // 3072
    virtual void OnDocShareAction(KivoSdk::IReBase* body) = 0;          // 6173
    virtual void OnDocShareFileStatus(KivoSdk::IReBase* body) = 0;      // 3079
    virtual void OnGroupOwnerResult(KivoSdk::IReBase* body) = 0;        // 15
    virtual void OnMeetingGroupNotify(KivoSdk::IReBase* body) = 0;      // 1010
    virtual void OnNetBreak() = 0;

    // The shell's name for the reserved slot.
    void OnReservedStatus(LoginSt* status) { OnReserved(status); }

    // When true, the facade deletes the observer once it forgets it.
    bool m_autoDelete { false };
};

} // namespace WSdk

#pragma once
// KivoCallBack: the program's base of the collaboration SDK observer. The
// login model derives from it and overrides what it handles; the rest do
// nothing, except seven that write their own name to standard output (for
// example "OnReadMessage.\n"), and OnMeetingGroupNotify, which every class
// that is made must give. Called by the SDK facade only, on the thread that
// made the facade ("UiThread"), one call at a time; no lock, no state.

#include "adapters/sdk_callback.h"

class KivoCallBack : public WSdk::ICallBack {
public:
    KivoCallBack() = default;
    ~KivoCallBack() override = default;

    void OnLogin(WSdk::LoginSt* status) override { }
    void OnConnectStatus(WSdk::LoginSt* status) override { }
    void OnReserved(WSdk::LoginSt* status) override { }
    void OnReadMessage(KivoSdk::IReBase* body) override;
    void OnReadMessageReply(KivoSdk::IReBase* body) override;
    void OnReadGpAction(KivoSdk::IReBase* body) override;
    void OnReadPowerApply(KivoSdk::StPowerApply* apply) override;
    void OnReadGpInfo(KivoSdk::IReBase* body) override;
    void OnKickedOut(KivoSdk::IReBase* body) override;
    void OnRequestHistory(KivoSdk::IReBase* body) override { }
    void OnFixGroupToAllMessageNotify(KivoSdk::IReBase* body) override { }
    void OnDocShareStartNotify(KivoSdk::IReBase* body) override { }
    void OnDocShareEndNotify(KivoSdk::IReBase* body) override { }
    void OnDocShareAction(KivoSdk::IReBase* body) override { }
    void OnDocShareFileStatus(KivoSdk::IReBase* body) override { }
    void OnGroupOwnerResult(KivoSdk::IReBase* body) override { }
    void OnMeetingGroupNotify(KivoSdk::IReBase* body) override = 0;
    void OnNetBreak() override;
};

#pragma once
// CxSdkChatRoom: the chat-room requests, each one channel message written on
// the caller's thread under the session's write lock. No state of its own;
// it waits for no answer.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

namespace KivoSdk {

class CxSdkChatRoom : public ISdkChatRoom {
public:
    explicit CxSdkChatRoom(IKivoSdk* root)
        : m_root(root)
    {
    }

    bool JoinRoom(const StChatRoomReq& request) override;
    bool LeaveRoom(const StChatRoomReq& request) override;
    bool SendPublicMessage(const StChatRoomReq& request) override;
    bool BindAppId(const StChatRoomReq& request) override;
    bool UnbindAppId(const StChatRoomReq& request) override;
    bool SendRoomMessage(const StChatRoomMsg& message) override;

private:
    IKivoSdk* m_root; // not owned; outlives the part
};

} // namespace KivoSdk

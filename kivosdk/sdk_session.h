#pragma once
// CxSdkSession: the message channel to the broker, TLS and WebSocket over one
// TCP connection, logged in with the session id of the sign-in. It has no
// thread of its own: the adapter's reader thread logs in and reads (and is
// the only thread that deletes the stream), its writer thread and the SDK's
// callers write, and the thread that stops the adapter calls Quit.
//
// Locks, never taken the other way round: m_loginLock for the whole of Login;
// m_writeLock around every frame written, around Quit and around setting or
// deleting either stream; m_mboxLock (inside m_writeLock in Quit) around the
// cancel mailbox. Quit never closes the socket under a reader: it shuts it
// down, so a blocked read returns, and CloseStream on the reader's side frees it.
//
// Nothing but the log-in's own frames goes out before the channel's log-in is
// answered: Login works on a stream of its own (m_pending) through TLS, the
// upgrade and the log-in, and only then makes it the stream that writers see.

#include "kivosdk/db/group_event_saver.h"
#include "kivosdk/sdkdefine/notify_records.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/send_records.h"
#include "platform/netkit/locker.h"
#include "platform/netkit/socket_stream.h"

#include "kivo/message.h"

#include <atomic>
#include <memory>
#include <string>

namespace KivoSdk {

// The cancel mailbox of a connect: the two ends of one socket pair. Quit
// writes into end A, a waiting Login watches end B.
struct SdkMbox {
    SdkMbox(int a, int b) : a(a), b(b) {}
    ~SdkMbox();
    SdkMbox(const SdkMbox&) = delete;
    SdkMbox& operator=(const SdkMbox&) = delete;
    int a { -1 };
    int b { -1 };
};

// Null, with the reason logged, when no socket pair could be made.
std::unique_ptr<SdkMbox> sdk_mbox_create();
void FreeMbox(std::unique_ptr<SdkMbox>& mbox);

// Result codes of the channel.
enum : int32_t {
    ERR_STORE_CLOSED = 1001, ERR_NO_BROKER = 1002, ERR_CONNECT_WAIT = 1009, ERR_CONNECT = 2003,
    ERR_CHANNEL_BROKE = 2013,
};

class CxSdkSession : public ISdkSession {
public:
    // The application number the channel logs in with.
    static constexpr uint32_t kChannelAid = 100;

    // groupRoot is the same root object seen by the group notices' saver.
    CxSdkSession(IKivoSdk* root, IGroupEventRoot* groupRoot)
        : m_root(root)
        , m_groupNotices(groupRoot)
    {
    }
    ~CxSdkSession() override;
    CxSdkSession(const CxSdkSession&) = delete;
    CxSdkSession& operator=(const CxSdkSession&) = delete;

    bool WriteProtocol(const ProtocolHolder* holder) override;
    bool WriteReply(int32_t cmd, const std::string& id) override;
    bool Ping() override;
    bool SendMsgStatus(const kivo::message_status_t& status, const std::string& id) override;
    bool SendLogout(const kivo::logout_t& logout, const std::string& id) override;

    // Reads one message, stores and answers what it asks for and hands up at
    // most one notification. Only the reader's thread. A read that fails
    // (also a frame that is no message) sets 2013 and marks the channel
    // broken; without a stream the result is empty. The time-out is not used;
    // read, when given, tells whether a message was read.
    st_msg_base ReadMsgFromServer(int32_t timeout = 0, bool* read = nullptr);
    // The dispatcher of one read message.
    bool SaveMsgToLocal(kivo::message& msg, st_msg_base& result);

    // A received one-to-one (1103) or group (1303) message as a chat record;
    // false without a body. Paths in the body are not taken.
    bool GetPersonMessage(const kivo::server_message_t* body, const kivo::message_header& header, st_chat_info& out);
    bool GetGpMessage(const kivo::group_recv_msg_t* body, const kivo::message_header& header, st_chat_info& out);
    // 2 when the sender is the signed-in user (another device of theirs), else 1.
    int32_t MsgDirection(const std::string& uid, const std::string& cid);

    // Sending (the writer thread); false for an id this SDK did not issue.
    bool SaveMessage(SendSruct& message);
    bool SendMessage(SendSruct& message);
    // One stored copy per recipient, one frame; true once the rows are written.
    bool MultiSend(MultiSendSruct& message) override;
    bool RequestHistory(const kivo::request_history_up_t& request, const std::string& id);
    // The service's reply 1102 or 1302: the answered message becomes status 3.
    bool OnSendReply(const kivo::message& reply);

    // The session list: msg.db is the authority, the cache its working copy.
    bool UpdateSesList(const st_chat_info& record, bool countUnread);
    bool SetSessionMsgStatus(const MsgStatusRow& row);
    SessionMap GetSessionList();
    st_session_info GetSessionItem(const st_chat_peer& item);
    bool SetSessionUnread(const st_chat_peer& item, int32_t count);
    bool ClearSessionUnread(const st_chat_peer& item) { return SetSessionUnread(item, 0); }
    bool LoadSessionList();
    // The header-only request 1105 when a channel exists; always true.
    bool GetOfflineMessage();

    // Connects and logs in the channel; true when it is up (also when it was).
    bool Login();
    // Sends the logout message (999) with a fresh id.
    bool Logout();
    // Cancels a waiting connect and shuts the socket; always true.
    bool Quit();
    // Quit, then frees the stream. Only the reader's thread.
    void CloseStream();

    // Possibly null; not locked. Only the reader's thread reads through it; it is
    // set only once the channel's log-in was answered.
    netkit::SocketStream* GetStream() const { return m_stream.get(); }
    bool IsConnected() const { return m_connected; }
    // For tests: whether a connect waits on its mailbox.
    bool HasMbox();

private:
    void DealServerMessage(kivo::message& msg, st_msg_base& result);
    bool DealServerGpMessage(kivo::message& msg, st_msg_base& result);
    bool NormalProcessMessage(kivo::message& msg, st_msg_base& result);
    bool OnDevNotify(kivo::message& msg, st_msg_base& result);
    void RaiseChatMessage(kivo::message& msg, st_msg_base& result);
    void OnReply(kivo::message& msg, st_msg_base& result);
    // False for a meeting's discussion-group action, which goes no further.
    bool OnFixedGroupMessage(kivo::message& msg, st_msg_base& result);
    template <class Notice, class Body, class Answer>
    void OnAppIdNotice(kivo::message& msg, st_msg_base& result);
    void OnLogoutResult(kivo::message& msg, st_msg_base& result);
    void OnKicked(kivo::message& msg, st_msg_base& result);
    void OnPushResult(kivo::message& msg, st_msg_base& result);
    void OnStatusNotice(kivo::message& msg, st_msg_base& result);
    void OnPowerApply(kivo::message& msg, st_msg_base& result);
    void OnHistoryPage(kivo::message& msg, st_msg_base& result);

    bool Fail(int32_t code, const std::string& text = {});
    st_chat_info GetMessageW(const SendSruct& message);
    bool PrvSendMsgToServer(const st_chat_info& record);
    void RecordMeetForSend(const SendSruct& message);
    void RecordMeetForMultiSend(const MultiSendSruct& message);
    bool FillMeetRecord(StMeetNotice& notice, const SubMsgList& parts, const std::string& id, int64_t time);
    // One frame under the write lock; a failure marks the channel broken when asked.
    bool WriteFrame(const ProtocolHolder& holder, bool markBroken);

    IKivoSdk* m_root; // not owned; outlives the session
    CxGroupEventSaver m_groupNotices; // the reader's thread only
    std::atomic<bool> m_connected { false };
    SessionMap m_sessionList; // guarded by m_sessionListLock
    netkit::Locker m_sessionListLock;
    std::unique_ptr<SdkMbox> m_cancelMbox; // only while Login waits for the connect
    netkit::Locker m_mboxLock;
    netkit::Locker m_loginLock;
    netkit::Locker m_writeLock;
    std::unique_ptr<netkit::SocketStream> m_stream; // logged in; set and reset under m_writeLock
    // The stream that Login is bringing up: never written by anyone else; set and
    // reset under m_writeLock, so Quit can shut it; used by Login's thread only.
    std::unique_ptr<netkit::SocketStream> m_pending;
};

} // namespace KivoSdk

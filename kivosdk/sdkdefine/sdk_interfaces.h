#pragma once
// The SDK as its callers hold it: IKivoSdk (with its five bases) and the
// interfaces of the parts that the root object owns and hands out. Callers
// never own a part; they ask the root object for it on every use. Every
// operation runs on the calling thread and blocks it; a failure leaves its
// code and text in the calling thread's error record (GetSdkError).

#include "kivo/chat_records.h"
#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/message_records.h"
#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "kivosdk/sdkdefine/send_records.h"
#include "kivosdk/sdkdefine/side_services.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace KivoSdk {

class ISdkSqlite;
class ProtocolHolder;
struct st_msg_base;
struct SendSruct;
struct MultiSendSruct;

// Message ids issued by this SDK.
class ISdkGuid {
public:
    virtual ~ISdkGuid() = default;
    // 32 upper-case hexadecimal digits, never issued before by this object.
    virtual std::string NewGuid() = 0;
    virtual bool IsSdkGuid(const std::string& id) = 0;
};

// Local folders of the signed-in account.
class ISdkPath {
public:
    virtual ~ISdkPath() = default;
    // 0 none, 1 the account's folder, 2 images, 3 voice clips, 4 files, 5
    // avatars; made when missing. Any other kind: empty, error 1003.
    virtual std::string GetPath(int32_t kind) = 0;
};

// The calling thread's last error.
class ISdkError {
public:
    virtual ~ISdkError() = default;
    // Keeps the first 100 bytes of the text.
    virtual void SetError(int32_t code, const std::string& text) = 0;
    virtual int32_t GetErrorCode() = 0;
    virtual std::string GetErrorText() = 0;
    virtual void ClearError() = 0;
};

// Server addresses by kind (1 login, 2 channel, 5 user data, 7 files, 8
// avatars, ...) and connect time-outs by kind (0 location, 1 login, 2
// channel, 3 user data).
class ISdkServer {
public:
    virtual ~ISdkServer() = default;
    virtual void ClearServers() = 0;
    virtual bool UpdateServers(const std::string& logname, const std::string& reply) = 0;
    virtual std::string GetServer(int32_t kind) = 0;
    virtual std::string GetServerAddr(int32_t kind) = 0;
    virtual void SetTimeout(int32_t kind, int32_t seconds) = 0;
    // 0 for a kind never set.
    virtual int32_t GetTimeout(int32_t kind) = 0;
};

struct AvatarResult {
    bool ok { false };
    std::string path;
};

// Avatars as PNG files below the account's folder, fetched when the
// service's copy changed.
class ISdkAvatar {
public:
    virtual ~ISdkAvatar() = default;
    // Copies the image to the user's own avatar file, then uploads it.
    virtual bool SetMyAvatar(const std::string& image, AvatarResult& result) = 0;
    // Downloads the avatar unless the stored version is current (error 1008).
    virtual bool UpdateAvatar(const st_iteminfo& item, AvatarResult& result) = 0;
    // The local file when it can be read.
    virtual bool GetAvatarPath(const st_iteminfo& item, AvatarResult& result) = 0;
};

struct StMeetParticipant {
    std::string uid, cid, name;
};

struct StMeetInfo {
    int32_t mttype { 0 };
    int32_t optype { 0 };
    int64_t mttime { 0 };
    std::string room_id, room_pwd, room_name;
};

// One meeting notice with its meeting and participants.
struct StMeetNotice {
    int32_t msgstate { 0 };
    std::string msgid, room_id;
    int64_t msgtime { 0 };
    std::string title, body, from_uid, from_cid, from_name;
    StMeetInfo info;
    std::vector<StMeetParticipant> participants;
};

struct StNoticePage {
    int32_t page { 1 };  // 1-based
    int32_t pages { 0 }; // out
    int32_t size { 0 };  // rows per page
};

// Meeting notices of the signed-in user in msg.db. Local only.
class ISdkMeet {
public:
    virtual ~ISdkMeet() = default;
    // The notice, its meeting and its participants; true when all three went in.
    virtual bool AddMeetNotice(const StMeetNotice& notice) = 0;
    virtual bool SetNoticeState(const StMeetNotice& notice) = 0;
    virtual bool SetMeetOpType(const std::string& roomId, int32_t optype) = 0;
    // Appends one page in ascending msgtime; false for a size below 1.
    virtual bool GetNoticePage(StNoticePage& page, std::list<StMeetNotice>& out) = 0;
    virtual bool GetNoticeDetail(const std::string& roomId, StMeetNotice& out) = 0;
    virtual bool DeleteNotice(const std::string& msgid) = 0;
    virtual bool ClearNotices() = 0;
};

// The fixed groups (kivosdk/sdk_group.h): its records are the store's.
class ISdkGroup;
// The message channel. Writes may come from any thread; each is one whole
// frame under the session's write lock.
class ISdkSession {
public:
    virtual ~ISdkSession() = default;
    // The held message as one text frame. False without a stream, for an
    // empty message, and when the write fails (the channel is then marked
    // not connected).
    virtual bool WriteProtocol(const ProtocolHolder* holder) = 0;
    // The answer to a server message of command cmd: cmd + 1 with its id.
    virtual bool WriteReply(int32_t cmd, const std::string& id) = 0;
    // An empty ping frame; false without a stream.
    virtual bool Ping() = 0;
    virtual bool SendMsgStatus(const kivo::message_status_t& status, const std::string& id) = 0;
    // Only under an id of this SDK.
    virtual bool SendLogout(const kivo::logout_t& logout, const std::string& id) = 0;
    // One stored copy per recipient, one frame; the parts stay the message's.
    virtual bool MultiSend(MultiSendSruct& message) = 0;
};

// One chat, or all of them (type 10).
struct StChatTarget {
    std::string id, cid;
    int32_t type { 1 }; // 1 one-to-one, 2 group, 10 all chats
};

struct StHistoryQuery {
    int32_t older { 0 }; // non-zero: before time, newest first; zero: after it, oldest first
    int64_t time { 0 };  // 0 or less: no limit (replaced in the caller's record)
    int32_t status { -1 };// below 0: any
    int32_t max { 0 };
};

// The stored messages of the signed-in user in msg.db: read states set here
// and reported to the service, unread counts, and the history pages of the
// service with the time up to which each chat's history was fetched. No
// state of its own; any thread.
class ISdkMessage {
public:
    virtual ~ISdkMessage() = default;
    // Item type 1 a chat message, 2 and 3 a group message.
    virtual bool DeleteMsg(const st_iteminfo& item, const std::string& msgid) = 0;
    // Stores the page in one transaction; the newest time, count the messages.
    virtual int64_t SaveHistoryMsgs(
        const kivo::request_history_down_t& page, const StChatTarget& target, int64_t& count) = 0;
    // The three reports make the local change, then send; true when sent.
    virtual bool SetMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status) = 0;
    virtual bool SetMsgReadByTime(const StChatTarget& target, int64_t time) = 0;
    virtual bool SetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids) = 0;
    virtual bool LocalSetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids) = 0;
    // Unread rows up to time become read; false for a type other than 1, 2 and 10.
    virtual bool LocalSetMsgStatus(const StChatTarget& target, int64_t time) = 0;
    virtual bool LocalSetMsgsStatus(
        const StChatTarget& target, const std::vector<std::string>& msgids, int32_t status) = 0;
    virtual bool LocalSetOneMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status) = 0;
    virtual int32_t GetUnreadCount(const StChatTarget& target) = 0;
    virtual int64_t GetHistoryUpdateTime(const StChatTarget& target) = 0;
    virtual void SetHistoryUpdateTime(const StChatTarget& target, int64_t time) = 0;
    // Only the page's list is filled; types other than 1 and 2 give none.
    virtual st_msg_query SelectHistory(const StChatTarget& target, StHistoryQuery& query) = 0;
};
// A chat-room request; id from NewGuid.
struct StChatRoomReq {
    int32_t reserved { 0 }; // not read
    std::string id, tag, room_id, app_id;
    std::string data; // the join message, the public message's JSON, or the app id to (un)bind
};

// A chat-room message of the caller's command, body and header fields.
struct StChatRoomMsg {
    std::map<std::string, std::string> headers;
    int32_t cmd { 0 };
    std::string id;
    std::string json_body; // sent byte for byte
};

// Chat-room requests over the channel; the answers come as channel messages.
// Each is true when its frame was written; an id the SDK did not issue sends
// nothing. Any thread.
class ISdkChatRoom {
public:
    virtual ~ISdkChatRoom() = default;
    virtual bool JoinRoom(const StChatRoomReq& request) = 0;
    virtual bool LeaveRoom(const StChatRoomReq& request) = 0;
    virtual bool SendPublicMessage(const StChatRoomReq& request) = 0;
    // Both take the application id from data.
    virtual bool BindAppId(const StChatRoomReq& request) = 0;
    virtual bool UnbindAppId(const StChatRoomReq& request) = 0;
    virtual bool SendRoomMessage(const StChatRoomMsg& message) = 0;
};

// Global store: key/value of config.db and the location server.
class IKivoSdkDbGlobal {
public:
    virtual ~IKivoSdkDbGlobal() = default;
    // Forgets every known server address, then stores the address.
    virtual bool SetLocationServer(const std::string& address) = 0;
    virtual std::string GetLocationServer() = 0;
    virtual bool SetGlobalValue(const std::string& key, const std::string& value) = 0;
    // The fallback when the value is empty or missing.
    virtual std::string GetGlobalValue(const std::string& key, const std::string& fallback) = 0;
};

// The roster of roster.db as the windows query it. Each operation hands its
// arguments to the store's query of the same purpose, on the root's roster.db
// handle, and returns its result; without open per-user stores every one gives
// its empty result. No error code of their own; the thread's error is left alone.
class IKivoSdkDbRoster {
public:
    virtual ~IKivoSdkDbRoster() = default;
    // The user with its departments.
    virtual StRtUser GetUserById(const KeyPair&) { return {}; }
    virtual StRtDept GetDeptById(const KeyPair&) { return {}; }
    // Distinct users of the department's company in departments whose path
    // begins with the path; -1 when the count could not run.
    virtual int32_t GetUserCountUnderPath(const KeyPair&, const std::string&) { return -1; }
    // Each entry's total in one transaction under the roster lock; false only
    // without an open roster store.
    virtual bool UpdateDeptTotals(const std::vector<st_dept_total>&) { return false; }
    // Kind 8 sets every department of the company.
    virtual bool UpdateDeptTotal(const st_dept_total&, int32_t) { return false; }
    virtual CxRosterResult GetUsersByIds(const std::vector<std::string>&) { return {}; }
    virtual CxRosterResult GetDeptsByIds(const std::vector<std::string>&) { return {}; }
    // The user's departments with their paths and the names along them.
    virtual StRtUser GetUserDepts(const KeyPair&) { return {}; }
    // Users and departments whose name, pinyin, initials, mail or mobile
    // match the key, up to the option's limit; then each half alone.
    virtual CxRosterResult SearchRoster(const kivo_get_option&) { return {}; }
    virtual CxRosterResult SearchUsers(const kivo_get_option&) { return {}; }
    virtual CxRosterResult SearchDepts(const kivo_get_option&) { return {}; }
    virtual CxRosterResult GetCustomers() { return {}; }
    virtual CxRosterResult GetDeptsByLevel(const std::string&, int32_t) { return {}; }
    // The child departments (with the option's with_children) and the users.
    virtual CxRosterResult GetDeptChildren(const KeyPair&, const kivo_get_option&) { return {}; }
    virtual CxRosterResult SearchInDept(const st_iteminfo&, const kivo_get_option&) { return {}; }
    // The departments along the item's path with what lies under them.
    virtual CxRosterResult GetUserColleagues(const st_iteminfo&) { return {}; }
    // Both append to the result; the first takes no option of its own.
    virtual bool GetFirstLevelDept(const KeyPair&, CxRosterResult&, const kivo_get_option&) { return false; }
    virtual bool GetDeptUsers(const KeyPair&, CxRosterResult&, const kivo_get_option&) { return false; }
};

class IKivoSdkDbUser { public: virtual ~IKivoSdkDbUser() = default; };

// Stored messages and the session list of msg.db. Empty results without open
// per-user stores.
class IKivoSdkDbMsg {
public:
    virtual ~IKivoSdkDbMsg() = default;
    // A conversation's messages that match the query, with the page count.
    virtual st_msg_query GetMessages(const st_chat_peer&, const st_msg_query& query) { return query; }
    // Kind 1 a chat message, 2 a group message. Error 1011 and no change for
    // an id this SDK did not issue.
    virtual void UpdateMsgStatus(int32_t, const std::string&, int32_t) { }
    // The session row follows the conversation's newest message that is
    // left, or goes with the last one.
    virtual bool DeleteMessage(const st_chat_peer&, const std::string&) { return false; }
    // The messages matching the condition, then the session row; the result
    // is the first step's.
    virtual bool DeleteConversation(const st_chat_peer&, const st_msg_query&) { return false; }
    virtual bool DeleteSession(const st_chat_peer&) { return false; }
    virtual bool DeleteAllSessions() { return false; }
};

// Sign-in and the message channel.
class IKivoSdkNet {
public:
    virtual ~IKivoSdkNet() = default;
    // With a session id obtained elsewhere.
    virtual bool Login(const std::string& logname, const std::string& sid, const std::string& uid,
        const std::string& cid, const std::string& appid) = 0;
    // The stored record of a login name, without network.
    virtual bool Login(const std::string& logname, const std::string& appid) = 0;
    // Location lookup and authentication.
    virtual bool Login(const st_log& log) = 0;
    virtual std::string GetCaptchaId(const std::string& logname, int32_t length) = 0;
    virtual bool SessionLogin() = 0;
    virtual std::string GetSessionKey() = 0;
    virtual bool SessionLogout() = 0;
    // Channel logout and close, status 0 stored, per-user stores closed, ids
    // forgotten. Always true.
    virtual bool Logout() = 0;
    virtual bool SessionQuit() = 0;
    virtual void SetLocationTimeout(int32_t seconds) = 0;
    virtual void SetLoginTimeout(int32_t seconds) = 0;
    virtual void SetChannelTimeout(int32_t seconds) = 0;
    virtual void SetUserDataTimeout(int32_t seconds) = 0;
    virtual void SetAllTimeouts(int32_t seconds) = 0;
    virtual void GetOfflineMessage() = 0;
    virtual void Ping() = 0;
    // Takes four values and does nothing.
    virtual bool Reserved(int32_t, int32_t, int32_t, int32_t) = 0;
    // The next channel message, read and dispatched (the reader's thread
    // only); its record is null when there was nothing to hand up, and error
    // 2013 follows a broken channel. The flag is not used.
    virtual bool ReadMsgFromServer(st_msg_base& result, int32_t flag) = 0;
    // Stores the message locally, updates the session list and sends it.
    virtual bool SendMessage(SendSruct& message) = 0;
    // The answer to the message of command cmd and that id; a root without a
    // channel of its own writes none.
    virtual bool WriteReply(int32_t, const std::string&) { return false; }
};

class IKivoSdk : public IKivoSdkDbGlobal,
                 public IKivoSdkDbRoster,
                 public IKivoSdkDbUser,
                 public IKivoSdkDbMsg,
                 public IKivoSdkNet {
public:
    ~IKivoSdk() override = default;

    // Kept for callers; SQLite is linked in.
    virtual void SetDbLibraryPath(const std::string& path) = 0;
    // The folders end with a path separator. InitGlobal also opens the SDK
    // log in folder/log.
    virtual bool InitGlobal(const std::string& folder, const std::string& password) = 0;
    virtual void UninitGlobal() = 0;
    // False with error 1002 unless all three per-user stores opened.
    virtual bool InitUser(const std::string& folder, const std::string& password) = 0;
    virtual void UninitUser() = 0;
    // Error 1 and a fresh record while config.db is not open.
    virtual st_loginfo GetLastUserDetails() = 0;
    virtual st_loginfo GetLoginInfo() = 0;
    st_loginfo GetCurLoginInfo() { return GetLoginInfo(); }
    virtual void ResetLoginInfo() = 0;
    virtual st_loginfo GetUserDetails(const std::string& logname) = 0;
    virtual bool SetLocalInfo(const st_local_info& info) = 0;
    virtual bool SetUserValue(const std::string& key, const std::string& value) = 0;
    virtual std::string GetUserValue(const std::string& key, const std::string& fallback) = 0;
    virtual int64_t GetRosterCount() = 0;
    virtual int64_t GetRosterTotal() = 0;
    virtual bool SyncRoster(bool full) = 0;
    virtual bool ToDownloadRoster() = 0;
    virtual StRtUser GetUserInfoFromServer(const st_iteminfo& item) = 0;
    virtual void SetSessionUnread(const std::string& key, int32_t count) = 0;
    virtual void ClearSessionUnread(const std::string& key) = 0;
    virtual SessionMap GetSessionList() = 0;
    virtual st_session_info GetSessionItem(const std::string& key) = 0;
    virtual void SetLoginStatus(int32_t status, bool forgetSid) = 0;
    // Both clears run; true when both did.
    virtual bool ClearAllData() = 0;
    virtual bool ClearUserData() = 0;
    virtual bool ClearGlobalData() = 0;
    virtual bool DoLocalInfo(const st_log& log) = 0;

    // These clear the calling thread's error first ...
    virtual ISdkGroup* GetSdkGroup() = 0;
    virtual ISdkSession* GetSdkSession() = 0;
    virtual ISdkMessage* GetSdkMessage() = 0;
    virtual ISdkUpload* GetSdkUpload() = 0;
    virtual ISdkDownload* GetSdkDownload() = 0;
    virtual ISdkAvatar* GetSdkAvatar() = 0;
    virtual ISdkPath* GetSdkPath() = 0;
    virtual ISdkGuid* GetSdkGuid() = 0;
    // ... this one does not ...
    virtual ISdkError* GetSdkError() = 0;
    // ... this one does ...
    virtual ISdkMeet* GetSdkMeet() = 0;
    // ... these do not ...
    virtual ISdkSqlite* GetSdkSqlite() = 0;
    virtual ISdkServer* GetSdkServer() = 0;
    virtual ISdkAccount* GetSdkAccount() = 0;
    virtual ISdkQRCode* GetSdkQRCode() = 0;
    virtual ISdkLive* GetSdkLive() = 0;
    // ... and this one does.
    virtual ISdkChatRoom* GetSdkChatRoom() = 0;
    // Sign-in that leaves the root object's own record alone.
    virtual bool DoAuth(const st_local_info& info, const st_log& log, st_loginfo& out) = 0;
};

} // namespace KivoSdk

#pragma once
// CxSdk, the root object: owns one of every part of the SDK, the login
// record of the current account and the client identity, opens the SDK log
// and the stores. It has no thread of its own: its callers' threads run its
// operations (the adapter's reader and writer threads and the windows' threads
// at once), which is why the error record is per thread and the per-user store
// password is locked. The login record and the identity are written by the
// sign-in before other threads use them. Operations of later parts (sign-in,
// channel, roster, sessions) answer their empty result until they are built.

#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdk_account.h"
#include "kivosdk/sdk_avatar.h"
#include "kivosdk/sdk_chat_room.h"
#include "kivosdk/sdk_error.h"
#include "kivosdk/sdk_files.h"
#include "kivosdk/sdk_group.h"
#include "kivosdk/sdk_guid.h"
#include "kivosdk/sdk_live.h"
#include "kivosdk/sdk_meet.h"
#include "kivosdk/sdk_message.h"
#include "kivosdk/sdk_parts.h"
#include "kivosdk/sdk_path.h"
#include "kivosdk/sdk_qrcode.h"
#include "kivosdk/sdk_server.h"
#include "kivosdk/sdk_session.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "platform/netkit/locker.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KivoSdk {

class CxSdk final : public IKivoSdk, public IGroupEventRoot {
public:
    CxSdk();
    // Closes the per-user stores, then config.db.
    ~CxSdk() override;
    CxSdk(const CxSdk&) = delete;
    CxSdk& operator=(const CxSdk&) = delete;

    // IKivoSdkDbGlobal
    bool SetLocationServer(const std::string& address) override;
    std::string GetLocationServer() override;
    bool SetGlobalValue(const std::string& key, const std::string& value) override;
    std::string GetGlobalValue(const std::string& key, const std::string& fallback) override;

    // IKivoSdkDbRoster
    StRtUser GetUserById(const KeyPair& user) override;
    StRtDept GetDeptById(const KeyPair& dept) override;
    int32_t GetUserCountUnderPath(const KeyPair& dept, const std::string& path) override;
    bool UpdateDeptTotals(const std::vector<st_dept_total>& totals) override;
    bool UpdateDeptTotal(const st_dept_total& dept, int32_t total) override;
    CxRosterResult GetUsersByIds(const std::vector<std::string>& ids) override;
    CxRosterResult GetDeptsByIds(const std::vector<std::string>& ids) override;
    StRtUser GetUserDepts(const KeyPair& user) override;
    CxRosterResult SearchRoster(const kivo_get_option& option) override;
    CxRosterResult SearchUsers(const kivo_get_option& option) override;
    CxRosterResult SearchDepts(const kivo_get_option& option) override;
    CxRosterResult GetCustomers() override;
    CxRosterResult GetDeptsByLevel(const std::string& cid, int32_t level) override;
    CxRosterResult GetDeptChildren(const KeyPair& dept, const kivo_get_option& option) override;
    CxRosterResult SearchInDept(const st_iteminfo& dept, const kivo_get_option& option) override;
    CxRosterResult GetUserColleagues(const st_iteminfo& item) override;
    bool GetFirstLevelDept(const KeyPair& dept, CxRosterResult& result, const kivo_get_option& ignored) override;
    bool GetDeptUsers(const KeyPair& dept, CxRosterResult& result, const kivo_get_option& option) override;

    // IKivoSdkDbMsg
    st_msg_query GetMessages(const st_chat_peer& key, const st_msg_query& query) override;
    void UpdateMsgStatus(int32_t kind, const std::string& msgid, int32_t status) override;
    bool DeleteMessage(const st_chat_peer& key, const std::string& msgid) override;
    bool DeleteConversation(const st_chat_peer& key, const st_msg_query& condition) override;
    bool DeleteSession(const st_chat_peer& key) override;
    bool DeleteAllSessions() override;

    // IKivoSdk
    void SetDbLibraryPath(const std::string& path) override;
    bool InitGlobal(const std::string& folder, const std::string& password) override;
    void UninitGlobal() override;
    bool InitUser(const std::string& folder, const std::string& password) override;
    void UninitUser() override;
    st_loginfo GetLastUserDetails() override;
    st_loginfo GetLoginInfo() override { return m_login; }
    void ResetLoginInfo() override;
    st_loginfo GetUserDetails(const std::string& logname) override;
    bool SetLocalInfo(const st_local_info& info) override;
    bool SetUserValue(const std::string& key, const std::string& value) override;
    std::string GetUserValue(const std::string& key, const std::string& fallback) override;
    // The roster from the user-data server (kind 5) into roster.db, on the
    // caller's thread; callers run one synchronisation at a time.
    int64_t GetRosterCount() override;
    int64_t GetRosterTotal() override;
    bool SyncRoster(bool full) override;
    bool ToDownloadRoster() override;
    StRtUser GetUserInfoFromServer(const st_iteminfo& item) override;
    // Conversations named by their key "uid::cid::type".
    void SetSessionUnread(const std::string& key, int32_t count) override;
    void ClearSessionUnread(const std::string& key) override { SetSessionUnread(key, 0); }
    SessionMap GetSessionList() override { return m_session.GetSessionList(); }
    st_session_info GetSessionItem(const std::string& key) override;
    void SetLoginStatus(int32_t status, bool forgetSid) override;
    bool ClearAllData() override;
    bool ClearUserData() override;
    bool ClearGlobalData() override;
    bool DoLocalInfo(const st_log& log) override;

    ISdkGroup* GetSdkGroup() override { return Cleared(&m_group); }
    ISdkSession* GetSdkSession() override { return Cleared(&m_session); }
    ISdkMessage* GetSdkMessage() override { return Cleared(&m_message); }
    ISdkUpload* GetSdkUpload() override { return Cleared(&m_upload); }
    ISdkDownload* GetSdkDownload() override { return Cleared(&m_download); }
    ISdkAvatar* GetSdkAvatar() override;
    ISdkPath* GetSdkPath() override { return Cleared(&m_path); }
    ISdkGuid* GetSdkGuid() override { return Cleared(&m_guid); }
    ISdkError* GetSdkError() override { return &m_error; }
    ISdkMeet* GetSdkMeet() override { return Cleared(&m_meet); }
    ISdkSqlite* GetSdkSqlite() override { return &m_sqlite; }
    ISdkServer* GetSdkServer() override { return &m_server; }
    ISdkAccount* GetSdkAccount() override { return &m_account; }
    ISdkQRCode* GetSdkQRCode() override { return &m_qrcode; }
    ISdkLive* GetSdkLive() override { return &m_live; }
    ISdkChatRoom* GetSdkChatRoom() override { return Cleared(&m_chatroom); }
    bool DoAuth(const st_local_info& info, const st_log& log, st_loginfo& out) override;

    // IKivoSdkNet
    bool Login(const std::string& logname, const std::string& sid, const std::string& uid, const std::string& cid,
        const std::string& appid) override;
    bool Login(const std::string& logname, const std::string& appid) override;
    bool Login(const st_log& log) override;
    std::string GetCaptchaId(const std::string& logname, int32_t length) override;
    bool SessionLogin() override { return m_session.Login(); }
    std::string GetSessionKey() override;
    bool SessionLogout() override { return m_session.Logout(); }
    bool Logout() override;
    bool SessionQuit() override { return m_session.Quit(); }
    void SetLocationTimeout(int32_t seconds) override { m_server.SetTimeout(0, seconds); }
    void SetLoginTimeout(int32_t seconds) override { m_server.SetTimeout(1, seconds); }
    void SetChannelTimeout(int32_t seconds) override { m_server.SetTimeout(2, seconds); }
    void SetUserDataTimeout(int32_t seconds) override { m_server.SetTimeout(3, seconds); }
    void SetAllTimeouts(int32_t seconds) override;
    void GetOfflineMessage() override { m_session.GetOfflineMessage(); }
    void Ping() override { m_session.Ping(); }
    bool Reserved(int32_t, int32_t, int32_t, int32_t) override { return true; }
    // True when a message was read (its record may be null).
    bool ReadMsgFromServer(st_msg_base& result, int32_t flag) override;
    bool SendMessage(SendSruct& message) override { return m_session.SendMessage(message); }
    bool WriteReply(int32_t cmd, const std::string& id) override { return m_session.WriteReply(cmd, id); }

    // The password the per-user stores were opened with.
    std::string GetUserDbPassword();
    const st_local_info& LocalInfo() const { return m_local; }

private:
    // The incremental update from the stored version.
    bool UpdateRosterFromVersion();
    // A roster header's status mapped (3055 also clears the stored version);
    // on 200 its total and version.
    bool AcceptRosterHeader(const std::string& reply, int64_t& total, std::string& version);
    // The work file below the user's folder; empty without one.
    std::string WorkFilePath();
    // The stored roster version of roster.db; empty when none is stored.
    std::string RosterVersion();
    // The departments' user counts, stored in one transaction.
    void RecountDepts(const std::vector<std::string>& ids);
    // The work file's entries onto a second connection to roster.db in one
    // transaction (emptying the roster first when clear is set), the version
    // stored after, then the recount.
    bool ApplyRosterDownload(std::FILE* file, const std::string& version, bool clear);

    // Authentication of the login input at the login server; fills the root's record.
    bool DoAuthLogin(const st_log& log);
    // One authentication with the given identity; out filled on success.
    bool Authenticate(const std::string& server, const st_local_info& info, const st_log& log, st_loginfo& out,
        std::vector<int32_t>* codes = nullptr);
    // The stored record of a name (the last one for null), its password opened.
    st_loginfo StoredLogin(const std::string* logname);
    // Saves the whole login record with its password sealed.
    void SaveLoginRecord();

    // Without a device name yet, the identity stored for the login name.
    void LoadLocalInfoOf(const std::string& logname);

    template <class Part>
    Part* Cleared(Part* part)
    {
        m_error.ClearError();
        return part;
    }

    // Members in the order they are built; destroyed in reverse.
    st_local_info m_local;
    st_loginfo m_login;
    netkit::Locker m_lock; // guards m_user_password
    std::string m_user_password;
    CxSdkGuid m_guid;
    CxSdkPath m_path { this };
    CxSdkGroup m_group { this };
    CxSdkChatRoom m_chatroom { this };
    CxSdkSession m_session { this, this };
    CxSdkMessage m_message { this };
    CxSdkUpload m_upload { this };
    CxSdkDownload m_download { this };
    CxSdkAvatar m_avatar { this };
    CxSdkMeet m_meet { this };
    CxSdkError m_error;
    CxSdkSqlite m_sqlite;
    CxSdkServer m_server { this };
    CxSdkAccount m_account { this };
    CxSdkQRCode m_qrcode { this };
    CxSdkLive m_live { this };
};

} // namespace KivoSdk

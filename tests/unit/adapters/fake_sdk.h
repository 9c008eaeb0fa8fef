#pragma once
// A scripted collaboration SDK root for the facade's tests: logins answer as
// told, reads block until the test pushes a message or a failure (or the
// channel is closed), and every call is recorded with the name of the
// thread that made it.

#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/send_records.h"

#include "platform/sys/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakesdk {

// A QR part that answers every step with false; the facade only hands it out.
class NoQRCode : public KivoSdk::ISdkQRCode {
public:
    bool CreateQRCode(const KivoSdk::ST_QRC_CREARE&, std::string&) override { return false; }
    bool MergeQRCode(const KivoSdk::ST_QRC_BIND&) override { return false; }
    bool AuthorizeQRCode(const KivoSdk::ST_QRC_AUTHORIZATION&) override { return false; }
    bool QueryQRCodeAuth(const KivoSdk::ST_QRC_QUERY&, KivoSdk::StQRAuthInfo&) override { return false; }
    bool QueryQRCodeInfo(const KivoSdk::ST_QRC_QUERY&, KivoSdk::StQRInfo&) override { return false; }
};

// Bodies and parts that count the live ones, so a test sees each freed once.
inline std::atomic<int> g_liveBodies { 0 };
inline std::atomic<int> g_liveParts { 0 };

class CountedBody : public KivoSdk::IReBase {
public:
    explicit CountedBody(int32_t type, int32_t cmd = 0) : type(type), cmd(cmd) { ++g_liveBodies; }
    ~CountedBody() override { --g_liveBodies; }
    int32_t GetType() const override { return type; }
    int32_t type;
    int32_t cmd;
};

class CountedPart : public KivoSdk::ISubMsg {
public:
    CountedPart() { ++g_liveParts; }
    CountedPart(const CountedPart&) : KivoSdk::ISubMsg() { ++g_liveParts; }
    ~CountedPart() override { --g_liveParts; }
    int32_t GetType() const override { return KivoSdk::NODE_TEXT; }
    std::string GetText() const override { return "part"; }
    std::unique_ptr<KivoSdk::ISubMsg> Clone() const override { return std::make_unique<CountedPart>(*this); }
};

inline KivoSdk::SendSruct MessageWithParts(const std::string& id, int parts)
{
    KivoSdk::SendSruct message;
    message.id = id;
    for (int i = 0; i < parts; ++i)
        message.parts.Append(std::make_unique<CountedPart>());
    return message;
}

struct Call {
    std::string name;
    std::string thread;
    std::string detail;
};

class Recorder {
public:
    void Add(std::string name, std::string detail = {})
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ std::move(name), sys::ThreadName(sys::CurrentThreadId()), std::move(detail) });
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Call> Named(const std::string& name)
    {
        std::vector<Call> out;
        for (auto& call : Calls())
            if (call.name == name)
                out.push_back(call);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// One error record for every thread: the tests read it right after the call
// that set it.
class FakeError : public KivoSdk::ISdkError {
public:
    void SetError(int32_t code, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_code = code;
        m_text = text;
    }
    int32_t GetErrorCode() override
    {
        std::lock_guard lock(m_mutex);
        return m_code;
    }
    std::string GetErrorText() override
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void ClearError() override { SetError(0, {}); }

private:
    std::mutex m_mutex;
    int32_t m_code { 0 };
    std::string m_text;
};

class FakeSession : public KivoSdk::ISdkSession {
public:
    explicit FakeSession(Recorder& calls) : m_calls(calls) {}
    bool WriteProtocol(const KivoSdk::ProtocolHolder*) override { return true; }
    bool WriteReply(int32_t, const std::string&) override { return true; }
    bool Ping() override
    {
        m_calls.Add("Ping");
        return true;
    }
    bool SendMsgStatus(const kivo::message_status_t&, const std::string&) override { return true; }
    bool SendLogout(const kivo::logout_t&, const std::string&) override { return true; }
    bool MultiSend(KivoSdk::MultiSendSruct& message) override
    {
        m_calls.Add("MultiSend", message.id + " parts " + std::to_string(message.parts.size()));
        return true;
    }

private:
    Recorder& m_calls;
};

class FakeSdk : public KivoSdk::IKivoSdk {
public:
    struct Stage {
        bool ok { true };
        int32_t code { 0 };
        std::string text;
    };

    FakeSdk() = default;
    ~FakeSdk() override { calls.Add("destroyed"); }

    // The group part the root hands out; none unless a test gives one.
    KivoSdk::ISdkGroup* group { nullptr };
    // What the logins answer, and the error record they leave.
    Stage accountLogin;
    Stage sessionLogin;
    Recorder calls;
    FakeError error;
    FakeSession session { calls };

    // A read then returns this message.
    void Push(KivoSdk::st_msg_base message)
    {
        std::lock_guard lock(m_readMutex);
        m_reads.push_back(std::move(message));
        m_readCond.notify_all();
    }
    // A read then returns no body and leaves this code.
    void FailRead(int32_t code)
    {
        std::lock_guard lock(m_readMutex);
        m_failCode = code;
        m_readCond.notify_all();
    }
    // Reads that have returned or are blocked.
    int ReadsStarted() { return m_readsStarted.load(); }
    bool ReadBlocked() { return m_readBlocked.load(); }

    // IKivoSdkDbGlobal
    bool SetLocationServer(const std::string& address) override
    {
        calls.Add("SetLocationServer", address);
        return true;
    }
    std::string GetLocationServer() override { return {}; }
    bool SetGlobalValue(const std::string&, const std::string&) override { return true; }
    std::string GetGlobalValue(const std::string&, const std::string& fallback) override { return fallback; }

    // IKivoSdkNet
    bool Login(const std::string& logname, const std::string& sid, const std::string& uid, const std::string& cid,
        const std::string& appid) override
    {
        calls.Add("LoginSid", logname + "|" + sid + "|" + uid + "|" + cid + "|" + appid);
        return Answer(accountLogin);
    }
    bool Login(const std::string& logname, const std::string& appid) override
    {
        calls.Add("LoginStored", logname + "|" + appid);
        return true;
    }
    bool Login(const KivoSdk::st_log& log) override
    {
        calls.Add("LoginAccount", log.logname + "|" + log.passwd);
        return Answer(accountLogin);
    }
    std::string GetCaptchaId(const std::string&, int32_t) override { return {}; }
    bool SessionLogin() override
    {
        calls.Add("SessionLogin");
        return Answer(sessionLogin);
    }
    std::string GetSessionKey() override { return {}; }
    bool SessionLogout() override { return true; }
    bool Logout() override { return true; }
    bool SessionQuit() override
    {
        calls.Add("SessionQuit");
        std::lock_guard lock(m_readMutex);
        m_quit = true;
        m_readCond.notify_all();
        return true;
    }
    void SetLocationTimeout(int32_t) override {}
    void SetLoginTimeout(int32_t) override {}
    void SetChannelTimeout(int32_t) override {}
    void SetUserDataTimeout(int32_t) override {}
    void SetAllTimeouts(int32_t) override {}
    void GetOfflineMessage() override { calls.Add("GetOfflineMessage"); }
    void Ping() override { calls.Add("RootPing"); }
    bool Reserved(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool ReadMsgFromServer(KivoSdk::st_msg_base& result, int32_t flag) override
    {
        calls.Add("Read", std::to_string(flag));
        ++m_readsStarted;
        std::unique_lock lock(m_readMutex);
        m_readBlocked = true;
        m_readCond.wait(lock, [&] { return m_quit || m_failCode || !m_reads.empty(); });
        m_readBlocked = false;
        if (!m_reads.empty()) {
            result = std::move(m_reads.front());
            m_reads.pop_front();
            return true;
        }
        int32_t code = m_quit ? 2013 : *m_failCode;
        m_failCode.reset();
        lock.unlock();
        error.SetError(code, "read failed");
        return false;
    }
    bool SendMessage(KivoSdk::SendSruct& message) override
    {
        calls.Add("SendMessage", message.id + " parts " + std::to_string(message.parts.size()));
        return true;
    }

    // IKivoSdk
    void SetDbLibraryPath(const std::string&) override {}
    bool InitGlobal(const std::string& folder, const std::string& key) override
    {
        calls.Add("InitGlobal", folder + "|" + key);
        return true;
    }
    void UninitGlobal() override {}
    bool InitUser(const std::string& folder, const std::string& key) override
    {
        calls.Add("InitUser", folder + "|" + key);
        return true;
    }
    void UninitUser() override {}
    KivoSdk::st_loginfo GetLastUserDetails() override
    {
        KivoSdk::st_loginfo info;
        info.logname = "last";
        return info;
    }
    KivoSdk::st_loginfo GetLoginInfo() override { return {}; }
    void ResetLoginInfo() override {}
    KivoSdk::st_loginfo GetUserDetails(const std::string& logname) override
    {
        KivoSdk::st_loginfo info;
        info.logname = logname;
        info.uid = "u-" + logname;
        return info;
    }
    bool SetLocalInfo(const KivoSdk::st_local_info& info) override
    {
        calls.Add("SetLocalInfo", info.dev);
        return true;
    }
    bool SetUserValue(const std::string&, const std::string&) override { return true; }
    std::string GetUserValue(const std::string&, const std::string& fallback) override { return fallback; }
    int64_t GetRosterCount() override { return 42; }
    int64_t GetRosterTotal() override { return 7; }
    bool SyncRoster(bool full) override
    {
        calls.Add("SyncRoster", full ? "full" : "update");
        return true;
    }
    bool ToDownloadRoster() override
    {
        calls.Add("ToDownloadRoster");
        return true;
    }
    KivoSdk::StRtUser GetUserInfoFromServer(const KivoSdk::st_iteminfo&) override { return {}; }
    void SetSessionUnread(const std::string&, int32_t) override {}
    void ClearSessionUnread(const std::string&) override {}
    KivoSdk::SessionMap GetSessionList() override { return {}; }
    KivoSdk::st_session_info GetSessionItem(const std::string&) override { return {}; }
    void SetLoginStatus(int32_t, bool) override {}
    bool ClearAllData() override { return true; }
    bool ClearUserData() override { return true; }
    bool ClearGlobalData() override { return true; }
    bool DoLocalInfo(const KivoSdk::st_log&) override { return true; }
    KivoSdk::ISdkGroup* GetSdkGroup() override { return group; }
    KivoSdk::ISdkSession* GetSdkSession() override { return &session; }
    KivoSdk::ISdkMessage* GetSdkMessage() override { return nullptr; }
    KivoSdk::ISdkUpload* GetSdkUpload() override { return nullptr; }
    KivoSdk::ISdkDownload* GetSdkDownload() override { return nullptr; }
    KivoSdk::ISdkAvatar* GetSdkAvatar() override { return nullptr; }
    KivoSdk::ISdkPath* GetSdkPath() override { return nullptr; }
    KivoSdk::ISdkGuid* GetSdkGuid() override { return nullptr; }
    KivoSdk::ISdkError* GetSdkError() override { return &error; }
    KivoSdk::ISdkMeet* GetSdkMeet() override { return nullptr; }
    KivoSdk::ISdkSqlite* GetSdkSqlite() override { return nullptr; }
    KivoSdk::ISdkServer* GetSdkServer() override { return nullptr; }
    KivoSdk::ISdkAccount* GetSdkAccount() override { return nullptr; }
    KivoSdk::ISdkQRCode* GetSdkQRCode() override { return &m_qrcode; }
    KivoSdk::ISdkLive* GetSdkLive() override { return nullptr; }
    KivoSdk::ISdkChatRoom* GetSdkChatRoom() override { return nullptr; }
    bool DoAuth(const KivoSdk::st_local_info&, const KivoSdk::st_log&, KivoSdk::st_loginfo&) override { return true; }

private:
    bool Answer(const Stage& stage)
    {
        error.SetError(stage.code, stage.text);
        return stage.ok;
    }

    NoQRCode m_qrcode;
    std::mutex m_readMutex;
    std::condition_variable m_readCond;
    std::deque<KivoSdk::st_msg_base> m_reads;
    std::optional<int32_t> m_failCode;
    bool m_quit { false };
    std::atomic<int> m_readsStarted { 0 };
    std::atomic<bool> m_readBlocked { false };
};

} // namespace fakesdk

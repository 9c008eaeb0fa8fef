/*
 * Stands in for the collaboration back-end so that a login test can drive the real model and read
 * back what it asked for. The adapter owns a root whose message store, id source and channel are
 * plain members handed out as raw pointers, so those live no longer than the adapter's root.
 * Adapter and cache write lines into one Sequence that belongs to the test, which has to outlive
 * both because they hold it by reference. Login is written down and refused, and posted tasks stay
 * queued until the test calls RunTasks.
 */
#pragma once
// The login tests' collaboration side: a sequence of what happened across
// threads, and a fake adapter with its cache and SDK root (message store,
// id registry, a channel that keeps every frame).

#include "adapters/win_adapter.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "tests/unit/adapters/fake_sdk.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace logintest {

// What happened, in order, across the threads that saw it.
class Sequence {
public:
    // The line is built by the caller and moved in under the lock, so lines from several threads
    // land whole, in the order in which they got the lock.
    void Add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // Leaves the sequence empty, so a second call returns just the lines added since the first.
    std::vector<std::string> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    // Takes every line and keeps what the fake adapter's Login calls said.
    std::vector<std::string> TakeAdapterLogins()
    {
        std::vector<std::string> logins;
        // The prefix "adapter Login " has 14 characters, so "adapter Login a@x|57|||" becomes
        // "a@x|57|||". Lines of other kinds, such as "adapter OpenUser", are dropped and are not
        // put back.
        for (const std::string& line : Take())
            if (line.rfind("adapter Login ", 0) == 0)
                logins.push_back(line.substr(14));
        return logins;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

inline std::string Flag(bool value) { return value ? "1" : "0"; }

// The message store of the root: the system conversation's time and unread count.
class FakeMessages final : public KivoSdk::ISdkMessage {
public:
    bool DeleteMsg(const KivoSdk::st_iteminfo&, const std::string&) override { return false; }
    int64_t SaveHistoryMsgs(const kivo::request_history_down_t&, const KivoSdk::StChatTarget&, int64_t&) override
    {
        return 0;
    }
    bool SetMsgStatus(const KivoSdk::StChatTarget&, const std::string&, int32_t) override { return false; }
    bool SetMsgReadByTime(const KivoSdk::StChatTarget&, int64_t) override { return false; }
    bool SetMsgsRead(const KivoSdk::StChatTarget&, const std::vector<std::string>&) override { return false; }
    bool LocalSetMsgsRead(const KivoSdk::StChatTarget&, const std::vector<std::string>&) override { return false; }
    bool LocalSetMsgStatus(const KivoSdk::StChatTarget&, int64_t) override { return false; }
    bool LocalSetMsgsStatus(const KivoSdk::StChatTarget&, const std::vector<std::string>&, int32_t) override
    {
        return false;
    }
    bool LocalSetOneMsgStatus(const KivoSdk::StChatTarget&, const std::string&, int32_t) override { return false; }
    int32_t GetUnreadCount(const KivoSdk::StChatTarget& target) override
    {
        // A query for any target but the system conversation answers -99, so a wrong target shows
        // up in the result instead of passing as an ordinary zero.
        return IsSystem(target) ? unread : -99;
    }
    int64_t GetHistoryUpdateTime(const KivoSdk::StChatTarget& target) override
    {
        return IsSystem(target) ? historyTime : -99;
    }
    void SetHistoryUpdateTime(const KivoSdk::StChatTarget&, int64_t) override { }
    KivoSdk::st_msg_query SelectHistory(const KivoSdk::StChatTarget&, KivoSdk::StHistoryQuery&) override
    {
        return KivoSdk::st_msg_query();
    }

    static bool IsSystem(const KivoSdk::StChatTarget& t)
    {
        // Id, cid and type all have to match; a right id with another type counts as a different
        // conversation.
        return t.id == "UID_SYSTEM" && t.cid == "CID_SYSTEM" && t.type == 1;
    }
    int32_t unread { 0 };
    int64_t historyTime { 0 };
};

class FakeGuid final : public KivoSdk::ISdkGuid {
public:
    // Counts up before use, so the ids are predictable: GUID1, then GUID2.
    std::string NewGuid() override { return "GUID" + std::to_string(++m_next); }
    bool IsSdkGuid(const std::string&) override { return true; }

private:
    int m_next { 0 };
};

// Keeps the text of every message written to the channel.
class WireSession final : public KivoSdk::ISdkSession {
public:
    bool WriteProtocol(const KivoSdk::ProtocolHolder* holder) override
    {
        // The list and its mutex are both public: a test that reads frames while another thread
        // may still write has to take this same lock.
        std::lock_guard lock(mutex);
        // Copies the text, so a frame stays readable after the holder is gone.
        frames.push_back(*holder->Get()->text());
        return true;
    }
    bool WriteReply(int32_t, const std::string&) override { return true; }
    bool Ping() override { return true; }
    bool SendMsgStatus(const kivo::message_status_t&, const std::string&) override { return true; }
    bool SendLogout(const kivo::logout_t&, const std::string&) override { return true; }
    bool MultiSend(KivoSdk::MultiSendSruct&) override { return true; }

    std::mutex mutex;
    std::vector<std::string> frames;
};

class PostLoginRoot final : public fakesdk::FakeSdk {
public:
    std::string GetCaptchaId(const std::string& logname, int32_t length) override
    {
        // The call is recorded before the outcome is decided. An empty captchaId plays the
        // failure: error 3 is set and the empty id is returned.
        calls.Add("GetCaptchaId", logname + "|" + std::to_string(length));
        if (captchaId.empty())
            error.SetError(3, "no captcha");
        return captchaId;
    }
    KivoSdk::st_loginfo GetLoginInfo() override { return loginInfo; }
    KivoSdk::ISdkMessage* GetSdkMessage() override { return &messages; }
    KivoSdk::ISdkGuid* GetSdkGuid() override { return &guid; }
    KivoSdk::ISdkSession* GetSdkSession() override { return &wire; }

    std::string captchaId;
    KivoSdk::st_loginfo loginInfo;
    FakeMessages messages;
    FakeGuid guid;
    WireSession wire;
};

class FakeCache final : public WSdk::ISdkCache {
public:
    explicit FakeCache(Sequence& log) : m_log(log) {}
    bool OpenGlobal(const std::string&) override { return true; }
    bool OpenUser(const std::string& folder) override
    {
        m_log.Add("adapter OpenUser " + folder);
        return true;
    }
    bool SetClientInfo(const KivoSdk::st_local_info&) override { return true; }
    bool SetLocationServer(const std::string&) override { return true; }

private:
    Sequence& m_log;
};

// The adapter: logins, stops and the go-ahead of the second login stage go
// to the shared sequence; writer tasks wait until the test runs them.
class FakeAdapter final : public WSdk::IWinAdapter {
public:
    // The cache gets the same sequence, so an OpenUser line and a Login line can be compared by
    // order.
    explicit FakeAdapter(Sequence& log) : m_log(log), m_cache(log) {}

    WSdk::ISdkNet* GetNet() override { return nullptr; }
    WSdk::ISdkCache* GetCache() override { return &m_cache; }
    KivoSdk::ISdkQRCode* GetQRCode() override { return nullptr; }
    WSdk::IWSdkRoster* GetRoster() override { return nullptr; }
    WSdk::IWSdkGroup* GetGroup() override { return nullptr; }
    bool IsReaderRunning() override { return readerRunning.load(); }
    bool Login(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
        const std::string& cid) override
    {
        // The fields are logname, captcha answer, sid, uid and cid, split by "|". An account login
        // without a session therefore ends in three bars, as in "a@x|-1|||".
        m_log.Add("adapter Login " + info.logname + "|" + std::to_string(info.captcha()) + "|" + sid + "|" + uid + "|"
            + cid);
        // Refused after being recorded; a test that needs a login result calls the window's
        // handler itself.
        return false;
    }
    void Logout() override { m_log.Add("adapter Logout"); }
    bool MultiSend(KivoSdk::MultiSendSruct) override { return false; }
    bool Send(KivoSdk::SendSruct) override { return false; }
    bool PostTask(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        return true;
    }
    // A test may drop the root: the error code is then -1, and the error object and the SDK are
    // null.
    int GetErrorCode() override { return root ? root->error.GetErrorCode() : -1; }
    KivoSdk::ISdkError* GetError() override { return root ? &root->error : nullptr; }
    KivoSdk::IKivoSdk* GetSdk() override { return root.get(); }
    void SetLoginContinue(bool allowed) override { m_log.Add("adapter continue " + Flag(allowed)); }

    // Runs the queued writer tasks here; returns how many ran.
    size_t RunTasks()
    {
        std::vector<std::function<void()>> tasks;
        {
            // The queue is swapped out under the lock and run after it is released. A task may
            // thus call PostTask without deadlock; what it posts waits for the next RunTasks and
            // is not in this count.
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
        return tasks.size();
    }

    // Public so that a test can set the root's answers, such as loginInfo, before the model sees
    // the adapter.
    std::unique_ptr<PostLoginRoot> root { std::make_unique<PostLoginRoot>() };
    std::atomic<bool> readerRunning { false };

private:
    Sequence& m_log;
    FakeCache m_cache;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
};

} // namespace logintest

#pragma once
// The broker peer (tests/peers/broker_peer.js) for the SDK's channel tests:
// Channel gives a root object signed in with a broker address, the broker's
// control paths and its record of every frame we wrote; Sending adds a
// logged-in channel and the frames sent after the login.

#include "../../platform/netkit/peer_support.h"
#include "../store_fixture.h"

#include "kivo/message.h"
#include "kivo/reader.h"
#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sdktest {

using namespace KivoSdk;

struct Connection {
    bool upgraded { false };
    std::vector<std::string> texts; // text frames as the broker's parser unmasked them
    std::vector<std::string> messages; // as "ws" read them
    std::vector<std::string> checks;   // the broker's verdict on each message's body; empty for none
    bool allMaskedFinal { true };
};

inline std::string Quoted(std::string_view text)
{
    std::string out;
    netkit::AppendJsonString(out, text);
    return out;
}

// How long the broker's record may take to show what we wrote, and how often
// it is asked.
constexpr std::chrono::milliseconds kRecordDeadline { 60000 };
constexpr std::chrono::milliseconds kRecordPoll { 50 };

class Channel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("broker_peer.js", { certs.serverCert, certs.serverKey, "600" });
        s_control = new netkit::HttpRequestManager;
        netkit::TlsConfig tls;
        tls.AddCaFile(certs.caCert);
        s_control->SetTls(tls);
        // Generous: a loaded machine makes the scripted broker slow to answer.
        s_control->Init(s_peer->Addr(), "", 1, 30, 30);
    }
    static void TearDownTestSuite()
    {
        delete s_control;
        delete s_peer;
    }
    void SetUp() override
    {
        ASSERT_GT(s_peer->Port(), 0);
        m_previousCa = netkit::DefaultCaFile();
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
        Record();
        sdk = MakeRoot("SID-1", s_peer->Addr());
    }
    void TearDown() override
    {
        sdk.reset();
        netkit::SetDefaultCaFile(m_previousCa);
    }

    std::unique_ptr<IKivoSdk> MakeRoot(const std::string& sid, const std::string& broker, bool openStores = true)
    {
        auto root = kivo_create_sdk();
        EXPECT_TRUE(root->InitGlobal(dir.Folder(), "pw"));
        std::string list = R"({"serverAddress":[{"type":1,"addr":"127.0.0.1:1"})";
        if (!broker.empty())
            list += R"(,{"type":2,"addr":")" + broker + "\"}";
        root->GetSdkServer()->UpdateServers("alice", list + "]}");
        root->Login("alice", sid, "u1", "c1", "");
        if (openStores) {
            EXPECT_TRUE(root->InitUser(dir.Folder() + "u/", "pw"));
        }
        // The channel's connect, handshake and login; a test of its time-out sets its own.
        root->SetChannelTimeout(30);
        return root;
    }
    static CxSdkSession& Session(IKivoSdk* root) { return *static_cast<CxSdkSession*>(root->GetSdkSession()); }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }

    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = s_control->Peek();
        netkit::HttpLease c = pool->Lease();
        c.Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        return reply;
    }
    static void Queue(const std::string& script) { ASSERT_EQ(Control("POST", "/_script", script).status, 204); }
    static std::vector<Connection> Record()
    {
        std::vector<Connection> out;
        netkit::JsonDocument doc(Control("GET", "/_record", "").body);
        if (doc.Empty())
            return out;
        for (const auto& c : doc.Root()->Find("connections")->Members()) {
            Connection r;
            r.upgraded = c.value->Find("request")->Find("url") != nullptr;
            for (const auto& f : c.value->Find("frames")->Members()) {
                if (!f.value->Find("masked")->BoolValue() || !f.value->Find("fin")->BoolValue())
                    r.allMaskedFinal = false;
                if (f.value->Find("op")->IntValue() == 1)
                    r.texts.push_back(f.value->Find("text") ? f.value->Find("text")->Text() : "");
            }
            for (const auto& m : c.value->Find("messages")->Members()) {
                r.messages.push_back(m.value->Find("text")->Text());
                const netkit::JsonNode* check = m.value->Find("check");
                r.checks.push_back(check ? check->Text() : "");
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    static inline nettest::NodePeer* s_peer = nullptr;
    static inline netkit::HttpRequestManager* s_control = nullptr;
    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
    std::string m_previousCa;
};

class Sending : public Channel {
protected:
    void SetUp() override
    {
        Channel::SetUp();
        Queue("{}");
        ASSERT_TRUE(sdk->SessionLogin());
    }
    std::string Msg(const std::string& sql) { return storetest::Sqlite3(dir.File("u/msg.db"), sql); }
    // Every text frame after the login, once n of them arrived; checks
    // receives the broker's verdict on each.
    std::vector<std::string> Sent(size_t n, std::vector<std::string>* checks = nullptr)
    {
        auto count = [] {
            netkit::JsonDocument doc(Control("GET", "/_record?keep", "").body);
            netkit::JsonNode* c = doc.Empty() ? nullptr : doc.Root()->Find("connections");
            return c && !c->Members().empty() ? c->Members().back().value->Find("messages")->Members().size() : 0;
        };
        testsupport::WaitUntil([&] { return count() >= n + 1; }, kRecordDeadline, kRecordPoll);
        auto record = Record();
        if (record.empty())
            return {};
        auto texts = record.back().messages;
        texts.erase(texts.begin());
        if (checks)
            checks->assign(record.back().checks.begin() + 1, record.back().checks.end());
        return texts;
    }
    SendSruct Message(const std::string& to, int32_t type = 1)
    {
        SendSruct m;
        m.id = sdk->GetSdkGuid()->NewGuid();
        m.time = 1000;
        m.peer_uid = to, m.peer_cid = "c2", m.peer_name = "Bo";
        m.type = type;
        return m;
    }
    // Pushes a reply and reads it back from the channel.
    void Reply(int cmd, const std::string& id, const char* ts)
    {
        std::string text = "cmd:" + std::to_string(cmd) + "\r\nid:" + id + "\r\n" + (ts ? std::string("ts:") + ts + "\r\n" : "")
            + "\r\n{\"status\":200,\"info\":\"ok\"}";
        ASSERT_EQ(Control("POST", "/_push", "{\"frames\":[{\"op\":1,\"text\":" + Quoted(text) + "}]}").status, 204);
        kivo::ws_reader in(*Session(sdk.get()).GetStream());
        kivo::message msg;
        ASSERT_TRUE(in.read_message(msg));
        EXPECT_TRUE(Session(sdk.get()).OnSendReply(msg));
    }
    static std::string BodyOf(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }
};

} // namespace sdktest

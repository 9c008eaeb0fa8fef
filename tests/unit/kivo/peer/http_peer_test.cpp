// The collaboration service's HTTP clients against a scripted peer
// (tests/peers/collab_peer.js): HTTPS for the commands, posts and avatars,
// plain HTTP for the file server. The peer records every request; bodies are
// read back by Python's json.

#include "../log_capture.h"
#include "../../platform/netkit/peer_support.h"

#include "kivo/file_client.h"
#include "kivo/http_commands.h"
#include "kivo/http_post_client.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct Recorded {
    std::string listener, method, url, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(std::string_view name) const
    {
        for (const auto& [n, v] : headers)
            if (netkit::EqualsIgnoreCase(n, name))
                return v;
        return "<none>";
    }
    bool HasHeader(std::string_view name) const { return Header(name) != "<none>"; }
};

// The keys of each JSON object text in order, as Python's json reads them, one
// line per text (one Python run for all: it starts slowly under load).
std::vector<std::string> PythonKeys(const std::vector<std::string>& texts)
{
    auto path = std::filesystem::temp_directory_path() / ("kivo_body_" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream file(path, std::ios::binary);
        for (const auto& text : texts)
            file << text << "\n";
    }
    std::string command = "python3 -c \"import json,sys\nfor l in open(sys.argv[1]): print(','.join(json.loads(l)))\" '"
        + path.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

class CollabPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("collab_peer.js", { certs.serverCert, certs.serverKey });
        netkit::HttpReply ports = Control("GET", "/_ports", "");
        netkit::JsonDocument doc(ports.body);
        if (!doc.Empty())
            s_httpPort = static_cast<int>(doc.Root()->Find("http")->IntValue());
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GT(s_peer->Port(), 0);
        ASSERT_GT(s_httpPort, 0);
        Requests(); // start the record over
        m_previousCa = netkit::DefaultCaFile();
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    }
    void TearDown() override { netkit::SetDefaultCaFile(m_previousCa); }

    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        // One kept-alive connection: a TLS handshake costs much under the sanitizers.
        static netkit::HttpRequestManager* m = [] {
            auto* made = new netkit::HttpRequestManager;
            netkit::TlsConfig tls;
            tls.AddCaFile(nettest::TestCerts::Get().caCert);
            made->SetTls(tls);
            made->Init(s_peer->Addr(), "", 1, 5, 10);
            return made;
        }();
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = m->Peek();
        netkit::HttpConnection* c = pool->Peek();
        auto failure = c->Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        pool->Put(c, failure == netkit::HttpFailure::None);
        return reply;
    }
    // Queues the reply to the next request (collab_peer.js's /_script).
    static void Script(const std::string& reply) { Control("POST", "/_script", reply); }
    static std::string Reply(int status, const std::string& body, const std::string& more = "")
    {
        std::string text;
        netkit::AppendJsonString(text, body);
        return "{\"status\":" + std::to_string(status) + ",\"body\":" + text + (more.empty() ? "" : "," + more) + "}";
    }

    static std::vector<Recorded> Requests()
    {
        std::vector<Recorded> out;
        netkit::JsonDocument doc(Control("GET", "/_requests", "").body);
        if (doc.Empty())
            return out;
        for (const auto& m : doc.Root()->Members()) {
            Recorded r { m.value->Find("listener")->Text(), m.value->Find("method")->Text(),
                m.value->Find("url")->Text(), m.value->Find("body")->Text(), {} };
            const auto& h = m.value->Find("headers")->Members();
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                r.headers.emplace_back(h[i].value->Text(), h[i + 1].value->Text());
            out.push_back(std::move(r));
        }
        return out;
    }
    static Recorded Only()
    {
        auto all = Requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Recorded {} : all.front();
    }

    std::unique_ptr<netkit::HttpRequestManager> Manager(const std::string& addr)
    {
        auto m = std::make_unique<netkit::HttpRequestManager>();
        m->SetTls(netkit::TlsConfig {});
        m->Init(addr, "", 4, 5, 10);
        return m;
    }
    std::string FileAddr() const { return "127.0.0.1:" + std::to_string(s_httpPort); }

    static inline nettest::NodePeer* s_peer = nullptr;
    static inline int s_httpPort = 0;
    std::string m_previousCa;
};

} // namespace

TEST_F(CollabPeer, CommandBodiesGoOutWithTheirMembersInOrder)
{
    auto m = Manager(s_peer->Addr());
    using namespace kivo;
    std::string reply;
    struct Row {
        std::function<void()> call;
        const char* url;
        const char* keys;
    };
    const char* common = "tag,sid,updatetime,cmd,obj,ver,dev,devt,os,cache";
    std::vector<Row> rows = {
        { [&] {
             location::location_lookup l(*m);
             l.set_tag("t").set_ver(nullptr);
             l.lookup("alice", reply);
         },
            "/login/location?cmd=lookup", "tag,cmd,ver,dev,devt,os,app_id,name" },
        { [&] { ulogin::ulogin_auth(*m).auth("alice", "pw", reply); }, "/login/ulogin?cmd=auth",
            "tag,cmd,ver,dev,devt,os,app_id,captcha,name,passwd" },
        { [&] {
             ulogin::ulogin_auth a(*m);
             a.set_cmd("captcha");
             a.send_name("alice", reply);
         },
            "/login/ulogin?cmd=captcha", "cmd,name" },
        { [&] {
             userdata::userdata_update u(*m);
             u.set_sid("s1");
             u.update_orgcontacts("c", "v", 1, 2, true, reply);
         },
            "/resource/userdata?cmd=update&obj=orgcontacts", "+cid,version,offset,count,header" },
        { [&] { userdata::userdata_download(*m).download_orgcontacts("c", "", 0, 9, false, reply); },
            "/resource/userdata?cmd=download&obj=orgcontacts", "+cid,rangefrom,rangeto,header" },
        { [&] { userdata::userdata_download(*m).download_orgcontacts_all("c", true, reply); },
            "/resource/userdata?cmd=download&obj=orgcontacts", "+cid,rangefrom,rangeto,header" },
        { [&] { userdata::userdata_get(*m).get_fixedgroups("c", nullptr, reply); },
            "/resource/userdata?cmd=get&obj=fixedgroups", "+cid" },
        { [&] { userdata::userdata_get(*m).get_fixedgroups_user("c", "g", "u", "uc", reply); },
            "/resource/userdata?cmd=get&obj=fixedgroups_user", "+cid,gid,uid,ucid" },
        { [&] { userdata::userdata_get(*m).get_user(nullptr, "u", reply); }, "/resource/userdata?cmd=get&obj=user",
            "+uid" },
        { [&] { userdata::userdata_get(*m).get_user_fixedgroups("c", "u", "g", "gc", reply); },
            "/resource/userdata?cmd=get&obj=user_fixedgroups", "+cid,uid,gid,gcid" },
    };
    std::vector<std::string> bodies, expected;
    for (const Row& row : rows) {
        row.call();
        Recorded r = Only();
        SCOPED_TRACE(row.url);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.url, row.url);
        std::string keys = row.keys[0] == '+' ? std::string(common) + "," + (row.keys + 1) : row.keys;
        bodies.push_back(r.body);
        expected.push_back(keys);
        EXPECT_EQ(r.Header("Host"), s_peer->Addr());
        EXPECT_EQ(r.Header("Content-Type"), "text/plain");
        EXPECT_EQ(r.Header("Accept-Encoding"), "gzip");
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_TRUE(netkit::EqualsIgnoreCase(r.Header("Connection"), "keep-alive"));
    }
    EXPECT_EQ(PythonKeys(bodies), expected);
}

TEST_F(CollabPeer, CommandValuesAndCaptchaQuery)
{
    auto m = Manager(s_peer->Addr());
    std::string reply;
    kivo::ulogin::ulogin_auth a(*m);
    a.set_captcha(7).set_captchas(0);
    a.auth("al ice", "p\"w", reply);
    Recorded r = Only();
    EXPECT_EQ(r.url, "/login/ulogin?cmd=auth&captchas=0");
    netkit::JsonDocument body(r.body);
    EXPECT_EQ(body.Root()->Find("captcha")->IntValue(), 7);
    EXPECT_EQ(body.Root()->Find("passwd")->Text(), "p\"w");
    EXPECT_EQ(body.Root()->Find("dev")->Text(), "");

    kivo::userdata::userdata_get g(*m);
    g.set_sid("sess").set_updatetime(1234567890123);
    g.get_user("c1", "u1", reply);
    netkit::JsonDocument ud(Only().body);
    EXPECT_EQ(ud.Root()->Find("sid")->Text(), "sess");
    EXPECT_EQ(ud.Root()->Find("updatetime")->IntValue(), 1234567890123);
    EXPECT_TRUE(ud.Root()->Find("cache")->BoolValue());
    EXPECT_EQ(ud.Root()->At(10)->Text(), "u1"); // "uid" before "cid"
    EXPECT_EQ(ud.Root()->At(11)->Text(), "c1");
}

TEST_F(CollabPeer, LocationStatusRuleHandsTheReplyBackEveryTime)
{
    auto m = Manager(s_peer->Addr());
    struct Row {
        const char* body;
        bool result;
    } rows[] = {
        { R"({"status":"200","info":"ok"})", true },
        { R"({"status":200,"info":"ok"})", true },
        { R"({"STATUS":200})", true },
        { R"({"status":2000})", false },
        { R"({"info":"no status"})", false },
        { R"({"status":null})", false },
        { R"({"data":{"status":500},"status":200})", false },
    };
    for (const Row& row : rows) {
        Script(Reply(200, row.body));
        std::string reply = "stale";
        EXPECT_EQ(kivo::location::location_lookup(*m).lookup("a", reply), row.result) << row.body;
        EXPECT_EQ(reply, netkit::JsonDocument(row.body).ToString());
    }
}

TEST_F(CollabPeer, CommandTransportFailures)
{
    auto m = Manager(s_peer->Addr());
    std::string reply;
    // Not JSON: false, and the reply text is empty.
    Script(Reply(200, "status=200"));
    EXPECT_FALSE(kivo::ulogin::ulogin_auth(*m).auth("a", "b", reply));
    EXPECT_EQ(reply, "");
    // User data hands any body back.
    Script(Reply(200, R"({"status":500,"info":"x"})"));
    EXPECT_TRUE(kivo::userdata::userdata_get(*m).get_user("c", "u", reply));
    EXPECT_EQ(reply, R"({"status":500,"info":"x"})");
    // A gzip reply is inflated.
    Script(Reply(200, R"({"status":"200","z":1})", "\"gzip\":true"));
    EXPECT_TRUE(kivo::location::location_lookup(*m).lookup("a", reply));
    EXPECT_EQ(reply, R"({"status":"200","z":1})");
    // A cut reply: false, the user-data text unchanged, the connection closed.
    Requests();
    size_t idleBefore = m->Peek()->IdleCount();
    EXPECT_GE(idleBefore, 1u);
    Script(Reply(200, R"({"status":200)", "\"cut\":true"));
    reply = "kept";
    EXPECT_FALSE(kivo::userdata::userdata_get(*m).get_user("c", "u", reply));
    EXPECT_EQ(reply, "kept");
    EXPECT_EQ(m->Peek()->IdleCount(), idleBefore - 1);
    Script(Reply(200, "", "\"drop\":true"));
    EXPECT_FALSE(kivo::location::location_lookup(*m).lookup("a", reply));
    EXPECT_EQ(reply, "");

    auto closed = Manager("localhost:" + std::to_string(nettest::ClosedPort()));
    EXPECT_FALSE(kivo::location::location_lookup(*closed).lookup("a", reply));
    EXPECT_EQ(closed->Peek()->IdleCount(), 0u);
    netkit::HttpRequestManager none;
    EXPECT_FALSE(kivo::userdata::userdata_get(none).get_user("c", "u", reply));
}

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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// One request as the peer recorded it. Headers stay a list of pairs and not a map, so repeated
// names and their order survive.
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
    // The process id in the name keeps test processes that run side by side from overwriting one
    // another's file.
    auto path = std::filesystem::temp_directory_path() / ("kivo_body_" + std::to_string(::getpid()) + ".json");
    {
        // The inner scope closes the stream, so the texts are flushed to disk before Python opens
        // the file.
        std::ofstream file(path, std::ios::binary);
        // A text must hold no raw newline, because the Python loop parses one JSON document per
        // line.
        for (const auto& text : texts)
            file << text << "\n";
    }
    // Joining a parsed object walks its keys in document order, so {"b":1,"a":2} prints "b,a".
    // With 2>&1 a Python error lands in the result too, where the caller's comparison shows it.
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
    // Cuts at newlines and leaves out any tail without one: "a,b\nc\n" gives {"a,b", "c"}.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

// Fixture that shares one peer process across the suite. The tests stay independent because SetUp
// empties the peer's record and installs the test CA as the default, and TearDown puts the former
// CA back.
class CollabPeer : public ::testing::Test {
protected:
    // The peer must be running before Control is first called. The plain HTTP port is asked for
    // over HTTPS; if that reply does not parse, s_httpPort stays 0 and SetUp stops the tests.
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
        // A fatal failure here skips the test body, so no test runs against a peer that did not
        // start.
        ASSERT_GT(s_peer->Port(), 0);
        ASSERT_GT(s_httpPort, 0);
        Requests(); // start the record over
        // Saved before the next line replaces it, since TearDown has nothing else to restore from.
        m_previousCa = netkit::DefaultCaFile();
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    }
    void TearDown() override { netkit::SetDefaultCaFile(m_previousCa); }

    // Sends a control request to the peer through a manager of its own, apart from the clients
    // under test, so that their pools' idle counts are not disturbed.
    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        // One kept-alive connection: a TLS handshake costs much under the sanitizers.
        static netkit::HttpRequestManager* m = [] {
            // Made on the first call, when s_peer is already set, and kept until the process ends.
            auto* made = new netkit::HttpRequestManager;
            netkit::TlsConfig tls;
            // The CA is named here instead of relying on the default, so that Requests() still
            // works while a test has switched the default to the other CA.
            tls.AddCaFile(nettest::TestCerts::Get().caCert);
            made->SetTls(tls);
            made->Init(s_peer->Addr(), "", 1, 5, 10);
            return made;
        }();
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = m->Peek();
        netkit::HttpLease c = pool->Lease();
        c.Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        return reply;
    }
    // Queues the reply to the next request (collab_peer.js's /_script).
    static void Script(const std::string& reply) { Control("POST", "/_script", reply); }
    // Builds the JSON for Script. The body is escaped as a JSON string, while more is pasted in
    // raw and must be valid members without a leading comma: Reply(200, "ab", "\"cut\":true")
    // gives {"status":200,"body":"ab","cut":true}.
    static std::string Reply(int status, const std::string& body, const std::string& more = "")
    {
        std::string text;
        netkit::AppendJsonString(text, body);
        return "{\"status\":" + std::to_string(status) + ",\"body\":" + text + (more.empty() ? "" : "," + more) + "}";
    }

    // Fetches the record and thereby empties it: a second call returns just what arrived in
    // between. Tests also call it for that effect alone. A reply that does not parse gives an
    // empty list.
    static std::vector<Recorded> Requests()
    {
        std::vector<Recorded> out;
        netkit::JsonDocument doc(Control("GET", "/_requests", "").body);
        if (doc.Empty())
            return out;
        for (const auto& m : doc.Root()->Members()) {
            Recorded r { m.value->Find("listener")->Text(), m.value->Find("method")->Text(),
                m.value->Find("url")->Text(), m.value->Find("body")->Text(), {} };
            // The peer lists headers flat, as name, value, name, value, so four entries make the
            // pairs (0,1) and (2,3).
            const auto& h = m.value->Find("headers")->Members();
            // Testing i + 1 keeps the value's index in range, even for a list of odd length.
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                r.headers.emplace_back(h[i].value->Text(), h[i + 1].value->Text());
            out.push_back(std::move(r));
        }
        return out;
    }
    // Expects exactly one request since the record was last read, and consumes it. With none it
    // returns an empty Recorded, so the caller's checks fail normally instead of reading a missing
    // element.
    static Recorded Only()
    {
        auto all = Requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Recorded {} : all.front();
    }

    // Gives a client its own fresh pool. The TLS config names no CA, so trust comes from the
    // default CA file that SetUp installed.
    std::unique_ptr<netkit::HttpRequestManager> Manager(const std::string& addr)
    {
        auto m = std::make_unique<netkit::HttpRequestManager>();
        m->SetTls(netkit::TlsConfig {});
        m->Init(addr, "", 4, 5, 10);
        return m;
    }
    // The file server on TLS with the test CA; PlainFileAddr is its plain listener.
    std::string FileAddr() const { return s_peer->Addr(); }
    std::string PlainFileAddr() const { return "127.0.0.1:" + std::to_string(s_httpPort); }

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
    // One command with the URL and body keys it must produce. A leading '+' in keys stands for the
    // ten members in common, which the user-data commands send first.
    struct Row {
        std::function<void()> call;
        const char* url;
        const char* keys;
    };
    const char* common = "tag,sid,updatetime,cmd,obj,ver,dev,devt,os,cache";
    // Null arguments differ by member: a null ver still sends "ver", whereas get_user with a null
    // first argument leaves "cid" out of the body.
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
             // Sending just the name uses a much smaller body: none of the tag, version or device
             // members that auth sends.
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
    // The commands' results are ignored here, as just the outgoing request matters.
    for (const Row& row : rows) {
        row.call();
        // Reading the record after every call also clears it, so the next row again finds a single
        // request.
        Recorded r = Only();
        SCOPED_TRACE(row.url);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.url, row.url);
        // Expands the shorthand: "+uid" becomes the ten common keys followed by ",uid", eleven in
        // total.
        std::string keys = row.keys[0] == '+' ? std::string(common) + "," + (row.keys + 1) : row.keys;
        // Bodies are collected and compared after the loop, so that Python starts once and not
        // once per row. The index of a differing element tells which row failed.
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
    // The two setters go to different places: captcha becomes a body member, captchas a query
    // parameter. The 0 shows that a zero which was set is still sent.
    a.set_captcha(7).set_captchas(0);
    // The quote in the password checks that values are escaped: it must come back from the parsed
    // body unchanged.
    a.auth("al ice", "p\"w", reply);
    Recorded r = Only();
    EXPECT_EQ(r.url, "/login/ulogin?cmd=auth&captchas=0");
    netkit::JsonDocument body(r.body);
    EXPECT_EQ(body.Root()->Find("captcha")->IntValue(), 7);
    EXPECT_EQ(body.Root()->Find("passwd")->Text(), "p\"w");
    // A member that was not set is still present, as an empty string.
    EXPECT_EQ(body.Root()->Find("dev")->Text(), "");

    kivo::userdata::userdata_get g(*m);
    // The time does not fit in 32 bits, so a narrowing anywhere on the way would show in the
    // comparison below.
    g.set_sid("sess").set_updatetime(1234567890123);
    g.get_user("c1", "u1", reply);
    netkit::JsonDocument ud(Only().body);
    EXPECT_EQ(ud.Root()->Find("sid")->Text(), "sess");
    EXPECT_EQ(ud.Root()->Find("updatetime")->IntValue(), 1234567890123);
    EXPECT_TRUE(ud.Root()->Find("cache")->BoolValue());
    // The ten common members take indexes 0 to 9, so the command's own begin at 10.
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
        // A preset text shows that the reply is replaced even when lookup returns false.
        std::string reply = "stale";
        EXPECT_EQ(kivo::location::location_lookup(*m).lookup("a", reply), row.result) << row.body;
        // The expected text is the parsed document written out again, because the client hands
        // back its JSON rendered from the parse, not necessarily the raw bytes.
        EXPECT_EQ(reply, netkit::JsonDocument(row.body).ToString());
    }
}

// A login reply that trickles in (2.5 bytes a second, never below the stall
// rule's 1 byte a second) ends at the call's deadline, the pool's read time-out,
// as any reply that failed; the same reply at speed reads as before.
TEST_F(CollabPeer, ATricklingReplyEndsAtTheCallsDeadline)
{
    // Built by hand because Manager sets a read time-out of 10 seconds, and this test needs the
    // shorter 3, the last argument of Init.
    auto m = std::make_unique<netkit::HttpRequestManager>();
    m->SetTls(netkit::TlsConfig {});
    m->Init(s_peer->Addr(), "", 1, 5, 3);
    ASSERT_EQ(m->Peek()->CallDeadlineMs(), 3000);
    // The padding brings the body to 256 bytes. At 2.5 bytes a second it would need about 102
    // seconds, far past the 3 second deadline; at 5000 it takes about a twentieth of a second.
    const std::string body = R"({"status":200,"sid":"S1","uid":"u1","cid":"c1","pad":")" + std::string(200, 'x') + "\"}";
    struct Row {
        const char* what;
        double bytesPerSecond;
        bool ok;
    } rows[] = {
        { "2.5 bytes a second", 2.5, false },
        { "at speed", 5000, true },
    };
    for (const Row& row : rows) {
        Script(Reply(200, body, "\"trickle\":" + std::to_string(row.bytesPerSecond)));
        std::string reply;
        // A steady clock, so that a change of the system time cannot distort the measured span.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kivo::ulogin::ulogin_auth(*m).auth("alice", "pw", reply), row.ok) << row.what;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (row.ok) {
            EXPECT_EQ(reply, netkit::JsonDocument(body).ToString()) << row.what;
        } else {
            // The part that did arrive is not handed out.
            EXPECT_EQ(reply, "") << row.what;
            // The lower bound allows a little timer slack below 3 seconds. The upper one leaves
            // room for a loaded machine, yet lies well under the 102 seconds the full body would
            // take.
            EXPECT_GE(seconds, 2.9) << row.what;
            EXPECT_LT(seconds, 20.0) << row.what << ": the deadline, not the stall rule";
        }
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
    // Unlike the login and location calls, this one does not judge the status inside the JSON: 500
    // still returns true.
    EXPECT_TRUE(kivo::userdata::userdata_get(*m).get_user("c", "u", reply));
    EXPECT_EQ(reply, R"({"status":500,"info":"x"})");
    // A gzip reply is inflated.
    Script(Reply(200, R"({"status":"200","z":1})", "\"gzip\":true"));
    EXPECT_TRUE(kivo::location::location_lookup(*m).lookup("a", reply));
    EXPECT_EQ(reply, R"({"status":"200","z":1})");
    // A cut reply: false, the user-data text unchanged, the connection closed.
    Requests();
    // Counts the connections that the earlier calls left in this manager's pool. The control
    // requests use another pool and do not change the number.
    size_t idleBefore = m->Peek()->IdleCount();
    // Guards the subtraction below: the count is unsigned, and 0 - 1 would wrap to a huge value.
    EXPECT_GE(idleBefore, 1u);
    Script(Reply(200, R"({"status":200)", "\"cut\":true"));
    reply = "kept";
    EXPECT_FALSE(kivo::userdata::userdata_get(*m).get_user("c", "u", reply));
    EXPECT_EQ(reply, "kept");
    // The cut connection was taken from the idle ones and must not go back, since its stream ended
    // in the middle of a reply; hence one fewer.
    EXPECT_EQ(m->Peek()->IdleCount(), idleBefore - 1);
    Script(Reply(200, "", "\"drop\":true"));
    EXPECT_FALSE(kivo::location::location_lookup(*m).lookup("a", reply));
    // Here the reply is emptied on a transport failure, whereas the user-data call above left
    // "kept" in place.
    EXPECT_EQ(reply, "");

    auto closed = Manager("localhost:" + std::to_string(nettest::ClosedPort()));
    EXPECT_FALSE(kivo::location::location_lookup(*closed).lookup("a", reply));
    EXPECT_EQ(closed->Peek()->IdleCount(), 0u);
    // This manager had no Init call, so it has no address; the call must return false rather than
    // crash.
    netkit::HttpRequestManager none;
    EXPECT_FALSE(kivo::userdata::userdata_get(none).get_user("c", "u", reply));
}

TEST_F(CollabPeer, RequestPostSendsPairsAsHeaderOrQueryAndChecksTheServer)
{
    kivo_test::LogCapture log;
    std::string reply = "x";
    // Without a server the call gives -1 and sends nothing, which the empty record confirms.
    http_request empty;
    EXPECT_EQ(empty.request_post("{}", reply, true), -1);
    EXPECT_TRUE(Requests().empty());

    http_request post;
    post.set_server(s_peer->Addr());
    post.set_url("/qr/login");
    post.add_header("Content-Type", "application/json");
    post.add_header("token", "x");
    // Setting a name again replaces its value, so only "y z" arrives. With true as the last
    // argument, pairs other than Content-Type travel in the query, escaped as token=y%20z, and the
    // pair with an empty value is left out.
    post.add_header("token", "y z");
    post.add_header("empty", "");
    Script(Reply(404, "not here"));
    // The return value is the HTTP status whatever it is, and the body is handed over for an error
    // status too; -1 is kept for requests that got no reply.
    EXPECT_EQ(post.request_post("{\"a\":1}", reply, true), 404);
    EXPECT_EQ(reply, "not here");
    Recorded r = Only();
    EXPECT_EQ(r.url, "/qr/login?token=y%20z");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, "{\"a\":1}");
    EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
    EXPECT_FALSE(r.HasHeader("token"));

    // The certificate names localhost only; the other CA signed nothing here.
    http_request byAddress;
    byAddress.set_server("127.0.0.1:" + std::to_string(s_peer->Port()));
    EXPECT_EQ(byAddress.request_post("{}", reply, true), -1);
    // The same object succeeded a moment ago and must now fail, so a change of the default CA has
    // to reach an existing client.
    netkit::SetDefaultCaFile(nettest::TestCerts::Get().otherCaCert);
    EXPECT_EQ(post.request_post("{}", reply, true), -1);
    // Both attempts failed during the TLS handshake, before any request was written, so the peer
    // recorded none.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CollabPeer, AvatarsGoOutWithSidUidCidAndCloseAndNeverLogTheSid)
{
    // Capturing starts before the session id is handed over, so that the check at the end covers
    // every call that knows it.
    kivo_test::LogCapture log;
    kivo::avatar::avatar_client avatars;
    avatars.set(s_peer->Addr(), "secret-sid");
    // Empty values must not overwrite the earlier ones: the requests below still go to the peer
    // with secret-sid.
    avatars.set("", "");
    std::string body, modified = "old";
    Script(Reply(200, "PNGDATA", R"("headers":{"Last-Modified":"Wed, 21 Oct 2015 07:28:00 GMT"})"));
    EXPECT_EQ(avatars.get("u 1", "c1", body, modified), 200);
    EXPECT_EQ(body, "PNGDATA");
    EXPECT_EQ(modified, "Wed, 21 Oct 2015 07:28:00 GMT");
    // This reply has no Last-Modified header, so modified must become empty and not keep the date
    // of the previous call.
    Script(Reply(200, ""));
    EXPECT_EQ(avatars.head("u1", "c1", modified), 200);
    EXPECT_EQ(modified, "");
    auto sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "/?sid=secret-sid&uid=u%201&cid=c1");
    EXPECT_EQ(sent[1].method, "HEAD");
    for (const auto& r : sent) {
        EXPECT_TRUE(netkit::EqualsIgnoreCase(r.Header("Connection"), "close"));
        EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
    }

    // A directory per process, removed at the end, so parallel runs do not meet.
    auto dir = std::filesystem::temp_directory_path() / ("kivo_avatar_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "a.png").string();
    Script(Reply(304, ""));
    EXPECT_EQ(avatars.get_file("u1", "c1", file, modified), 304);
    // A 200 with an empty body must not create an empty file. The 304 before it wrote none either,
    // so the path does not exist yet.
    Script(Reply(200, ""));
    EXPECT_EQ(avatars.get_file("u1", "c1", file, modified), 200);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The length is given because the constructor from a plain C string would stop at the NUL and
    // keep 3 of the 6 bytes.
    std::string bytes("PNG\0\x01\x02", 6); // JSON carries the script: ASCII with a NUL
    std::string more;
    netkit::AppendJsonString(more, bytes);
    Script(R"({"status":200,"body":)" + more + "}");
    EXPECT_EQ(avatars.get_file("u1", "c1", file, modified), 200);
    std::ifstream in(file, std::ios::binary);
    // Reads the file back in binary and compares it whole, so a write that stopped at the NUL
    // would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_EQ(std::filesystem::status(file).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << "an avatar is the user's own";

    // Drops the earlier requests, so that Only() below sees the upload alone. It also proves that
    // the missing file led to no request.
    Requests();
    EXPECT_EQ(avatars.post_file((dir / "missing.png").string()), -1);
    EXPECT_EQ(avatars.post_file(file), 200);
    Recorded up = Only();
    EXPECT_EQ(up.url, "/?sid=secret-sid");
    EXPECT_EQ(up.body, bytes);
    EXPECT_EQ(up.Header("Content-Length"), "6");
    std::filesystem::remove_all(dir);
    // Take is called once, after the last request, and hands over the lines captured during the
    // whole test.
    for (const auto& line : log.Take())
        EXPECT_EQ(line.find("secret-sid"), std::string::npos) << line;
}

TEST_F(CollabPeer, UploadSendsTheQueryInOrderAndReadsTheDescription)
{
    kivo_test::LogCapture log;
    // The space in the session id checks that it is escaped in the query, as s%20id.
    kivo::file_client client(FileAddr(), "s id", 5, 10);
    kivo::upload up(client);
    up.set_thumbnail(true);
    // The HTTP status is 200 while the JSON says 403. The upload still counts as done: do_upload
    // goes by the transfer and a readable description, and does not judge the inner status.
    Script(Reply(200, R"({"status":403,"msg":"refused","data":{"name":"a b.png","owner":"o","url":"/f/1","key":"k1",)"
                      R"("ctype":"image/png","stype":"","size":3,"ctime":5,"ttl":604800}})"));
    kivo::fclient::file_info_t info;
    ASSERT_TRUE(up.do_upload("a b.png", "image/png", 604800, "abc", 3, info));
    EXPECT_EQ(info.key, "k1");
    EXPECT_EQ(info.ttl, 604800);
    Recorded r = Only();
    EXPECT_EQ(r.listener, "https");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "/?action=upload&filename=a%20b.png&ttl=604800&thumbnail=true&sid=s%20id");
    EXPECT_EQ(r.Header("Content-Type"), "image/png");
    EXPECT_EQ(r.Header("Content-Length"), "3");
    EXPECT_EQ(r.body, "abc");

    // A reply without "ttl" fails with the reader's nested text.
    kivo::file_client second(FileAddr(), "sid", 5, 10);
    // Every exchange in this test gets a new file_client, so no state of an earlier request or
    // reply carries over.
    kivo::upload up2(second);
    Script(Reply(200, R"({"status":200,"msg":"","data":{"name":"n","owner":"o","url":"u","key":"k",)"
                      R"("ctype":"c","stype":"s","size":1,"ctime":1}})"));
    // Empties the capture, so that the lines taken after the call belong to that call.
    log.Take();
    EXPECT_FALSE(up2.do_upload("n", "c", 1, "x", 1, info));
    auto lines = log.Take();
    ASSERT_FALSE(lines.empty());
    // The message nests from the outside in: the response's data member failed because ttl inside
    // it is missing.
    EXPECT_NE(lines.back().find("deserialize error=required [kivo::fclient::upload_response_t.data] failed:{"
                                "required [kivo::fclient::file_info_t.ttl] failed:{}}"),
        std::string::npos)
        << lines.back();

    kivo::file_client third(FileAddr(), "sid", 5, 10);
    kivo::upload up3(third);
    // Clears the record so that the emptiness check below speaks of the next call only.
    Requests();
    // A size of 0 is refused before anything is sent, even though the data pointer is valid.
    EXPECT_FALSE(up3.do_upload("n", "c", 1, "x", 0, info));
    EXPECT_EQ(log.Take(), (std::vector<std::string> { "error kivo::upload::do_upload: invalid parameters" }));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CollabPeer, DownloadSendsTheKeyAndReadsTheWholeBody)
{
    kivo::file_client client(FileAddr(), "sid1", 5, 10);
    kivo::download down(client);
    down.set_thumbnail(true);
    Script(Reply(200, "FILEBYTES"));
    std::string out;
    EXPECT_TRUE(down.do_download("k1", out));
    EXPECT_EQ(out, "FILEBYTES");
    Recorded r = Only();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "/?action=download&thumbnail=true&sid=sid1");
    EXPECT_EQ(r.Header("Content-Type"), "text/json");
    EXPECT_EQ(PythonKeys({ r.body }), (std::vector<std::string> { "action,data" }));
    // Compares the exact text as well, which also fixes the nested key and the absence of spaces.
    EXPECT_EQ(r.body, R"({"action":"download","data":{"key":"k1"}})");

    kivo::file_client missing(FileAddr(), "sid1", 5, 10);
    kivo::download down404(missing);
    Script(Reply(404, "no such file"));
    out.clear();
    EXPECT_FALSE(down404.do_download("k2", out));
    // On an error status the call returns false, but the body still reaches the caller, and
    // get_status tells which status it was.
    EXPECT_EQ(out, "no such file");
    EXPECT_EQ(missing.get_status(), 404);

    kivo_test::LogCapture log;
    kivo::file_client cut(FileAddr(), "sid1", 5, 10);
    kivo::download downCut(cut);
    // The peer breaks off in the middle of the body. The status was 200, so the failure has to be
    // noticed while reading.
    Script(Reply(200, "partial", "\"cut\":true"));
    EXPECT_FALSE(downCut.do_download("k3", out));
    auto lines = log.Take();
    // Must be fatal, because the next checks index the last two lines.
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 can only match at the start, which makes it a prefix test. The inner
    // read reports first and do_download after it, hence the last line but one.
    EXPECT_EQ(lines[lines.size() - 2].rfind("error kivo::file_client::read: read_body error=", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back().rfind("error kivo::download::do_download: read response body error=", 0), 0u);
}

TEST_F(CollabPeer, FileClientUsesTlsUnlessTheAddressSaysHttp)
{
    const std::string https = std::to_string(s_peer->Port());
    const std::string http = std::to_string(s_httpPort);
    // Each row pairs an address and a CA with the listener that must receive the session id. An
    // address without a scheme means TLS, and when TLS fails there is no falling back to plain
    // HTTP: the rows with a null listener expect that no request arrives.
    struct Row {
        const char* what;
        std::string addr;
        std::string ca;
        const char* listener; // where the session id arrived; null: nowhere
    } rows[] = {
        { "no scheme", "localhost:" + https, nettest::TestCerts::Get().caCert, "https" },
        { "https://", "https://localhost:" + https, nettest::TestCerts::Get().caCert, "https" },
        { "HTTPS:// and a slash", "HTTPS://localhost:" + https + "/", nettest::TestCerts::Get().caCert, "https" },
        { "http:// says plain", "http://127.0.0.1:" + http, nettest::TestCerts::Get().caCert, "http" },
        { "no scheme at a plain server", "127.0.0.1:" + http, nettest::TestCerts::Get().caCert, nullptr },
        { "a name the certificate does not hold", "127.0.0.1:" + https, nettest::TestCerts::Get().caCert, nullptr },
        { "an issuer not trusted", "localhost:" + https, nettest::TestCerts::Get().otherCaCert, nullptr },
    };
    for (const Row& row : rows) {
        // Set before the client is made, so that its connection is checked against this row's CA.
        netkit::SetDefaultCaFile(row.ca);
        kivo::file_client client(row.addr, "secret-sid", 5, 10);
        kivo::download down(client);
        std::string out;
        // False in every row, so it cannot tell a 404 from a failed connection; the record and
        // get_status below do that.
        EXPECT_EQ(down.do_download("none", out), false) << row.what; // 404 or no connection
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
        auto seen = Requests();
        if (!row.listener) {
            EXPECT_TRUE(seen.empty()) << row.what;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << row.what;
        EXPECT_EQ(seen[0].listener, row.listener) << row.what;
        EXPECT_EQ(seen[0].url, "/?action=download&sid=secret-sid") << row.what;
        EXPECT_EQ(client.get_status(), 404) << row.what;
    }
}

TEST_F(CollabPeer, FileClientWithoutAddressOrSidNeverReachesTheNetwork)
{
    kivo_test::LogCapture log;
    // Two cases: a session id without an address, and an address without a session id. Either gap
    // alone must block the client.
    for (auto [addr, sid] : { std::pair<std::string, std::string> { "", "sid" }, { FileAddr(), "" } }) {
        kivo::file_client client(addr, sid, 5, 10);
        std::string out;
        netkit::JsonDocument doc;
        // There is no request to fill in, so callers get null and must test for it before setting
        // headers.
        EXPECT_EQ(client.request_header(), nullptr);
        EXPECT_FALSE(client.write_head());
        EXPECT_FALSE(client.write("x", 1));
        EXPECT_FALSE(client.write_end());
        EXPECT_FALSE(client.request("x", 1));
        EXPECT_FALSE(client.get_result(doc));
        EXPECT_EQ(client.read(out), -1);
        // The upload and download helpers are run over the same unusable client, to show that they
        // pass its refusal on as false.
        kivo::upload up(client);
        kivo::fclient::file_info_t info;
        EXPECT_FALSE(up.do_upload("a", "b", 1, "x", 1, info));
        kivo::download down(client);
        EXPECT_FALSE(down.do_download("k", out));
    }
    // Checked once after both cases, as nothing in the loop reads the record.
    EXPECT_TRUE(Requests().empty());
}

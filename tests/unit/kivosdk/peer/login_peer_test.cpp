// Signing in against the collaboration-service peer: the location lookup, the
// authentication, captchas and session keys, the server address list and the
// login list in config.db (read and written with the sqlite3 command line),
// with the password sealed at rest.

#include "collab_fixture.h"

#include "../store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "platform/netkit/log.h"
#include "platform/sys/protect.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using namespace KivoSdk;
using sdktest::Recorded;
using storetest::Sqlite3;
using storetest::TempFolder;
namespace fs = std::filesystem;

// Runs sign-ins of a complete root against the HTTPS peer and checks each from three sides: the
// requests sent, the root's state and error, and the rows of config.db. Scripted replies are used
// up in the order they were queued, so a test queues the location reply before the authentication
// reply and must know exactly how many requests a call makes. All roots of one test share a
// folder, which is how a second root gets to see what the first one stored. The SDK's log is
// collected during the whole run and searched for secrets at the end.
class SignIn : public sdktest::CollabPeer {
protected:
    void SetUp() override
    {
        CollabPeer::SetUp();
        kivo_global_init();
        // Keeps the keys used for sealing inside the test's own folder, so runs do not share them.
        sys::SetProtectionFolder(dir.Folder() + "keys");
        // Installed before the root is made, so that messages from its creation are collected too.
        m_previousHook = netkit::SetLogHook([this](const netkit::LogRecord& r) {
            std::lock_guard lock(m_logMutex);
            m_log += std::string(r.function) + ": " + std::string(r.text) + "\n";
        });
        sdk = MakeRoot();
    }
    void TearDown() override
    {
        // The root goes first so that whatever it logs while closing is still collected. The hook
        // has to be taken back after that, because it captures this and writes to m_log.
        sdk.reset();
        netkit::SetLogHook(m_previousHook);
        // No secret of the run reaches the SDK log.
        for (const char* secret : { "pa$$word", "SID-123", "a\"b\\c" })
            EXPECT_EQ(m_log.find(secret), std::string::npos) << secret << " in\n" << m_log;
        // The log file, the stdout switch and the protection folder belong to the process and not
        // to the root, so they are put back for the next test.
        netkit::CloseLogFile();
        netkit::SetLogToStdout(false);
        sys::SetProtectionFolder({});
        CollabPeer::TearDown();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Every root
    // opens the same folder; without a location server a root can use only the addresses already
    // stored.
    std::unique_ptr<IKivoSdk> MakeRoot(bool withLocation = true)
    {
        auto root = kivo_create_sdk();
        EXPECT_TRUE(root->InitGlobal(dir.Folder(), "pw"));
        st_local_info id;
        id.tag = "t1";
        id.version = "9.1";
        id.dev = "dev-1";
        id.devt = "pc";
        id.os = "linux";
        id.appname = "app-name";
        root->SetLocalInfo(id);
        if (withLocation)
            root->SetLocationServer(SecureAddr());
        return root;
    }

    std::string Global(const std::string& sql) { return Sqlite3(dir.File("config.db"), sql); }
    // Kind 1 is the login server. Passing another kind gives a valid reply that names no place to
    // sign in, while kind 2 is in it either way.
    std::string LocationReply(int loginKind = 1) const
    {
        return R"({"tag":"x","status":200,"serverAddress":[{"type":)" + std::to_string(loginKind) + R"(,"addr":")"
            + SecureAddr() + R"("},{"type":2,"addr":"chan:1"}]})";
    }
    static std::string AuthReply() { return R"({"status":200,"info":"ok","sid":"SID-123","uid":"u1","cid":"c1"})"; }
    // The appid differs from the root's appname, so a test can tell which of the two a request
    // carries.
    static st_log Input(const std::string& name = "alice")
    {
        st_log log;
        log.logname = name;
        log.passwd = "pa$$word";
        log.appid = "app-9";
        log.set_captcha(42);
        return log;
    }
    // Strings come back without quotes and other values as their JSON text, so the number 42
    // compares as "42".
    static std::string BodyMember(const Recorded& r, const char* key)
    {
        netkit::JsonDocument doc(r.body);
        const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->Find(key);
        return node ? (node->IsString() ? node->Text() : node->ToString()) : "<none>";
    }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }
    std::string LogText()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
    // This and the two members below are destroyed before sdk, so TearDown has to release the root
    // and the hook itself and cannot leave it to the destructors.
    netkit::LogHook m_previousHook;
    std::mutex m_logMutex;
    std::string m_log;
};

TEST_F(SignIn, LoginLooksUpAuthenticatesAndKeepsTheRecordSealed)
{
    // The lookup takes the first reply and the authentication the second; swapped, the lookup
    // would receive a reply without addresses.
    Script(200, LocationReply());
    Script(200, AuthReply());
    ASSERT_TRUE(sdk->Login(Input())) << Code();
    auto all = Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].url, "/login/location?cmd=lookup");
    EXPECT_EQ(BodyMember(all[0], "name"), "alice");
    // The lookup identifies itself with the root's appname, the authentication below with the
    // appid of the input.
    EXPECT_EQ(BodyMember(all[0], "app_id"), "app-name");
    EXPECT_EQ(BodyMember(all[0], "ver"), "9.1");
    EXPECT_EQ(all[1].url, "/login/ulogin?cmd=auth");
    EXPECT_EQ(BodyMember(all[1], "passwd"), "pa$$word");
    EXPECT_EQ(BodyMember(all[1], "app_id"), "app-9");
    EXPECT_EQ(BodyMember(all[1], "captcha"), "42");
    EXPECT_EQ(BodyMember(all[1], "dev"), "dev-1");

    st_loginfo now = sdk->GetLoginInfo();
    EXPECT_EQ(now.authsid, "SID-123");
    EXPECT_EQ(now.uid + now.cid, "u1c1");
    EXPECT_EQ(Global("select uid,logname,islast,status,authsid,appid from t_loglist;"), "u1|alice|1|1|SID-123|app-9\n");
    std::string stored = Global("select passwd from t_loglist;");
    EXPECT_EQ(stored.find("pa$$word"), std::string::npos) << stored;
    // The stored value starts with the marker of a sealed password; the clear text must not occur
    // anywhere in the column.
    EXPECT_EQ(stored.rfind("cvp2:", 0), 0u);
    EXPECT_EQ(Global("select addr from t_addrs where logname='alice' and type=2;"), "chan:1\n");
    EXPECT_EQ(Global("select dev,os from t_local_info where logname='alice';"), "dev-1|linux\n");
    // Sealing concerns only the database: the root gives the password back in clear.
    EXPECT_EQ(sdk->GetLastUserDetails().passwd, "pa$$word");

    // A row of an older client keeps its clear password; a changed sealed one reads as none.
    Global("insert into t_loglist(uid,cid,logname,passwd,islast,appid) values('u2','c1','bob','clear',0,'a');");
    EXPECT_TRUE(sdk->Login("bob", "app-b"));
    EXPECT_EQ(sdk->GetLoginInfo().passwd, "clear");
    // Cuts off the line end that sqlite3 prints. Position 10 lies behind the five characters of
    // "cvp2:", so the change hits the sealed part and leaves the marker valid, and choosing
    // between A and B makes sure the character really changes.
    std::string bad = stored.substr(0, stored.size() - 1);
    bad[10] = bad[10] == 'A' ? 'B' : 'A';
    Global("update t_loglist set passwd='" + bad + "' where logname='alice';");
    // The login still succeeds from the stored record; only the password is lost.
    EXPECT_TRUE(sdk->Login("alice", "app-9"));
    EXPECT_EQ(sdk->GetLoginInfo().passwd, "");

    std::string log = LogText();
    EXPECT_EQ(log.find("pa$$word"), std::string::npos) << log;
    EXPECT_EQ(log.find("SID-123"), std::string::npos) << log;
}

TEST_F(SignIn, ReplyStatusesMapToCodes)
{
    // Only a location 401 and an authentication 405 sign the user out; the other failures leave
    // the stored status at 1. A failed lookup ends after one request, and a failed authentication
    // after two.
    struct Row {
        const char* what;
        int locationStatus;
        int authStatus; // 0: no authentication
        int32_t code;
        bool signsOut;
    } rows[] = {
        { "location 401", 401, 0, 3002, true },
        { "location 404", 404, 0, 2001, false },
        { "auth 404", 200, 404, 3025, false },
        { "auth 405", 200, 405, 3026, true },
        { "auth 500", 200, 500, 3030, false },
        { "auth 600", 200, 600, 2002, false },
    };
    Global("insert into t_loglist(uid,cid,logname,status,islast) values('u1','c1','alice',1,1);");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Global("update t_loglist set status=1;");
        sdk->Login("alice", "app"); // the record's login name is the one signed out
        // Addresses kept from the previous row would make the lookup unnecessary, and the
        // authentication would then be handed the location reply.
        sdk->GetSdkServer()->ClearServers();
        if (row.authStatus == 0) {
            Script(200, "{\"status\":" + std::to_string(row.locationStatus) + ",\"info\":\"no\"}");
        } else {
            Script(200, LocationReply());
            Script(200, "{\"status\":" + std::to_string(row.authStatus) + ",\"info\":\"why\"}");
        }
        EXPECT_FALSE(sdk->Login(Input()));
        EXPECT_EQ(Code(), row.code);
        // The text is the info member of whichever reply failed.
        EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), row.authStatus ? "why" : "no");
        EXPECT_EQ(Global("select status from t_loglist where logname='alice';"), row.signsOut ? "0\n" : "1\n");
        EXPECT_EQ(Requests().size(), row.authStatus ? 2u : 1u);
    }
}

TEST_F(SignIn, MissingServersFailWithoutTraffic)
{
    auto bare = MakeRoot(false);
    bare->SetLocationServer("");
    EXPECT_FALSE(bare->Login(Input()));
    EXPECT_EQ(bare->GetSdkError()->GetErrorCode(), 2011);
    EXPECT_TRUE(Requests().empty());

    // The lookup names no login server.
    sdk->SetLocationServer(SecureAddr());
    // Kinds 5 and 2 are known afterwards but not kind 1, so the sign-in ends with 3021 and nothing
    // is authenticated.
    Script(200, LocationReply(5));
    Script(200, LocationReply(5)); // asked again when the login server is looked for
    EXPECT_FALSE(sdk->Login(Input()));
    EXPECT_EQ(Code(), 3021);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(SignIn, CaptchaIdsAndSessionKeys)
{
    Script(200, LocationReply());
    Script(200, AuthReply());
    ASSERT_TRUE(sdk->Login(Input()));
    Requests();

    Script(200, R"({"status":200,"captchaid":"cap-1"})");
    EXPECT_EQ(sdk->GetCaptchaId("alice", 3), "cap-1");
    Script(200, R"({"status":200,"captchaid":"cap-2"})");
    EXPECT_EQ(sdk->GetCaptchaId("alice", 8), "cap-2");
    auto all = Requests();
    ASSERT_EQ(all.size(), 2u);
    // Asked for 3, the request says 5, while 8 goes out unchanged: small counts are raised.
    EXPECT_EQ(all[0].url, "/login/ulogin?cmd=captcha&captchas=5");
    EXPECT_EQ(all[1].url, "/login/ulogin?cmd=captcha&captchas=8");
    EXPECT_EQ(all[0].body, R"({"cmd":"captcha","name":"alice"})");

    // Here the HTTP status itself is 500. It becomes the code, and the raw body becomes the text.
    Script(500, "server trouble");
    EXPECT_EQ(sdk->GetSessionKey(), "");
    EXPECT_EQ(Code(), 500);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), "server trouble");
    // A value no reply produces. It must survive the next call, which shows that a reply without a
    // key neither sets nor clears the error.
    sdk->GetSdkError()->SetError(77, "");
    Script(200, R"({"status":200,"uid":"u1"})");
    EXPECT_EQ(sdk->GetSessionKey(), "");
    EXPECT_EQ(Code(), 77);
    Script(200, R"({"status":200,"sessionKey":"K-1"})");
    EXPECT_EQ(sdk->GetSessionKey(), "K-1");
    all = Requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].url, "/login/ulogin/sessionKey/get?cmd=getSessionKey");
    EXPECT_EQ(all[2].body, R"({"sid":"SID-123"})");

    // A session id is the service's text: quotes and backslashes stay data.
    const std::string odd = "a\"b\\c\",\"x\":\"y";
    ASSERT_TRUE(sdk->Login("alice", odd, "u1", "c1", ""));
    // Drops the lookup that a login with a session id starts by itself, so the count below covers
    // only the key request.
    Requests();
    Script(200, R"({"sessionKey":"K-2"})");
    EXPECT_EQ(sdk->GetSessionKey(), "K-2");
    all = Requests();
    ASSERT_EQ(all.size(), 1u);
    netkit::JsonDocument body(all[0].body);
    ASSERT_FALSE(body.Empty());
    EXPECT_EQ(body.Root()->Size(), 1u);
    EXPECT_EQ(body.Root()->Find("sid")->Text(), odd);
}

TEST_F(SignIn, SessionIdLoginAndStatelessAuthentication)
{
    // The lookup it starts fails (no reply scripted is an echo without "status").
    EXPECT_TRUE(sdk->Login("carol", "S-9", "u9", "c9", ""));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Global("select logname,authsid,status,islast from t_loglist;"), "carol|S-9|1|1\n");

    auto other = MakeRoot();
    Script(200, LocationReply());
    Script(200, AuthReply());
    st_local_info id;
    id.tag = "1000";
    id.devt = "Web_control";
    st_loginfo out;
    // Makes the same two requests as Login but puts the outcome into out. The devt sent is that of
    // the id given here, not the "pc" of the root.
    ASSERT_TRUE(other->DoAuth(id, Input(), out));
    auto all = Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(BodyMember(all[1], "devt"), "Web_control");
    EXPECT_EQ(out.authsid, "SID-123");
    EXPECT_EQ(out.passwd, "pa$$word");
    EXPECT_EQ(out.appid, "corvana_conf") << "not set by the authentication";
    EXPECT_EQ(other->GetLoginInfo().logname, "") << "the root's own record is left alone";
}

TEST_F(SignIn, ServerListFromLookupStoreAndClear)
{
    Script(200, LocationReply());
    sdk->Login("alice", "app");
    ISdkServer* servers = sdk->GetSdkServer();
    EXPECT_EQ(servers->GetServer(2), "chan:1");
    EXPECT_EQ(servers->GetServer(1), SecureAddr());
    EXPECT_EQ(servers->GetServerAddr(2), "chan:1");
    EXPECT_EQ(Requests().size(), 1u) << "one lookup serves every kind";

    // A new root is served from t_addrs without network.
    auto again = MakeRoot(false);
    again->Login("alice", "app");
    EXPECT_EQ(again->GetSdkServer()->GetServer(2), "chan:1");
    EXPECT_TRUE(Requests().empty());

    // A kind twice: the later address wins.
    EXPECT_TRUE(servers->UpdateServers("alice", R"({"serverAddress":[{"type":7,"addr":"a"},{"type":7,"addr":"b"},{"addr":"z"}]})"));
    EXPECT_EQ(servers->GetServer(7), "b");
    EXPECT_EQ(servers->GetServer(0), "z");
    EXPECT_FALSE(servers->UpdateServers("alice", "not json"));

    servers->ClearServers();
    EXPECT_EQ(Global("select count(*) from t_addrs;"), "0\n");
    // After clearing, the lookup runs again; an empty list is a valid answer and yields an empty
    // address.
    Script(200, R"({"status":200,"serverAddress":[]})");
    EXPECT_EQ(servers->GetServer(2), "");
    EXPECT_EQ(Requests().size(), 1u) << "nothing known: asks the location server";
    EXPECT_EQ(servers->GetTimeout(0), 10);
    // Zero is stored as given and does not fall back to the 10 above.
    servers->SetTimeout(0, 0);
    EXPECT_EQ(servers->GetTimeout(0), 0);
}

TEST_F(SignIn, ALocationServerOfAnotherNameFails)
{
    // Each half breaks one condition: first the host name does not match, then the name is right
    // but the CA is not the one behind the certificate. Both end in 2001 before any request
    // reaches the peer.
    sdk->SetLocationServer(SecureAddr("127.0.0.1")); // the certificate is for localhost
    EXPECT_FALSE(sdk->Login(Input()));
    EXPECT_EQ(Code(), 2001);
    netkit::SetDefaultCaFile(nettest::TestCerts::Get().otherCaCert);
    sdk->SetLocationServer(SecureAddr());
    EXPECT_FALSE(sdk->Login(Input()));
    EXPECT_EQ(Code(), 2001);
    EXPECT_TRUE(Requests().empty());
}

// A file that cannot be opened reads as empty text, so a comparison with the expected content
// fails instead of passing.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SignIn, AvatarsDownloadOnceAndUploadACopy)
{
    ASSERT_TRUE(sdk->Login("alice", "S1", "100", "7", ""));
    ASSERT_TRUE(sdk->InitUser(dir.Folder() + "acct/", "pw"));
    sdk->GetSdkServer()->UpdateServers("alice", R"({"serverAddress":[{"type":8,"addr":")" + SecureAddr() + R"("}]})");
    Requests();

    const std::string png = "GIF89a-image"; // ASCII: the peer's script is JSON text
    // An update asks for the version with HEAD and fetches the image with GET only when that
    // version is new, so a download needs two replies. Without a body only the HEAD is provided
    // for.
    auto scriptAvatar = [&](const char* version, bool withBody) {
        Control("POST", "/_script", std::string(R"({"status":200,"headers":{"Last-Modified":")") + version + "\"}}");
        if (withBody) {
            std::string body;
            netkit::AppendJsonString(body, png);
            Control("POST", "/_script", std::string(R"({"status":200,"headers":{"Last-Modified":")") + version
                + "\"},\"body\":" + body + "}");
        }
    };
    const st_iteminfo user { "100", "7", "", 1 };
    AvatarResult result;
    scriptAvatar("v1", true);
    ASSERT_TRUE(sdk->GetSdkAvatar()->UpdateAvatar(user, result));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.path, dir.Folder() + "acct/head/user/100_7.png");
    EXPECT_EQ(ReadAll(result.path), png);
    // The version is the stored v1, so nothing is fetched: the call returns false with 1008 and
    // empties the path left from before.
    scriptAvatar("v1", false);
    EXPECT_FALSE(sdk->GetSdkAvatar()->UpdateAvatar(user, result));
    EXPECT_EQ(Code(), 1008);
    EXPECT_EQ(result.path, "");
    auto all = Requests();
    // HEAD and GET of the first update, then the single HEAD of the second.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].method, "HEAD");
    EXPECT_EQ(all[0].url, "/?sid=S1&uid=100&cid=7");
    EXPECT_EQ(all[1].method, "GET");
    EXPECT_EQ(Sqlite3(dir.Folder() + "acct/roster.db", "select id,cid,type,version from t_avatar_version;"),
        "100|7|1|v1\n");

    AvatarResult found;
    EXPECT_TRUE(sdk->GetSdkAvatar()->GetAvatarPath(user, found));
    EXPECT_FALSE(sdk->GetSdkAvatar()->GetAvatarPath({ "d", "7", "", 7 }, found)) << "departments have none";
    EXPECT_EQ(found.path, "");

    // An id that names a path stays a name inside head/user/.
    scriptAvatar("v2", true);
    ASSERT_TRUE(sdk->GetSdkAvatar()->UpdateAvatar({ "../../x", "7", "", 1 }, result));
    // Compares the folder and not the name, since the rule is only that an id cannot lead out of
    // head/user.
    EXPECT_EQ(fs::path(result.path).parent_path(), fs::path(dir.Folder() + "acct/head/user"));
    EXPECT_FALSE(fs::exists(dir.Folder() + "x_7.png"));
    Requests();

    std::string image = dir.Folder() + "chosen.png";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is uploaded.
    std::ofstream(image, std::ios::binary) << "my face";
    Script(200, "");
    AvatarResult mine;
    EXPECT_TRUE(sdk->GetSdkAvatar()->SetMyAvatar(image, mine));
    EXPECT_EQ(mine.path, dir.Folder() + "acct/head/user/100_7.png");
    // The chosen image has replaced the one downloaded earlier under the same path.
    EXPECT_EQ(ReadAll(mine.path), "my face");
    all = Requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "POST");
    // The image is sent as the bare body, without a form or JSON around it.
    EXPECT_EQ(all[0].body, "my face");
}

} // namespace

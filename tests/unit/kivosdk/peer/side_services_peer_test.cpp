// The SDK's side services against the collaboration-service peer: QR login,
// the live-broadcast address, registration and devices over HTTPS, files over
// the plain file server. The peer parses what it gets (JSON.parse, its own
// hash of the bytes); config.db and msg.db are read and written with sqlite3.

#include "collab_fixture.h"

#include "../store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "kivosdk/sdk_account.h"
#include "platform/sys/protect.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace KivoSdk;
using sdktest::Recorded;
using storetest::Sqlite3;
using storetest::TempFolder;
namespace fs = std::filesystem;

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hash as sha256sum prints it.
std::string Sha256Sum(const std::string& path)
{
    // An outside program does the hashing, so the result does not depend on code shared with the
    // SDK. The single quotes hold as long as the path itself contains none.
    std::string cmd = "sha256sum '" + path + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    char line[256] = {};
    // ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a function that
    // returns a value; the zeroed buffer keeps the return below valid.
    if (!pipe || !fgets(line, sizeof line, pipe))
        ADD_FAILURE() << "sha256sum failed";
    if (pipe)
        pclose(pipe);
    // SHA-256 is 32 bytes, printed as 64 hex digits; the file name that sha256sum prints after
    // them is cut off.
    return std::string(line).substr(0, 64);
}

// Gives each test a logged-in SDK whose global data is in the temporary folder and whose user data
// is in acct/ below it. Addresses are registered only after the login, so setting up needs no
// answer from the peer.
class SideServices : public sdktest::CollabPeer {
protected:
    void SetUp() override
    {
        CollabPeer::SetUp();
        kivo_global_init();
        // Set before any SDK exists, so the keys used for sealing are kept in this test's own
        // folder.
        sys::SetProtectionFolder(dir.Folder() + "keys");
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        // No location server: a kind that is not listed is found nowhere, without traffic.
        ASSERT_TRUE(sdk->Login("alice", "S1", "u1", "c1", ""));
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "acct/", "pw"));
        Servers(sdk.get(), "alice");
        Requests();
    }
    void TearDown() override
    {
        // The SDK goes first. The protection folder is a process-wide setting, so it is reset
        // here; otherwise it would still point into a temporary folder that is about to disappear.
        sdk.reset();
        netkit::CloseLogFile();
        sys::SetProtectionFolder({});
        CollabPeer::TearDown();
    }

    // Puts the four kinds these tests need on the same HTTPS address. The list belongs to a login
    // name: "alice" for the fixture's SDK, an empty name for a root that never logged in.
    static void Servers(IKivoSdk* root, const std::string& logname)
    {
        root->GetSdkServer()->UpdateServers(logname,
            R"({"serverAddress":[{"type":7,"addr":")" + SecureAddr() + R"("},{"type":9,"addr":")" + SecureAddr()
                + R"("},{"type":11,"addr":")" + SecureAddr() + R"("},{"type":18,"addr":")" + SecureAddr() + R"("}]})");
    }
    // Takes the recorded requests and expects exactly one. When there is none it returns an empty
    // record, so the caller's comparisons fail instead of indexing an empty vector. Requests made
    // earlier must have been drained first.
    Recorded Only()
    {
        auto all = Requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Recorded {} : all[0];
    }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }
    std::string Text() { return sdk->GetSdkError()->GetErrorText(); }
    std::string Global(const std::string& sql) { return Sqlite3(dir.File("config.db"), sql); }
    // Reads and writes the database in the folder given to InitUser, from a process other than the
    // SDK's.
    std::string Msg(const std::string& sql) { return Sqlite3(dir.Folder() + "acct/msg.db", sql); }

    TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

// ---- QR login ------------------------------------------------------------

TEST_F(SideServices, QrCodeCreateMergeAuthorizeAndPoll)
{
    ISdkQRCode* qr = sdk->GetSdkQRCode();
    ST_QRC_CREARE create { false, "alice", "pc", "d1", "1.0", "i" };
    std::string code = "before";
    ASSERT_TRUE(qr->CreateQRCode(create, code));
    EXPECT_EQ(code.rfind("qr-", 0), 0u) << code;
    // bAuthed is what goes out as "invite", and as the text "true" or "false", not as a JSON
    // boolean.
    create.bAuthed = true;
    ASSERT_TRUE(qr->CreateQRCode(create, code));
    auto all = Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].listener, "https");
    EXPECT_EQ(all[0].url, "/login/QRCode?cmd=create");
    // The whole body is compared as text, so the order of its members is fixed by this test as
    // well.
    EXPECT_EQ(all[0].body, R"({"invite":"false","logname":"alice","devType":"pc","devId":"d1","ver":"1.0","info":"i"})");
    EXPECT_EQ(all[1].body.rfind(R"({"invite":"true",)", 0), 0u) << all[1].body;

    // A 200 whose body does not read keeps the caller's code.
    Script(200, "{}");
    code = "kept";
    EXPECT_TRUE(qr->CreateQRCode(create, code));
    EXPECT_EQ(code, "kept");
    Requests();

    EXPECT_TRUE(qr->MergeQRCode({ true, "c9", "pc", "d1", "2.0", "alice", "" }));
    EXPECT_TRUE(qr->AuthorizeQRCode({ "c9", "phone", "p1", "S9" }));
    all = Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].url, "/login/QRCode?cmd=merge");
    EXPECT_EQ(all[0].body,
        R"({"QRCode":"c9","invite":"true","logname":"alice","devType":"pc","devId":"d1","ver":"2.0","info":""})");
    EXPECT_EQ(all[1].url, "/login/QRCode?cmd=auth");
    EXPECT_EQ(all[1].body, R"({"QRCode":"c9","devType":"phone","devId":"p1","sid":"S9"})");

    ST_QRC_QUERY query { false, "c9", "pc", "d1" };
    StQRInfo info;
    ASSERT_TRUE(qr->QueryQRCodeInfo(query, info));
    EXPECT_EQ(info.QRCode, "c9") << "the peer read the code from the body";
    EXPECT_EQ(info.status, "0");
    // A poll with a status but no user yet: the query succeeds and the user, company and session
    // texts are empty.
    Script(200, R"({"QRCode":"c","status":"1"})");
    StQRAuthInfo auth;
    ASSERT_TRUE(qr->QueryQRCodeAuth(query, auth));
    EXPECT_EQ(auth.status, "1");
    EXPECT_EQ(auth.uid + auth.cid + auth.sid, "");
    // Member names are matched without regard to case: "STATUS", "UID" and "logName" all find
    // their fields.
    Script(200, R"({"qrcode":"c","STATUS":"2","UID":"u7","Sid":"S7","logName":"bob"})");
    ASSERT_TRUE(qr->QueryQRCodeAuth(query, auth));
    EXPECT_EQ(auth.status + auth.uid + auth.sid + auth.logname, "2u7S7bob");
    // The same auth object is passed again on purpose, so values left from the poll before would
    // show up here.
    Script(200, R"({"QRCode":"c","status":"1"})");
    ASSERT_TRUE(qr->QueryQRCodeAuth(query, auth));
    EXPECT_EQ(auth.uid + auth.sid + auth.logname, "") << "nothing of the earlier poll stays";
    all = Requests();
    // One QueryQRCodeInfo and three QueryQRCodeAuth calls. Both send the same request and differ
    // only in what they read from the reply.
    ASSERT_EQ(all.size(), 4u);
    for (const Recorded& r : all) {
        EXPECT_EQ(r.url, "/login/QRCode?cmd=status");
        EXPECT_EQ(r.body, R"({"QRCode":"c9","invite":"false","devType":"pc","devId":"d1"})");
    }

    // A reply without its status: false, the error left as it was.
    sdk->GetSdkError()->SetError(77, "earlier");
    Script(200, R"({"QRCode":"c"})");
    EXPECT_FALSE(qr->QueryQRCodeAuth(query, auth));
    EXPECT_EQ(Code(), 77);
    EXPECT_EQ(Text(), "earlier");
}

TEST_F(SideServices, QrCodeFailuresKeepTheStatusAndTheBody)
{
    ISdkQRCode* qr = sdk->GetSdkQRCode();
    std::string code;
    StQRAuthInfo auth;
    StQRInfo info;
    // Each operation is run against the same refusal, to show that all five report it alike: the
    // HTTP status becomes the error code and the body the error text.
    const std::function<bool()> operations[] = {
        [&] { return qr->CreateQRCode({}, code); },
        [&] { return qr->MergeQRCode({}); },
        [&] { return qr->AuthorizeQRCode({}); },
        [&] { return qr->QueryQRCodeAuth({}, auth); },
        [&] { return qr->QueryQRCodeInfo({}, info); },
    };
    for (const auto& operation : operations) {
        Script(403, "denied");
        EXPECT_FALSE(operation());
        EXPECT_EQ(Code(), 403);
        EXPECT_EQ(Text(), "denied");
    }
    // One request for each operation, so a refusal is not tried again.
    EXPECT_EQ(Requests().size(), 5u);

    // Without an address of kind 11 nothing is sent.
    auto bare = kivo_create_sdk();
    // A second root with a folder of its own, neither logged in nor given any address.
    ASSERT_TRUE(bare->InitGlobal(dir.Folder() + "other/", "pw"));
    ISdkQRCode* none = bare->GetSdkQRCode();
    EXPECT_FALSE(none->CreateQRCode({}, code));
    EXPECT_FALSE(none->QueryQRCodeAuth({}, auth));
    EXPECT_TRUE(Requests().empty());

    // Nothing listening: -1.
    bare->GetSdkServer()->UpdateServers("", R"({"serverAddress":[{"type":11,"addr":"127.0.0.1:)"
        + std::to_string(nettest::ClosedPort()) + R"("}]})");
    // A connection that is refused brings no HTTP status to pass on, which is why the code is -1
    // here and not a number from the peer.
    EXPECT_FALSE(none->MergeQRCode({}));
    EXPECT_EQ(bare->GetSdkError()->GetErrorCode(), -1);
}

// ---- live broadcast ------------------------------------------------------

TEST_F(SideServices, LiveAddressFormsChooseTheTransport)
{
    const std::string httpsPort = std::to_string(s_peer->Port());
    const std::string httpPort = std::to_string(s_httpPort);
    // The scheme picks the transport and its case does not matter. An address without a scheme
    // goes over HTTPS, the form the other tests use through SecureAddr().
    const struct {
        std::string addr;
        const char* listener;
    } forms[] = {
        { "http://127.0.0.1:" + httpPort, "http" },
        { "HTTP://127.0.0.1:" + httpPort, "http" },
        { "https://localhost:" + httpsPort, "https" },
        { "localhost:" + httpsPort, "https" },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.addr);
        // Gives kind 18 a new address on each round, so one SDK goes through all the forms without
        // a new login.
        sdk->GetSdkServer()->UpdateServers("alice", R"({"serverAddress":[{"type":18,"addr":")" + form.addr + "\"}]}");
        ST_LIVEINTO out;
        // The space in the room id travels unchanged in the JSON body; the %20 in the answer is
        // the peer's own encoding, made from the id it parsed.
        ASSERT_TRUE(sdk->GetSdkLive()->GetAssistantsAuthUrl("r 1", out));
        EXPECT_EQ(out.data, "https://live.peer/assistant?room=r%201") << "the peer read the room id";
        Recorded r = Only();
        EXPECT_EQ(r.listener, form.listener);
        EXPECT_EQ(r.url, "/cloudWebcast/getAssistantsAuthUrl");
        // Session, user and company come from the login made in SetUp; the caller supplies only
        // the room id.
        EXPECT_EQ(r.body, R"({"roomId":"r 1","sid":"S1","uid":"u1","cid":"c1","name":"ZelvoLive"})");
        EXPECT_EQ(r.Header("accept"), "application/json");
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
}

TEST_F(SideServices, LiveBodiesRepliesAndFailures)
{
    ISdkLive* live = sdk->GetSdkLive();
    ST_LIVEINTO out;
    Script(200, "{}");
    // Filled beforehand so the check can tell that the call overwrote it. CreateQRCode differs
    // here: it keeps the caller's code when the reply has none.
    out.data = "old";
    ASSERT_TRUE(live->GetAssistantsAuthUrl("", out));
    EXPECT_EQ(out.data, "") << "an absent data reads as empty";
    EXPECT_EQ(Only().body, R"({"roomId":"","sid":"S1","uid":"u1","cid":"c1","name":"ZelvoLive"})");

    Script(401, "expired");
    EXPECT_FALSE(live->GetAssistantsAuthUrl("r", out));
    EXPECT_EQ(Code(), 401);
    EXPECT_EQ(Text(), "expired");
    Requests();

    // Without a login the texts go out empty.
    auto guest = kivo_create_sdk();
    ASSERT_TRUE(guest->InitGlobal(dir.Folder() + "guest/", "pw"));
    EXPECT_FALSE(guest->GetSdkLive()->GetAssistantsAuthUrl("r", out)) << "no kind-18 server yet";
    EXPECT_TRUE(Requests().empty());
    // Nobody is logged in on this root, so the addresses are registered under the empty name. Once
    // they are there the request is sent even without a session.
    Servers(guest.get(), "");
    ASSERT_TRUE(guest->GetSdkLive()->GetAssistantsAuthUrl("r", out));
    EXPECT_EQ(Only().body, R"({"roomId":"r","sid":"","uid":"","cid":"","name":"ZelvoLive"})");
}

// ---- account -------------------------------------------------------------

kivo::account_register_t Registration(const std::string& user)
{
    kivo::account_register_t r;
    r.cmd = "register";
    // The password is an easily found text, because the registration test searches the stored
    // value for it.
    r.user = { user, "pa$$word", "Al Ice" };
    r.info = { "a@x", "1", "2", "3" };
    return r;
}

TEST_F(SideServices, RegistrationRestsSealedAndReadsBack)
{
    ISdkAccount* account = sdk->GetSdkAccount();
    ASSERT_TRUE(account->Register(Registration("al")));
    Recorded r = Only();
    EXPECT_EQ(r.url, "/regist?cmd=register");
    EXPECT_EQ(r.body, ToJsonText(Registration("al")));

    // The registration is one row of key_value in config.db. The prefix marks a sealed value, and
    // neither the password nor even the command may be readable in it.
    std::string stored = Global("select value from key_value where key='json_regist_info_t';");
    EXPECT_EQ(stored.rfind("cvp2:", 0), 0u) << stored;
    EXPECT_EQ(stored.find("pa$$word"), std::string::npos);
    EXPECT_EQ(stored.find("register"), std::string::npos);
    kivo::account_register_t back;
    ASSERT_TRUE(account->GetRegistInfo(back));
    EXPECT_EQ(ToJsonText(back), ToJsonText(Registration("al")));

    // Refused: the earlier registration stays.
    Script(409, "exists");
    EXPECT_FALSE(account->Register(Registration("bo")));
    EXPECT_EQ(Code(), 409);
    EXPECT_EQ(Text(), "exists");
    Requests();
    EXPECT_EQ(Global("select value from key_value where key='json_regist_info_t';"), stored);
    // Emptied first, so the name checked below must come from the store and not from the earlier
    // read.
    back = {};
    ASSERT_TRUE(account->GetRegistInfo(back));
    EXPECT_EQ(back.user.user, "al");

    EXPECT_TRUE(account->ClearRegistInfo());
    // Clearing empties the value but keeps the row, hence the lone newline. The update statements
    // further down need that row to exist.
    EXPECT_EQ(Global("select value from key_value where key='json_regist_info_t';"), "\n");
    EXPECT_FALSE(account->GetRegistInfo(back));

    // A value that does not open under this user's key reads as nothing saved.
    sdk->GetSdkError()->SetError(5, "");
    // Three values that do not open: plain JSON, another prefix, and the real value cut short. The
    // stored text ends in sqlite3's newline, so dropping 5 characters removes that and the last 4
    // of the value. The error code set to 5 stays, so a failed read reports through its result
    // alone.
    for (const std::string& foreign : { std::string(R"({"cmd":"x","user":{"user":"a","passwd":"b"}})"),
             std::string("cvp1:AAAA"), stored.substr(0, stored.size() - 5) }) {
        Global("update key_value set value='" + foreign + "' where key='json_regist_info_t';");
        EXPECT_FALSE(account->GetRegistInfo(back)) << foreign;
        EXPECT_EQ(Code(), 5);
    }
    // Sealed, but without the required members.
    Global("update key_value set value='" + sys::SealText(R"({"user":{"user":"a","passwd":"b"}})", "json_regist_info_t")
        + "' where key='json_regist_info_t';");
    // This value was sealed under the row's own key name, so what stops it is its content: it has
    // a user but neither "cmd" nor "info".
    EXPECT_FALSE(account->GetRegistInfo(back));

    auto bare = kivo_create_sdk();
    ASSERT_TRUE(bare->InitGlobal(dir.Folder() + "other/", "pw"));
    EXPECT_FALSE(bare->GetSdkAccount()->Register(Registration("cy"))) << "no registration server";
    EXPECT_TRUE(Requests().empty());
}

TEST_F(SideServices, DevicesListAndKick)
{
    ISdkAccount* account = sdk->GetSdkAccount();
    ST_DEV_LIST list;
    // Fills in the ids from the login; ListDevices below takes them from the caller.
    ASSERT_TRUE(account->ListMyDevices(list));
    Recorded r = Only();
    EXPECT_EQ(r.url, "/login/Devices?cmd=list");
    EXPECT_EQ(r.body, R"({"uid":"u1","cid":"c1","sid":"S1"})");
    const size_t before = list.devlist.size();
    // Fatal on purpose: calling back() on an empty vector is undefined behaviour.
    ASSERT_GE(before, 1u);

    const std::string victim = list.devlist.back().devId;
    EXPECT_TRUE(account->KickDevice(victim));
    r = Only();
    EXPECT_EQ(r.url, "/login/Devices?cmd=kick");
    EXPECT_EQ(r.body, R"({"cid":"c1","uid":"u1","sid":"S1","devId":")" + victim + "\"}");
    // The list from the first call is passed in again. Its size is one less only if the old
    // entries were dropped before the new ones were read.
    ASSERT_TRUE(account->ListDevices({ "u1", "c1", "S1" }, list));
    EXPECT_EQ(list.devlist.size(), before - 1) << "the peer removed the device it read; the old answer is gone";
    Requests();

    Script(200, R"({"devlist":[]})");
    ST_DEV_LIST empty;
    EXPECT_TRUE(account->ListDevices({ "u", "c", "" }, empty));
    EXPECT_TRUE(empty.devlist.empty());
    // The second device has no devType. Reading stops there, the first device stays in the list,
    // and the call still returns true.
    Script(200, R"({"devlist":[{"devId":"a","devType":"pc"},{"devId":"b"}]})");
    ST_DEV_LIST partial;
    EXPECT_TRUE(account->ListDevices({ "u", "c", "" }, partial)) << "a list that does not read is still a 200";
    EXPECT_EQ(partial.devlist.size(), 1u);
    Script(500, "down");
    // This overload takes all the ids from the caller; the one used above needs just the device id
    // and takes the rest from the login.
    EXPECT_FALSE(account->KickDevice(ST_DEV_KICKOUT { "c", "u", "s", "d" }));
    EXPECT_EQ(Code(), 500);
    Requests();

    // Without a login the body carries empty texts.
    auto guest = kivo_create_sdk();
    ASSERT_TRUE(guest->InitGlobal(dir.Folder() + "guest/", "pw"));
    Servers(guest.get(), "");
    ASSERT_TRUE(guest->GetSdkAccount()->ListMyDevices(list));
    EXPECT_EQ(Only().body, R"({"uid":"","cid":"","sid":""})");
}

// ---- files ---------------------------------------------------------------

TEST_F(SideServices, UploadSendsTheWholeFile)
{
    // 7 and 256 have no common factor, so the bytes run through all 256 values, zero and line ends
    // included. A transfer that treats the file as text would change the hash.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string path = dir.Folder() + "photo.png";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is uploaded.
    std::ofstream(path, std::ios::binary) << bytes;

    ST_UPLOAD_RES res = sdk->GetSdkUpload()->UpLoadFile({ 1, "image/png", "photo.png", path }, true);
    ASSERT_TRUE(res.bOk);
    EXPECT_EQ(res.sLocalPath, path);
    EXPECT_EQ(res.sKey.rfind("key-", 0), 0u);
    EXPECT_EQ(res.sName, "photo.png");
    EXPECT_EQ(res.sCType, "image/png");
    EXPECT_EQ(res.nSize, 3000);
    EXPECT_EQ(res.nTtl, 604800);
    Recorded r = Only();
    EXPECT_EQ(r.listener, "https");
    EXPECT_EQ(r.method, "POST");
    // The thumbnail part is in the URL only when asked for; the second upload passes false and its
    // URL has none.
    EXPECT_EQ(r.url, "/?action=upload&filename=photo.png&ttl=604800&thumbnail=true&sid=S1");
    EXPECT_EQ(r.Header("Content-Type"), "image/png");
    // The peer's hash of what it received against sha256sum's of the file on disk.
    EXPECT_EQ(r.sha256, Sha256Sum(path));

    res = sdk->GetSdkUpload()->UpLoadFile({ 0, "text/plain", "n.txt", path }, false);
    ASSERT_TRUE(res.bOk);
    EXPECT_EQ(Only().url, "/?action=upload&filename=n.txt&ttl=604800&sid=S1");

    // A reply without the file's description.
    Script(200, R"({"status":200,"msg":"ok"})");
    res = sdk->GetSdkUpload()->UpLoadFile({ 0, "text/plain", "n.txt", path }, false);
    // HTTP succeeded but there is no key to use, so the result is not ok while the error code
    // stays 0. Callers have to look at bOk.
    EXPECT_FALSE(res.bOk);
    EXPECT_EQ(res.sKey, "");
    EXPECT_EQ(res.sLocalPath, path);
    EXPECT_EQ(Code(), 0);
    Requests();

    res = sdk->GetSdkUpload()->UpLoadFile({ 0, "text/plain", "n.txt", dir.Folder() + "missing" }, false);
    EXPECT_FALSE(res.bOk);
    // An empty local path sets this case apart from the one above, where the file was read and the
    // reply was at fault.
    EXPECT_EQ(res.sLocalPath, "");
    EXPECT_EQ(Code(), 1004);
    EXPECT_EQ(Text(), "can not open failed!");

    // Without a session id (or a file server) nothing is sent.
    auto guest = kivo_create_sdk();
    ASSERT_TRUE(guest->InitGlobal(dir.Folder() + "guest/", "pw"));
    Servers(guest.get(), "");
    // The addresses are registered this time, so it is the missing session id that holds both
    // calls back.
    EXPECT_FALSE(guest->GetSdkUpload()->UpLoadFile({ 0, "text/plain", "n.txt", path }, false).bOk);
    EXPECT_FALSE(guest->GetSdkDownload()->DownLoadFile({ 1, "m", "key-1", "", 1, false }).bOk);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(SideServices, DownloadsLandInTheirKindsFolder)
{
    // Starts with the eight-byte PNG signature. The file is uploaded as "f" with a neutral type,
    // so the ".png" expected below can come only from the content.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\xAB');
    const std::string amr = "#!AMR\n voice";
    const struct {
        int32_t kind;
        std::string content;
        const char* folder;
        const char* ext;
    } rows[] = {
        { 1, png, "msgfile/image/", ".png" },
        { 2, amr, "msgfile/voice/", ".other" },
        { 7, amr, "msgfile/file/", ".other" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const std::string source = dir.Folder() + "source";
        std::ofstream(source, std::ios::binary | std::ios::trunc) << row.content;
        ST_UPLOAD_RES up = sdk->GetSdkUpload()->UpLoadFile({ 0, "application/octet-stream", "f", source }, false);
        ASSERT_TRUE(up.bOk);
        // Drops the upload's record, so that Only() finds just the download.
        Requests();
        ST_DOWNLOAD_RES res = sdk->GetSdkDownload()->DownLoadFile({ row.kind, "m-none", up.sKey, "x", 2, false });
        ASSERT_TRUE(res.bOk) << "also for a message that is not stored";
        // The saved name is the server's key plus the ending, not the name the file was uploaded
        // with.
        EXPECT_EQ(res.sLocalPath, dir.Folder() + "acct/" + row.folder + up.sKey + row.ext);
        EXPECT_EQ(ReadAll(res.sLocalPath), row.content);
        EXPECT_EQ(res.nSize, static_cast<int32_t>(row.content.size()));
        // The caller's extra text, message id and chat kind come back unchanged; joined, "x",
        // "m-none" and 2 give "xm-none2".
        EXPECT_EQ(res.sExtra + res.sMsgId + std::to_string(res.nChatKind), "xm-none2");
        Recorded r = Only();
        EXPECT_EQ(r.url, "/?action=download&sid=S1");
        EXPECT_EQ(r.body, R"({"action":"download","data":{"key":")" + up.sKey + "\"}}");
    }

    // The result is ignored, since only the thumbnail part of the URL matters here.
    sdk->GetSdkDownload()->DownLoadFile({ 1, "m", "key-1", "", 1, true });
    EXPECT_EQ(Only().url, "/?action=download&thumbnail=true&sid=S1");
}

TEST_F(SideServices, DownloadFailuresSetTheirCodes)
{
    ST_DOWNLOAD_RES res = sdk->GetSdkDownload()->DownLoadFile({ 1, "m", "unknown", "e", 1, false });
    EXPECT_FALSE(res.bOk);
    // Key and extra text are returned on failure too, so a caller can tell which download it was.
    EXPECT_EQ(res.sKey + res.sExtra, "unknowne");
    EXPECT_EQ(Code(), 3091);
    EXPECT_EQ(Text().rfind("down file error acl_error=", 0), 0u) << Text();
    EXPECT_NE(Text().find(",httpcode=404"), std::string::npos) << Text();

    Script(500, "boom");
    res = sdk->GetSdkDownload()->DownLoadFile({ 1, "m", "k", "", 1, false });
    EXPECT_FALSE(res.bOk);
    // A 500 gets another code than the 404 above, and its error text ends in the status.
    EXPECT_EQ(Code(), 2005);
    EXPECT_EQ(Text().substr(Text().size() - 3), "500") << Text();
    // The error page must not be saved as if it were the file. Its text has no known signature, so
    // the name would have ended in ".other".
    EXPECT_FALSE(fs::exists(dir.Folder() + "acct/msgfile/image/k.other"));
}

TEST_F(SideServices, ADownloadWritesItsPathIntoTheStoredMessageOnly)
{
    // Two nodes of type 2 share the key K, one of another type has a different key, and one has no
    // key at all. That shows which node the path goes to. The same body is put into the personal
    // and the group table.
    const std::string body = R"({"msg_body":[{"node_type":1,"url":"","key":"other","size":1},)"
                             R"({"node_type":0,"text":"hi"},{"node_type":2,"url":"","key":"K","misc":3},)"
                             R"({"node_type":2,"url":"","key":"K","misc":4}]})";
    Msg("insert into t_chat_message(msgid,msgtime,status,uid,cid,uname,direction,message,type,json_details) "
        "values('m1',5,3,'u2','c1','bob',1,'',1,'" + body + "');"
        "insert into t_group_message(msgid,msgtime,gid,gcid,status,uid,ucid,uname,direction,message,type,json_details) "
        "values('g1',5,'g','c1',3,'u2','c1','bob',1,'',1,'" + body + "');");
    Script(200, "voice!");
    ST_DOWNLOAD_RES res = sdk->GetSdkDownload()->DownLoadFile({ 2, "m1", "K", "", 1, false });
    ASSERT_TRUE(res.bOk);
    const std::string saved = dir.Folder() + "acct/msgfile/voice/K.other";
    EXPECT_EQ(res.sLocalPath, saved);

    // sqlite3 gives the stored body; Python's json reads its nodes.
    std::string stored = Msg("select json_details from t_chat_message where msgid='m1';");
    std::string script = dir.Folder() + "nodes.py";
    std::ofstream(script) << "import json,sys\n"
                             "for n in json.loads(sys.stdin.read())['msg_body']:\n"
                             "    print(n.get('node_type'), n.get('key'), n.get('local') or '-')\n";
    // The quoted 'EOF' keeps the shell from expanding anything in the JSON. The stored text
    // already ends in sqlite3's newline, so the closing EOF stands on a line of its own.
    std::string cmd = "python3 '" + script + "' <<'EOF'\n" + stored + "EOF\n";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string nodes;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe))
        nodes += buf;
    pclose(pipe);
    // Only the first node with the key gets the path; the second K still has none. "None" is
    // Python's word for the text node's absent key.
    EXPECT_EQ(nodes, "1 other -\n0 None -\n2 K " + saved + "\n2 K -\n");
    EXPECT_EQ(Msg("select json_details from t_group_message where msgid='g1';"), body + "\n")
        << "the personal chat's message only";

    // The group table for chat kind 2.
    Script(200, "voice!");
    // The same download with chat kind 2 looks the message up in the group table, which was
    // untouched until now.
    ASSERT_TRUE(sdk->GetSdkDownload()->DownLoadFile({ 2, "g1", "K", "", 2, false }).bOk);
    EXPECT_NE(Msg("select json_details from t_group_message where msgid='g1';").find(saved), std::string::npos);
}

TEST_F(SideServices, HostileKeysStayInsideTheirFolder)
{
    const std::string folder = dir.Folder() + "acct/msgfile/file";
    // Keys that would leave the folder if they were used as paths unchanged: a relative climb, an
    // absolute path, a backslash, and the two names that stand for folders.
    for (const std::string key : { "../../x", "/etc/x", "a\\b", "..", "." }) {
        SCOPED_TRACE(key);
        Script(200, "data");
        ST_DOWNLOAD_RES res = sdk->GetSdkDownload()->DownLoadFile({ 3, "m", key, "", 1, false });
        EXPECT_TRUE(res.bOk);
        // An empty path means that nothing was saved, and the download still counts as ok. Any
        // path that is returned must lie directly in the folder, not in one below it.
        if (!res.sLocalPath.empty()) {
            EXPECT_EQ(fs::path(res.sLocalPath).parent_path(), fs::path(folder));
            EXPECT_EQ(ReadAll(res.sLocalPath), "data");
        }
    }
    EXPECT_FALSE(fs::exists(dir.Folder() + "x.other"));
    // Where "../../x" would end up: two levels above msgfile/file is acct/.
    EXPECT_FALSE(fs::exists(dir.Folder() + "acct/x.other"));
    size_t inside = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        inside += entry.is_regular_file() ? 1 : 0;
    // The first three keys each leave a file of their own; a smaller count would mean that two of
    // them had been given the same name.
    EXPECT_EQ(inside, 3u) << "\"..\" and \".\" name no file";
}

} // namespace

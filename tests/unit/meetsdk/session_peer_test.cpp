// The meeting session against the scripted meeting service: what each operation
// sends (method, target, token header, body), how replies and refusals become
// the result and the last result, the tokens it keeps, its log lines, and the
// last result of each calling thread.

#include "log_capture.h"
#include "meeting_peer.h"

#include "meetsdk/mtsdk/mtsdk.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mtsdk;
using meettest::LogCapture;
using meettest::MeetingPeer;
using meettest::SeenRequest;

namespace {

using Strings = std::vector<std::string>;

// The "A1" here is what later checks expect in the accessToken header.
const std::string kAuthOk = R"({"tag":"","status":200,"token":"A1","info":"ok"})";
// The "S1" here is what later checks expect in the sessionToken header.
const std::string kJoinOk = R"({"roomToken":"R1","sessionToken":"S1","cid":"c1","groupid":"g1","topic":"t"})";
const std::string kStatusOk = R"({"audio":"on","compere":{"uid":"u1","cid":"c1"},"roomName":"Weekly"})";
// The full-width colon of the warning lines, in UTF-8.
const std::string kColon = "\xEF\xBC\x9A";

// Builds the last result's text for a required field that did not read. Req("CreateRoomRes",
// "cid") gives "required [mtsdk::CreateRoomRes.cid] failed:{}"; the braces at the end are literal
// text, not a placeholder.
std::string Req(const char* record, const char* key)
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{}";
}

// One peer serves the whole suite and is reset before each test, while each test gets its own root
// and session through m_root. The access token outlives a root, so it is cleared both before and
// after a test.
class SessionPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        // Nulled after the delete so that a later use cannot reach the freed peer through the
        // static pointer.
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        s_peer->Reset();
        m_root->SetAccount({ "u1", "c1", "s1", "" });
        // The URL carries a path prefix on purpose: the targets the peer sees must not contain it.
        // The server also has to be set before any operation, which would otherwise return 11 and
        // send nothing.
        m_root->SetMeetServer(s_peer->BaseUrl("/meet/prefix"));
        Session().ResetToken(); // the access token is process-wide
    }
    // Cleared again here so that tests outside this fixture, run later in the same process, do not
    // start with a held token.
    void TearDown() override { Session().ResetToken(); }

    // The reference is good only as long as m_root lives, which is the whole test.
    IMtSession& Session() { return *m_root->GetSession(); }
    MeetingPeer& Peer() { return *s_peer; }

    // Leaves the session holding "A1". The request stays in the peer's record, so a test that
    // counts requests has to call Take() afterwards. The ASSERT ends only this helper; the calling
    // test goes on after a failure.
    void HoldAccessToken()
    {
        Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
        // Forced, so that the request goes out even if a token is already held.
        ASSERT_EQ(Session().GetToken(10, true), 200);
    }
    // Leaves the session in room r1 with session token "S1". The closing Take() empties the peer's
    // record, which also discards the request of a HoldAccessToken() called before it.
    void JoinRoom()
    {
        Peer().Reply("POST", "/1.0/rooms/r1/token", 200, kJoinOk);
        JoinRoomRes joined;
        ASSERT_EQ(Session().JoinRoom({ "r1", { false, "s1", "", "Ann", "" } }, joined, 10), 200);
        Peer().Take();
    }
    // Take() empties the record, so each call covers only what was sent since the last one. With
    // nothing sent it returns an empty request, and the caller's checks then fail instead of
    // indexing an empty vector.
    SeenRequest TakeOne()
    {
        auto seen = Peer().Take();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? SeenRequest {} : seen[0];
    }
    // Code and text are read together, so one comparison covers the whole last result of the
    // calling thread.
    std::pair<std::string, std::string> Last() { return { Session().GetErrorCode(), Session().GetErrorDesc() }; }

    static inline MeetingPeer* s_peer = nullptr;
    std::unique_ptr<MtSdk> m_root = CreateMtSdk();
};

} // namespace

TEST_F(SessionPeer, AccessTokenIsAskedOnceUnlessForced)
{
    LogCapture log;
    Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
    // Not forced, but nothing is held after SetUp, so the request still goes out.
    EXPECT_EQ(Session().GetToken(10, false), 200);
    SeenRequest auth = TakeOne();
    EXPECT_EQ(auth.method, "POST");
    EXPECT_EQ(auth.target, "/1.0/auth"); // the URL's path prefix is not sent
    EXPECT_EQ(auth.body, R"({"tag":"","sid":"s1","cid":"c1","uid":"u1"})");
    EXPECT_TRUE(auth.Header("accessToken").empty());
    EXPECT_TRUE(auth.Header("sessionToken").empty());
    EXPECT_EQ(Last(), std::make_pair(std::string("200"), std::string("OK")));
    // The logged URL keeps the path prefix although the target that was sent does not have it.
    EXPECT_EQ(log.Texts("mtsdk::MtSession::GetToken"),
        (Strings { "url = " + Peer().BaseUrl("/meet/prefix") + "/1.0/auth", "EC: 200, OK, httpCode: 200" }));

    // The held token answers this call: the result is 200 as if a reply had come, yet the peer
    // sees nothing.
    EXPECT_EQ(Session().GetToken(10, false), 200);
    EXPECT_TRUE(Peer().Take().empty());
    // Forcing asks again despite the held token. The reply scripted at the top serves this second
    // request too.
    EXPECT_EQ(Session().GetToken(10, true), 200);
    EXPECT_EQ(Peer().Take().size(), 1u);

    // The held token goes on the user's operations.
    Peer().Reply("GET", "/1.0/userpermission", 200,
        R"({"resolution":"1080p","multiview":1,"partyLimit":50,"record":1,"status":0})");
    UserPermissionRes permission;
    EXPECT_EQ(Session().UserPermission({}, permission, 10), 200);
    EXPECT_EQ(permission.permission, (UserPermission { "1080p", 1, 50, 1, 0 }));
    EXPECT_EQ(TakeOne().Header("accessToken"), Strings { "A1" });
}

// The returned value is the HTTP status, or 0 when no reply came, while the last result tells
// whether the reply could be used. A 200 reply without "status" therefore returns 200 and sets
// 10001.
TEST_F(SessionPeer, AccessTokenRepliesThatHoldNoToken)
{
    // Without "status" the token in the reply is not held, but without "info" it is, because a
    // failed read does not undo the fields already taken.
    struct Row {
        const char* what;
        int status;
        std::string body; // dropped connection when empty
        int result;
        std::string code, desc;
        bool held; // an unforced call then sends nothing
    } rows[] = {
        { "refused", 401, R"({"error":401,"description":"bad sid"})", 401, "401", "bad sid", false },
        { "no status", 200, R"({"tag":"x","token":"A2","info":"i"})", 200, "10001",
            Req("access_token_reply_t", "status"), false },
        { "not JSON", 200, "token=A2", 200, "10001", Req("access_token_reply_t", "status"), false },
        { "refused, not JSON", 500, "oops", 500, "0", "", false },
        { "dropped", 0, "", 0, "-1", "status=-1 info=requet failed", false },
        // What read stays: a reply without info still leaves its token held.
        { "no info", 200, R"({"status":200,"token":"A3"})", 200, "10001", Req("access_token_reply_t", "info"), true },
    };
    for (const Row& r : rows) {
        Session().ResetToken();
        // Every row starts with "A1" held, so a row with held == false also shows that the forced
        // call dropped the old token.
        HoldAccessToken();
        Peer().Take();
        LogCapture log;
        if (r.body.empty())
            Peer().Drop("POST", "/1.0/auth");
        else
            Peer().Reply("POST", "/1.0/auth", r.status, r.body);
        EXPECT_EQ(Session().GetToken(10, true), r.result) << r.what;
        EXPECT_EQ(Last(), std::make_pair(r.code, r.desc)) << r.what;
        // Only the last line is compared: it closes the call with code, text and HTTP status,
        // whatever was logged before it.
        EXPECT_EQ(log.Texts("mtsdk::MtSession::GetToken").back(),
            "EC: " + r.code + ", " + r.desc + ", httpCode: " + std::to_string(r.result))
            << r.what;
        // Discards the forced call's request, so that the count below covers only the unforced
        // call.
        Peer().Take();
        // Replaces the row's script with a refusal. The unforced call is made only to see whether
        // it sends: one request means no token was held, none means one was.
        Peer().Reply("POST", "/1.0/auth", 401, R"({"error":401,"description":"again"})");
        Session().GetToken(10, false);
        EXPECT_EQ(Peer().Take().size(), r.held ? 0u : 1u) << r.what;
    }
}

// The held token is dropped before the server check, so even a call that returns 11 and sends
// nothing leaves the session without one. The unforced call at the end must then ask the peer
// again.
TEST_F(SessionPeer, ForcedTokenWithoutServerStillForgetsTheHeldOne)
{
    HoldAccessToken();
    m_root->SetMeetServer("");
    EXPECT_EQ(Session().GetToken(10, true), 11);
    m_root->SetMeetServer(s_peer->BaseUrl());
    // Removes the request made by HoldAccessToken(), leaving the final count to the last call
    // alone.
    Peer().Take();
    Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
    EXPECT_EQ(Session().GetToken(10, false), 200);
    EXPECT_EQ(Peer().Take().size(), 1u);
}

TEST_F(SessionPeer, JoinKeepsTheRoomWhoseSessionTokenLaterCallsSend)
{
    HoldAccessToken();
    Peer().Take();
    Peer().Reply("POST", "/1.0/rooms/r1/token", 200, kJoinOk);
    JoinRoomRes joined;
    // A join is authorised by the access token; the session token exists only once its reply has
    // been read.
    EXPECT_EQ(Session().JoinRoom({ "r1", { true, "s1", "pc", "Ann", "lbl" } }, joined, 10), 200);
    EXPECT_EQ(joined, (JoinRoomRes { "R1", "S1", "c1", "g1", "t" }));
    SeenRequest join = TakeOne();
    EXPECT_EQ(join.body, R"({"force":true,"sid":"s1","passCode":"pc","userName":"Ann","label":"lbl"})");
    EXPECT_EQ(join.Header("accessToken"), Strings { "A1" });
    EXPECT_TRUE(join.Header("sessionToken").empty());
    EXPECT_EQ(Session().GetSessionToken(), "S1");

    // Failed joins leave the earlier room in place.
    Peer().Reply("POST", "/1.0/rooms/r2/token", 401, R"({"error":401,"description":"locked"})");
    EXPECT_EQ(Session().JoinRoom({ "r2", { false, "", "", "Ann", "" } }, joined, 10), 401);
    Peer().Reply("POST", "/1.0/rooms/r2/token", 200, R"({"roomToken":"R2","sessionToken":"S2"})");
    // The reply lacks cid, groupid and topic. The HTTP status is still returned as 200, but the
    // last result is 10001 and "S2" is not taken over.
    EXPECT_EQ(Session().JoinRoom({ "r2", { false, "", "", "Ann", "" } }, joined, 10), 200);
    EXPECT_EQ(Last().first, "10001");
    EXPECT_EQ(Session().GetSessionToken(), "S1");
    Peer().Take();

    // The steps run in order on one session, each starting from the token the one before left.
    // That is why the failed refresh expects "S2" and not "S1".
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string sent;
    } steps[] = {
        { "joined", [] {}, "S1" },
        { "refreshed", [&] {
              Peer().Reply("GET", "/1.0/rooms/r1/refreshsessiontoken", 200, R"({"sessionToken":"S2"})");
              RefreshTokenRes refreshed;
              EXPECT_EQ(Session().RefreshSessionToken({ "r1" }, refreshed, 10), 200);
              EXPECT_EQ(refreshed.sessionToken, "S2");
              SeenRequest refresh = TakeOne();
              // The refresh itself still goes out with the old token; only its reply replaces it.
              EXPECT_EQ(refresh.Header("sessionToken"), Strings { "S1" });
              EXPECT_EQ(refresh.body, "");
          },
            "S2" },
        { "refresh without a token", [&] {
              Peer().Reply("GET", "/1.0/rooms/r1/refreshsessiontoken", 200, R"({"token":"S3"})");
              RefreshTokenRes refreshed;
              // The reply names its field "token", so the required sessionToken is missing: the
              // call returns 200, the last result is 10001 and the earlier "S2" stays in use.
              EXPECT_EQ(Session().RefreshSessionToken({ "r1" }, refreshed, 10), 200);
              EXPECT_EQ(Last(), std::make_pair(std::string("10001"), Req("RefreshTokenRes", "sessionToken")));
              Peer().Take();
          },
            "S2" },
        { "set", [&] { Session().SetSessionToken("S9"); }, "S9" },
        // Sent even when empty.
        { "reset", [&] { Session().ResetToken(); }, "" },
    };
    // A status request after each step shows which session token is really sent, since it travels
    // in that request's header.
    for (const Step& s : steps) {
        s.change();
        Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk);
        GetRoomStatusRes status;
        EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 10), 200) << s.what;
        SeenRequest seen = TakeOne();
        // A list holding one empty string means the header is present with an empty value; an
        // absent header would give an empty list.
        EXPECT_EQ(seen.Header("sessionToken"), Strings { s.sent }) << s.what;
        EXPECT_TRUE(seen.Header("accessToken").empty()) << s.what;
    }
}

// Each operation: what the peer sees, and a 200 reply read as the operation says.
TEST_F(SessionPeer, EachOperationSendsWhatItShould)
{
    // Both tokens are held, so an operation that sends the wrong one, or both, shows up in the
    // header checks.
    HoldAccessToken();
    JoinRoom();
    // Serves twice: ToJson(info) is the peer's reply, and the record read back must equal info.
    // That makes the row a round trip through the JSON form.
    GetRoomInfoRes info;
    info.roomId = "r1";
    info.topic = "Weekly";
    info.recordDetails = { { "rec1", 5, 0 } };
    RoomViewMode views;
    views.mixInfos.push_back({ "common", 5, true, "L1", {} });

    // The lambdas capture the result records by reference, so those have to be declared before the
    // table and outlive it. Each check runs after its call and sees what the call filled in.
    struct Row {
        const char* method;
        const char* target;
        const char* token; // "accessToken", "sessionToken" or none
        std::string body;
        std::string reply;
        std::function<int()> call;
        std::function<void()> check;
    };
    CreateRoomRes created;
    GetRoomInfoRes gotInfo;
    std::vector<User> users;
    UserPermission permission;
    QueryParticipantRoleRes role;
    std::vector<Stream> streams;
    GetRoomStatusRes status;
    DeleteRoomRes deleted;
    KickParticipantRes kicked;
    UpdateStreamsRes updated;
    ChangeRoomAudioRes audio;
    SetRoomViewModeRes viewSet;
    ChangeRoomViewIntervalRes intervals;
    SetRoomStatusRes statusSet;
    // Not JSON on purpose: operations that ignore the reply body must still end with "200" and
    // "OK".
    const std::string notRead = "not read at all";
    // Ids are escaped in the target, "p/1" as p%2F1 and "c 1" as c%201. The role query is the one
    // row that expects no token header. Three rows post to the same status target and differ only
    // in their body.
    Row rows[] = {
        { "POST", "/1.0/rooms", "accessToken", R"({"name":"N","compere":"C","templt":2})",
            R"({"roomid":"r9","cid":"c1","groupid":"g9"})",
            [&] { return Session().CreateRoom({ "N", "C", 2 }, created, 10); },
            [&] { EXPECT_EQ(created, (CreateRoomRes { "r9", "c1", "g9" })); } },
        { "GET", "/1.0/rooms/r1", "sessionToken", "", ToJson(info),
            [&] { return Session().GetRoomInfo({ "r1" }, gotInfo, 10); },
            [&] {
                EXPECT_EQ(gotInfo, info);
                EXPECT_EQ(GetRunningRecorderId(gotInfo.recordDetails), "rec1");
            } },
        { "DELETE", "/1.0/rooms/r1", "sessionToken", "", notRead,
            [&] { return Session().DeleteRoom({ "r1" }, deleted, 10); }, [] {} },
        { "DELETE", "/1.0/rooms/r1/participants/p%2F1", "sessionToken", "", notRead,
            [&] { return Session().KickParticipant({ "r1", "p/1" }, kicked, 10); }, [] {} },
        { "GET", "/1.0/rooms/r1/participants", "sessionToken", "",
            R"([{"userName":"Ann","userId":"u1","participantId":"p1"}])",
            [&] { return Session().GetParticipant({ "r1" }, users, 10); },
            [&] { EXPECT_EQ(users, (std::vector<User> { { "Ann", "u1", "p1" } })); } },
        { "GET", "/1.0/userpermission", "accessToken", "",
            R"({"resolution":"720p","multiview":0,"partyLimit":9,"record":0,"status":1})",
            [&] { return Session().UserPermission({}, permission, 10); },
            [&] { EXPECT_EQ(permission, (UserPermission { "720p", 0, 9, 0, 1 })); } },
        { "GET", "/1.0/rooms/r1/role/cid/c%201/uid/u1", nullptr, "", R"({"role":2})",
            [&] { return Session().QueryParticipantRole({ "r1", "c 1", "u1" }, role, 10); },
            [&] { EXPECT_EQ(role.role, 2); } },
        { "POST", "/1.0/rooms/r1/streams/st1", "sessionToken", R"({"op":"stopVideo","view":"","stream":"","region":""})",
            notRead, [&] { return Session().UpdateStream({ "r1", "st1", { "stopVideo", "", "", "" } }, updated, 10); },
            [] {} },
        { "GET", "/1.0/rooms/r1/streams", "sessionToken", "", R"([{"id":"st1","type":"forward","info":{}}])",
            [&] { return Session().GetStreamInfo({ "r1" }, streams, 10); },
            [&] {
                ASSERT_EQ(streams.size(), 1u);
                EXPECT_EQ(streams[0].id, "st1");
            } },
        { "GET", "/1.0/rooms/r1/status", "sessionToken", "", kStatusOk,
            [&] { return Session().GetRoomStatus({ "r1" }, status, 10); },
            [&] { EXPECT_EQ(status.roomName, "Weekly"); } },
        { "POST", "/1.0/rooms/r1/status", "sessionToken", R"({"audio":"off"})", notRead,
            [&] { return Session().ChangeRoomAudio({ "r1", { "off" } }, audio, 10); }, [] {} },
        { "POST", "/1.0/rooms/r1/status", "sessionToken",
            R"({"mixInfos":[{"name":"common","mixInterval":5,"manual":true,"layoutid":"L1","customLayout":[]}]})",
            notRead, [&] { return Session().SetRoomViewMode({ "r1", views }, viewSet, 10); }, [] {} },
        { "POST", "/1.0/rooms/r1/status", "sessionToken", R"({"mixInfos":[{"mixInterval":7,"name":"common"}]})",
            notRead,
            [&] { return Session().ChangeRoomViewInterval({ "r1", { { { 7, "common" } } } }, intervals, 10); },
            [] {} },
        // Sent as GET; any reply reads.
        { "GET", "/1.0/rooms/r1/status", "sessionToken", "", "{}",
            [&] { return Session().SetRoomStatus({ "r1" }, statusSet, 10); }, [] {} },
    };
    for (const Row& r : rows) {
        std::string what = std::string(r.method) + " " + r.target;
        // Scripted just before its own call, because several rows share a method and target and
        // need different replies.
        Peer().Reply(r.method, r.target, 200, r.reply);
        EXPECT_EQ(r.call(), 200) << what;
        // Compared before the row's check, and after every operation, so a leftover code from the
        // row before would show.
        EXPECT_EQ(Last(), std::make_pair(std::string("200"), std::string("OK"))) << what;
        r.check();
        SeenRequest seen = TakeOne();
        EXPECT_EQ(seen.method, r.method) << what;
        EXPECT_EQ(seen.target, r.target) << what;
        EXPECT_EQ(seen.body, r.body) << what;
        // The length is sent even for an empty body, as "0", and that includes GET and DELETE.
        EXPECT_EQ(seen.Header("Content-Length"), Strings { std::to_string(r.body.size()) }) << what;
        // A row naming the other token, or none, expects no such header at all rather than an
        // empty one.
        EXPECT_EQ(seen.Header("accessToken"), r.token && std::string(r.token) == "accessToken" ? Strings { "A1" }
                                                                                             : Strings {})
            << what;
        EXPECT_EQ(seen.Header("sessionToken"), r.token && std::string(r.token) == "sessionToken" ? Strings { "S1" }
                                                                                               : Strings {})
            << what;
    }
}

// One operation through every kind of outcome: the result and the last result.
TEST_F(SessionPeer, OutcomesBecomeTheLastResult)
{
    // No access token is held here; the join and the status requests succeed without it.
    JoinRoom();
    // The result is the HTTP status, or 0 for a dropped connection, while code and text come from
    // the error record, the failed read or the connection. A 403 whose record says 4031 returns
    // 403 but leaves "4031" as the code.
    struct Row {
        const char* what;
        int status; // 0: the connection is dropped
        std::string body;
        int result;
        std::string code, desc;
        std::string warning;
    } rows[] = {
        { "refused with the error record", 401, R"({"error":401,"description":"expired"})", 401, "401", "expired",
            "request failed" + kColon + "ec:401, em:expired" },
        { "what reads of the error record stays", 403, R"({"error":4031})", 403, "4031", "",
            "request failed" + kColon + "ec:4031, em:" },
        { "refused without a record", 404, "<html>gone</html>", 404, "0", "", "request failed" + kColon + "ec:0, em:" },
        { "200 that does not read", 200, R"({"audio":"on"})", 200, "10001", Req("GetRoomStatusRes", "compere"),
            "parse Json error" + kColon + "ec:10001, em:" + Req("GetRoomStatusRes", "compere") },
        { "200 that is not JSON", 200, "OK!", 200, "10001", Req("GetRoomStatusRes", "audio"),
            "parse Json error" + kColon + "ec:10001, em:" + Req("GetRoomStatusRes", "audio") },
        { "dropped", 0, "", 0, "-1", "status=-1 info=requet failed",
            "request failed" + kColon + "ec:-1, em:status=-1 info=requet failed" },
    };
    // All rows use one session, so the empty text of the second row also shows that "expired" from
    // the first does not linger.
    for (const Row& r : rows) {
        LogCapture log;
        if (r.status == 0)
            Peer().Drop("GET", "/1.0/rooms/r1/status");
        else
            Peer().Reply("GET", "/1.0/rooms/r1/status", r.status, r.body);
        GetRoomStatusRes status;
        EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 10), r.result) << r.what;
        EXPECT_EQ(Last(), std::make_pair(r.code, r.desc)) << r.what;
        auto lines = log.Lines();
        // Stops here if nothing was logged, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty()) << r.what;
        EXPECT_EQ(lines.back().text, r.warning) << r.what;
        EXPECT_EQ(lines.back().level, netkit::LogLevel::Warning) << r.what;
        EXPECT_EQ(lines.back().function, "mtsdk::MtSession::GetRoomStatus") << r.what;
        // rfind with position 0 can match only at the start, so this tests the prefix of the whole
        // line.
        EXPECT_EQ(lines.back().whole.rfind("mtsession.cpp(", 0), 0u) << lines.back().whole;
    }

    // Nothing listens: no reply at all.
    m_root->SetMeetServer("https://localhost:" + std::to_string(nettest::ClosedPort()));
    GetRoomStatusRes status;
    // With no listener the result is 0 as for a dropped connection, but the text differs: no
    // connection was made, so no request was sent.
    EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 5), 0);
    EXPECT_EQ(Last(), std::make_pair(std::string("-1"), std::string("status=-1 info=no connection available!")));
    // An operation without a reply record reads nothing, whatever the body.
    m_root->SetMeetServer(s_peer->BaseUrl());
    // Broken JSON, yet the call below ends with "OK" because a delete does not parse its reply.
    Peer().Reply("DELETE", "/1.0/rooms/r1", 200, "[1,2");
    DeleteRoomRes deleted;
    EXPECT_EQ(Session().DeleteRoom({ "r1" }, deleted, 10), 200);
    EXPECT_EQ(Last(), std::make_pair(std::string("200"), std::string("OK")));
}

// List operations add to the caller's vector and skip elements that do not read. Each element sets
// the last result anew, so an unreadable one in the middle ends as "200" and only one at the end
// leaves 10001. Without elements nothing sets it and the earlier value stays.
TEST_F(SessionPeer, ListsAppendAndTheirLastElementDecides)
{
    JoinRoom();
    // This element has no userId and still reads, so that field is optional. The next one fails
    // because it also lacks participantId.
    const std::string ann = R"({"userName":"Ann","participantId":"p1"})";
    const std::string bad = R"({"userName":"Bob"})";
    const std::string cat = R"({"userName":"Cat","userId":"u3","participantId":"p3"})";
    struct Row {
        const char* what;
        std::string reply;
        size_t appended;
        std::string code; // "401": left as the operation before set it
        size_t warnings;
    } rows[] = {
        { "empty array", "[]", 0, "401", 0 },
        { "bad element in the middle", "[" + ann + "," + bad + "," + cat + "]", 2, "200", 1 },
        { "bad element last", "[" + ann + "," + bad + "]", 1, "10001", 1 },
        { "object instead of an array", R"({"a":)" + ann + "}", 0, "401", 0 },
        { "not JSON", "users", 0, "401", 0 },
    };
    for (const Row& r : rows) {
        // An earlier refusal sets the last result that a list may leave alone.
        Peer().Reply("GET", "/1.0/rooms/r1", 401, R"({"error":401,"description":"before"})");
        GetRoomInfoRes info;
        ASSERT_EQ(Session().GetRoomInfo({ "r1" }, info, 10), 401);
        // Started after the refused call, so that its warning is not counted with those of the
        // list.
        LogCapture log;
        Peer().Reply("GET", "/1.0/rooms/r1/participants", 200, r.reply);
        // One entry is already in the vector; it must survive in first place, which is why the
        // size check adds 1.
        std::vector<User> users { { "Zed", "", "p0" } };
        EXPECT_EQ(Session().GetParticipant({ "r1" }, users, 10), 200) << r.what;
        EXPECT_EQ(users.size(), 1 + r.appended) << r.what;
        EXPECT_EQ(users[0].userName, "Zed") << r.what;
        EXPECT_EQ(Session().GetErrorCode(), r.code) << r.what;
        EXPECT_EQ(log.Texts("mtsdk::MtSession::GetParticipant").size(), r.warnings) << r.what;
    }

    Peer().Reply("GET", "/1.0/rooms/r1/streams", 200,
        R"([{"id":"a","type":"mixed","info":{"label":"common"}},{"id":"b","type":"forward","info":{}}])");
    // The vector is not cleared between the two calls: two streams each time give four, and index
    // 2 is the first stream of the second reply. A caller who wants a fresh list must pass an
    // empty vector.
    std::vector<Stream> streams;
    EXPECT_EQ(Session().GetStreamInfo({ "r1" }, streams, 10), 200);
    EXPECT_EQ(Session().GetStreamInfo({ "r1" }, streams, 10), 200);
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[2].id, "a");
    EXPECT_EQ(streams[0].info.label, "common");
}

// Every mixInfos array in the reply is logged, also one nested inside an unknown object, in the
// order of the text. Only the top-level one fills the status record, so it ends with a single
// entry.
TEST_F(SessionPeer, RoomStatusLogsEveryViewListInDocumentOrder)
{
    JoinRoom();
    LogCapture log;
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200,
        R"({"audio":"on","extra":{"mixInfos":[{"x":1}]},"compere":{"uid":"u1","cid":"c1"},"roomName":"W",)"
        R"("mixInfos":[{"name":"common","mixInterval":5,"manual":false}]})");
    GetRoomStatusRes status;
    EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 10), 200);
    EXPECT_EQ(log.Texts("mtsdk::MtSession::GetRoomStatus"),
        (Strings { R"([{"x":1}])", R"([{"name":"common","mixInterval":5,"manual":false}])" }));
    ASSERT_EQ(status.mixInfos.size(), 1u);
    EXPECT_EQ(status.mixInfos[0].mixInterval, 5);

    log.Clear();
    // This reply has no mixInfos: nothing is logged, and the read still succeeds because the field
    // is optional.
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk);
    EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 10), 200);
    EXPECT_TRUE(log.Texts("mtsdk::MtSession::GetRoomStatus").empty());
    EXPECT_EQ(Last().first, "200");

    log.Clear();
    // The spaces in this reply are there to show that the logged line is the JSON written out
    // again in compact form, not the raw body.
    Peer().Reply("GET", "/1.0/rooms/r1/role/cid/c1/uid/u1", 200, R"({"role":1, "x" : [ 1 ]})");
    QueryParticipantRoleRes role;
    EXPECT_EQ(Session().QueryParticipantRole({ "r1", "c1", "u1" }, role, 10), 200);
    EXPECT_EQ(log.Texts("mtsdk::MtSession::QueryParticipantRole"), Strings { R"({"role":1,"x":[1]})" });
}

// The lines are compared as a whole list, so their wording, number and order all count. The
// request body comes first and the line with code, text and HTTP status last, whichever way the
// call ends.
TEST_F(SessionPeer, CreateRoomWritesItsLines)
{
    HoldAccessToken();
    const std::string body = R"({"name":"N","compere":"C","templt":0})";
    LogCapture log;
    Peer().Reply("POST", "/1.0/rooms", 200, R"({"roomid":"r9","cid":"c1","groupid":"g9"})");
    CreateRoomRes created;
    EXPECT_EQ(Session().CreateRoom({ "N", "C", 0 }, created, 10), 200);
    EXPECT_EQ(log.Texts("mtsdk::MtSession::CreateRoom"),
        (Strings { body, "http_status == 200", "parse create_res", "OK", "200", "EC: 200, OK, httpCode: 200" }));

    log.Clear();
    // Without cid the "OK" and "200" lines give way to one parse warning, and the closing line
    // pairs code 10001 with httpCode 200.
    Peer().Reply("POST", "/1.0/rooms", 200, R"({"roomid":"r9"})");
    EXPECT_EQ(Session().CreateRoom({ "N", "C", 0 }, created, 10), 200);
    std::string failed = Req("CreateRoomRes", "cid");
    EXPECT_EQ(log.Texts("mtsdk::MtSession::CreateRoom"),
        (Strings { body, "http_status == 200", "parse create_res", "parse Json error" + kColon + "ec:10001, em:" + failed,
            "EC: 10001, " + failed + ", httpCode: 200" }));

    log.Clear();
    // Filled beforehand to show that a refusal leaves the caller's record as it was.
    CreateRoomRes untouched { "keep", "keep", "keep" };
    Peer().Reply("POST", "/1.0/rooms", 401, R"({"error":401,"description":"token refused"})");
    EXPECT_EQ(Session().CreateRoom({ "N", "C", 0 }, untouched, 10), 401);
    EXPECT_EQ(untouched, (CreateRoomRes { "keep", "keep", "keep" }));
    EXPECT_EQ(log.Texts("mtsdk::MtSession::CreateRoom"),
        (Strings { body, "http_status != 200", "request failed" + kColon + "ec:401, em:token refused",
            "EC: 401, token refused, httpCode: 401" }));
}

// Ids are escaped before they enter the path, so a slash cannot add a segment and a line break
// cannot end the request line. Tokens are not escaped; a token with a line break makes the request
// fail instead.
TEST_F(SessionPeer, IdsStayOneSegmentAndTokensCannotAddHeaderLines)
{
    JoinRoom();
    struct Row {
        std::string room;
        std::string target;
    } rows[] = {
        { "a/../b?x#y z", "/1.0/rooms/a%2F..%2Fb%3Fx%23y%20z/status" },
        { "..", "/1.0/rooms/%2E%2E/status" },
        { "r1\r\nX-Injected: 1", "/1.0/rooms/r1%0D%0AX-Injected%3A%201/status" },
    };
    for (const Row& r : rows) {
        // Scripted under the escaped target, so the call gets its 200 only if the path was sent in
        // exactly that form.
        Peer().Reply("GET", r.target, 200, kStatusOk);
        GetRoomStatusRes status;
        EXPECT_EQ(Session().GetRoomStatus({ r.room }, status, 10), 200) << r.room;
        auto seen = Peer().Take();
        ASSERT_EQ(seen.size(), 1u) << r.room;
        EXPECT_EQ(seen[0].target, r.target);
        EXPECT_TRUE(seen[0].Header("X-Injected").empty());
    }

    // Setting the token succeeds; the line break matters only when the next request puts it into a
    // header.
    Session().SetSessionToken("S1\r\nX-Injected: 1");
    GetRoomStatusRes status;
    // The result is 0 with the same code and text as a dropped connection, so the caller cannot
    // tell the two apart.
    EXPECT_EQ(Session().GetRoomStatus({ "r1" }, status, 10), 0);
    EXPECT_EQ(Last(), std::make_pair(std::string("-1"), std::string("status=-1 info=requet failed")));
    // The failure comes before sending: no request, not even one without the token, reaches the
    // peer.
    EXPECT_TRUE(Peer().Take().empty());
}

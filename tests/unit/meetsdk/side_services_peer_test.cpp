// The document and personal-room clients against scripted services of their
// own (one meeting peer each): what each operation sends, how replies are read,
// what is logged, and what happens unconfigured.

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
using Outcome = std::pair<std::string, std::string>;

// What GetErrorCode and GetErrorDesc give after a success, kept as a pair so that one comparison
// covers both.
const Outcome kOk { "200", "OK" };
// Stands between "request failed" and "ec:" in the failure line. It is spelled as escaped bytes so
// that the match does not depend on how this source file is encoded.
const std::string kColon = "\xEF\xBC\x9A";

// Keeps the order of seen.headers and any repeated name, so comparing the result checks the order
// and the number of headers as well as their presence.
Strings HeaderNames(const SeenRequest& seen)
{
    Strings names;
    for (const auto& [name, value] : seen.headers)
        names.push_back(name);
    return names;
}

// The two peers are shared by the whole suite, while m_root is made anew for each test, since
// GoogleTest builds a new fixture object per test. Settings made on the root therefore end with
// the test, but what a peer was told or has received would carry over without the Reset calls in
// SetUp.
class SideServicesPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_doc = new MeetingPeer();
        s_api = new MeetingPeer();
    }
    static void TearDownTestSuite()
    {
        delete s_api;
        delete s_doc;
    }
    void SetUp() override
    {
        s_doc->Reset();
        s_api->Reset();
        // "sid-1" is the value the document client must send in its "token" header, with "sid" as
        // the token_type. The personal-room client does not use it: it sends the token given with
        // the request.
        m_root->SetAccount({ "u1", "c1", "sid-1", "" });
        // The document client takes host and port only, and always talks TLS.
        m_root->SetDocServer("http://localhost:" + std::to_string(s_doc->Port()) + "/own/path");
        // The path given here must not turn up in requests: PersonalRoomOperations expects targets
        // that start at /meet and a logged address of host and port.
        m_root->SetApiServer(s_api->BaseUrl("/ignored"));
    }

    CORVANADS& Doc() { return *m_root->GetDocService(); }
    Corvanaapi& Api() { return *m_root->GetApi(); }
    // Expects exactly one request since the last Take and removes it, so the next count starts
    // from zero. The size check does not stop the test, hence the empty SeenRequest: with no
    // request, the caller's comparisons fail instead of reading past the end. Some callers ignore
    // the result and use it just to clear the peer.
    static SeenRequest TakeOne(MeetingPeer& peer)
    {
        auto seen = peer.Take();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? SeenRequest {} : seen[0];
    }

    static inline MeetingPeer* s_doc = nullptr;
    static inline MeetingPeer* s_api = nullptr;
    // Built before SetUp runs, which configures it.
    std::unique_ptr<MtSdk> m_root = CreateMtSdk();
};

// Three entries for the list filter: the first is complete, the second has neither address, id nor
// name, and the third has an id but no address or name. Sizes come once as a string and once as a
// number too large for 32 bits, and the reply must still read without an error.
const std::string kFileOk = R"({"data":[{"downLoadUrl":"https://d/1?sig=secret","fileId":"f1","filename":"a.pdf"},)"
                            R"({"uid":"u9","size":"12"},{"fileId":"f3","size":5000000000}],"host":"h","logKey":"k",)"
                            R"("message":"ok","responseTime":12,"status":0})";

} // namespace

// One table row per operation; the loop scripts the reply, makes the call, then checks the result,
// the request and the log lines. The replies hold addresses containing "secret", which must arrive
// whole in the results and must not appear in the log.
TEST_F(SideServicesPeer, DocumentOperationsSendWhatTheyShould)
{
    DocShareHistoryRes history;
    DocShareCallRes called;
    DocShareInfoRes info;
    MeetSharingFileListRes files;
    MeetSharingMediaDownloadUrlRes download;
    MeetSharingFileListReq listQuery;
    // Set the query before the table is built: the expected body, ToJson(listQuery), is computed
    // there, while the call reads listQuery later through a reference. A field changed in between
    // would make the two differ.
    listQuery.roomId = "r1";
    listQuery.status = { 1, 2 };
    // The targets are written as they go over the wire, with reserved characters percent-encoded.
    // A room id "r&1" must become r%261 and a page "2#x" must become 2%23x; a bare & would start
    // another parameter and a bare # would cut the query off. call and check are closures because
    // the request and result types differ from row to row.
    struct Row {
        const char* method;
        std::string target;
        std::string body;
        std::string reply;
        std::function<int()> call;
        std::function<void()> check;
        const char* function;
        Strings info;
    } rows[] = {
        { "GET", "/corvanads/datashare/doc/share/history/room/list?roomId=r%261&cmd=3&page=2%23x", "",
            R"({"data":[{"cid":"c","cmd":3,"content":"x","fileId":"f","fileTitle":"t","host":"h","id":"1",)"
            R"("page":"2","roomId":"r","shareId":"s","uid":"u"}],"host":"h","logKey":"k","message":"m",)"
            R"("responseTime":5000000000,"status":0})",
            [&] { return Doc().DocShareHistory({ "r&1", 3, "2#x" }, history, 10); },
            [&] {
                // A failed ASSERT returns from this lambda alone, which is enough to keep the rest
                // of the check away from a result that was not filled; the loop goes on to the
                // request and the log.
                ASSERT_EQ(history.data.size(), 1u);
                // 5000000000 is above 4294967295, so a 32-bit field would lose the value.
                EXPECT_EQ(history.responseTime, 5000000000);
            },
            "mtsdk::CORVANADSImpl::DocShareHistory", {} },
        { "POST", "/corvanads/datashare/doc/share/call", ToJson(DocShareCallReq { true, 2, {}, "f", "t", "i", "m", 4,
                                                             "next", "r1", "s", "Ann", 150 }),
            R"({"data":{"any":1},"host":"h","logKey":"k","message":"m","responseTime":1,"status":0})",
            [&] {
                // These values repeat the ones given to ToJson for this row's expected body;
                // change both together or the body comparison fails.
                return Doc().DocShareCall({ true, 2, {}, "f", "t", "i", "m", 4, "next", "r1", "s", "Ann", 150 }, called, 10);
            },
            [&] { EXPECT_EQ(called.host, "h"); }, "mtsdk::CORVANADSImpl::DocShareCall", {} },
        { "GET", "/corvanads/datashare/doc/share/info?roomId=r%3F1&annotation=a%26b%3Dc", "",
            R"({"data":{"viewUrl":"https://v/1?sig=secret","annotations":[{"cmd":"x","ts":7}]},"status":0})",
            [&] { return Doc().DocShareInfo({ "r?1", "a&b=c" }, info, 10); },
            [&] {
                // The caller gets the address in full, signature included; only the log has to
                // leave it out.
                EXPECT_EQ(info.data.viewUrl, "https://v/1?sig=secret");
                ASSERT_EQ(info.data.annotations.size(), 1u);
                EXPECT_EQ(info.data.annotations[0].ts, 7);
            },
            "mtsdk::CORVANADSImpl::DocShareInfo", {} },
        { "POST", "/corvanads/meet_sharing_file/list", ToJson(listQuery), kFileOk,
            [&] { return Doc().MeetSharingFileList(listQuery, files, 10); },
            [&] {
                // The entry without an address, an id and a name is gone; the order stays.
                ASSERT_EQ(files.data.size(), 2u);
                EXPECT_EQ(files.data[0].fileId, "f1");
                // Third in the reply, second in the result. It has an id but no address or name,
                // so one of the three is enough for an entry to stay.
                EXPECT_EQ(files.data[1].fileId, "f3");
                EXPECT_EQ(files.data[1].size, 5000000000);
            },
            "mtsdk::CORVANADSImpl::MeetSharingFileList", {} },
        { "POST", "/corvanads/meet_sharing_media/download/url", R"({"expired":600,"fileId":"f1"})",
            R"({"data":"https://d/1?sig=secret","host":"h","logKey":"k","message":"m","responseTime":5000000000,)"
            R"("status":0})",
            [&] { return Doc().MeetSharingMediaDownloadUrl({ 600, "f1" }, download, 10); },
            [&] { EXPECT_EQ(download.data, "https://d/1?sig=secret"); }, "mtsdk::CORVANADSImpl::MeetSharingMediaDownloadUrl",
            {} },
    };
    // The form the client logs: host and port, without the scheme and without the "/own/path"
    // given in SetUp.
    const std::string addr = "localhost:" + std::to_string(s_doc->Port());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        s_doc->Reply(r.method, r.target, 200, r.reply);
        // Made anew for each row, so the exact comparisons below see the lines of this call and
        // not those of earlier rows.
        LogCapture log;
        EXPECT_EQ(r.call(), 200);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro's arguments at the comma.
        EXPECT_EQ((Outcome { Doc().GetErrorCode(), Doc().GetErrorDesc() }), kOk);
        r.check();
        SeenRequest seen = TakeOne(*s_doc);
        EXPECT_EQ(seen.method, r.method);
        EXPECT_EQ(seen.target, r.target);
        EXPECT_EQ(seen.body, r.body);
        // The whole list is compared, so an added, missing or moved header fails here. The two
        // token headers come after the general ones.
        EXPECT_EQ(HeaderNames(seen), (Strings { "Host", "Content-Type", "Connection", "Content-Length", "token",
                                         "token_type" }));
        EXPECT_EQ(seen.Header("token"), Strings { "sid-1" });
        EXPECT_EQ(seen.Header("token_type"), Strings { "sid" });
        // The lines: the address and path, the reply's length but never its text.
        Strings lines = log.Texts(r.function);
        std::string bytes = std::to_string(r.reply.size()) + " bytes";
        // "mtsdk::" has 7 characters, so "mtsdk::CORVANADSImpl::DocShareInfo" becomes
        // "CORVANADSImpl::DocShareInfo", the form the reply line starts with.
        std::string name = std::string(r.function).substr(7); // without "mtsdk::"
        // The operations log in three shapes. DocShareCall writes its request body in place of the
        // address, then the reply's length and the outcome in separate lines.
        if (std::string(r.function).ends_with("DocShareCall")) {
            EXPECT_EQ(lines, (Strings { r.body, "reply of " + bytes, "OK", "200", "EC: 200, OK, httpCode: 200" }));
        } else if (std::string(r.function).ends_with("DocShareHistory")) {
            // DocShareHistory writes no line about the length of its reply, unlike the other four.
            EXPECT_EQ(lines, (Strings { "url = " + addr + r.target, "EC: 200, OK, httpCode: 200" }));
        } else {
            EXPECT_EQ(lines, (Strings { "url = " + addr + r.target, name + "-> " + bytes + " \n",
                                 "EC: 200, OK, httpCode: 200" }));
        }
        // Without a function name Texts gives the lines of all functions, so an address logged by
        // some helper is found as well.
        for (const std::string& text : log.Texts())
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
}

TEST_F(SideServicesPeer, DocumentOutcomes)
{
    const char* list = "/corvanads/meet_sharing_file/list";
    MeetSharingFileListRes files;
    // A reply that does not read: what read stays, the filter does not run.
    s_doc->Reply("POST", list, 200, R"({"data":[{"uid":"u"}],"host":"h"})");
    // The return value is the HTTP status, so it stays 200 although the body could not be read; a
    // caller learns of that from the error code, 10001.
    EXPECT_EQ(Doc().MeetSharingFileList({}, files, 10), 200);
    EXPECT_EQ(Doc().GetErrorCode(), "10001");
    // The message names the missing field with its type. "data" and "host" are present, so the
    // first required field found missing is logKey.
    EXPECT_EQ(Doc().GetErrorDesc(), "required [mtsdk::MeetSharingFileListRes.logKey] failed:{}");
    // The one entry has just a uid, which the filter would have removed; a count of 1 shows that
    // the filter was skipped.
    EXPECT_EQ(files.data.size(), 1u);
    // Clears the peer, so that the check for no requests at the end of this test is not met by
    // this one.
    TakeOne(*s_doc);

    // Started after the first case, so that the list compared below holds the refused call alone.
    LogCapture log;
    s_doc->Reply("POST", "/corvanads/datashare/doc/share/call", 403, R"({"error":403,"description":"not host"})");
    DocShareCallRes called;
    EXPECT_EQ(Doc().DocShareCall({}, called, 10), 403);
    // For a refused request the description comes from the reply body's own "description" field.
    EXPECT_EQ(Doc().GetErrorDesc(), "not host");
    // On a refusal the request body is logged first, as on success, and then the failure in place
    // of the reply's length. The last line repeats the code and text from the body next to the
    // HTTP status.
    EXPECT_EQ(log.Texts("mtsdk::CORVANADSImpl::DocShareCall"),
        (Strings { ToJson(DocShareCallReq {}), "http_status != 200", "request failed" + kColon + "ec:403, em:not host",
            "EC: 403, not host, httpCode: 403" }));
    TakeOne(*s_doc);

    // A port the kit refuses: no pool, nothing sent.
    m_root->SetDocServer("https://localhost:abc/x");
    // No HTTP status was received, so the call returns 0 and the reason is in the error code and
    // text. The personal-room client without a server behaves differently: it returns -1 and
    // leaves the last error as it was.
    EXPECT_EQ(Doc().MeetSharingFileList({}, files, 10), 0);
    EXPECT_EQ(Doc().GetErrorCode(), "-1");
    EXPECT_EQ(Doc().GetErrorDesc(), "status=-1 info=no connections pool available!");
    EXPECT_TRUE(s_doc->Take().empty());
}

TEST_F(SideServicesPeer, PersonalRoomOperations)
{
    // The HTTP status will be 200 while the body says 1001, so the two cannot be confused in the
    // checks.
    const std::string fixedReply = R"({"timestamp":"t","status":1001,"message":"refused","data":{"roomId":"900",)"
                                   R"("personalFixedStatus":1,"meetLock":0,"sipHostPasscode":"1","sipGuestPasscode":"2",)"
                                   R"("accessNumber":"5000"},"token":"T2"})";
    // Leaves out ext2, which the check reads afterwards: the reply must be accepted without that
    // field.
    const std::string queryReply =
        R"({"timestamp":"t","status":0,"message":"ok","data":{"reservationId":5,"roomId":"900","title":"Mine",)"
        R"("reservationStartTime":"s","compereName":"Ann","compereId":"u1","meetStatus":0,"duration":60,"meetLock":1,)"
        R"("owner":true,"shortlink":"l","cid":"c1","available":true,"sipHostPasscode":"1","sipGuestPasscode":"2",)"
        R"("hostShortLink":"hl","hostPasscode":"3","phoneHostPassCode":"4","sec":false,"personalFixedStatus":1,)"
        R"("accessNumber":"5000"},"token":"T2"})";
    PersonalFixedRes fixed;
    QueryPersonalFixedRes queried;
    LockPersonalFixedRes locked;
    // body is compared as text, so the order of the JSON fields matters as much as their values.
    // The GET row has no body and must send a Content-Length of "0".
    struct Row {
        const char* method;
        const char* target;
        std::string body;
        std::string reply;
        std::function<int()> call;
        std::function<void()> check;
    } rows[] = {
        // The reply's own status says no; the client judges by the HTTP status.
        { "POST", "/meet/personalFixed", R"({"cid":"c1","roomId":"900","action":2})", fixedReply,
            [&] { return Api().PersonalFixed({ { "c1", "900", 2 }, "T1" }, fixed, 10); },
            [&] {
                EXPECT_EQ(fixed.status, 1001);
                EXPECT_EQ(fixed.data.accessNumber, "5000");
            } },
        { "GET", "/meet/personalFixed/get", "", queryReply,
            [&] { return Api().QueryPersonalFixed({ {}, "T1" }, queried, 10); },
            [&] {
                EXPECT_EQ(queried.data.title, "Mine");
                EXPECT_EQ(queried.data.ext2, "");
            } },
        { "POST", "/meet/personalFixed/lock", R"({"roomId":"900","meetLock":1})",
            R"({"timestamp":"t","status":0,"message":"ok","data":"locked","token":"T2"})",
            [&] { return Api().LockPersonalFixed({ { "900", 1 }, "T1" }, locked, 10); },
            [&] { EXPECT_EQ(locked.data, "locked"); } },
    };
    // The replies carry a token "T2", yet the rows that follow must still send the "T1" of their
    // own request: a token in a reply does not replace the caller's.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        s_api->Reply(r.method, r.target, 200, r.reply);
        LogCapture log;
        EXPECT_EQ(r.call(), 200);
        EXPECT_EQ((Outcome { Api().GetErrorCode(), Api().GetErrorDesc() }), kOk);
        r.check();
        SeenRequest seen = TakeOne(*s_api);
        EXPECT_EQ(seen.method, r.method);
        EXPECT_EQ(seen.target, r.target);
        EXPECT_EQ(seen.body, r.body);
        EXPECT_EQ(seen.Header("Content-Length"), Strings { std::to_string(r.body.size()) });
        // One header fewer than the document client sends: there is no token_type here.
        EXPECT_EQ(HeaderNames(seen), (Strings { "Host", "Content-Type", "Connection", "Content-Length", "token" }));
        EXPECT_EQ(seen.Header("token"), Strings { "T1" });
        // Only the first and last lines are fixed; lines logged between them may change without
        // failing this test.
        EXPECT_EQ(log.Texts().front(), "url = localhost:" + std::to_string(s_api->Port()) + r.target);
        EXPECT_EQ(log.Texts().back(), "EC: 200, OK, httpCode: 200");
    }
    // The document server must have seen nothing, which shows that the two clients keep their
    // addresses apart.
    EXPECT_TRUE(s_doc->Take().empty());

    // A query reply whose room lacks "sec".
    s_api->Reply("GET", "/meet/personalFixed/get", 200,
        R"({"timestamp":"t","status":0,"message":"ok","data":{},"token":"T"})");
    EXPECT_EQ(Api().QueryPersonalFixed({ {}, "T1" }, queried, 10), 200);
    EXPECT_EQ(Api().GetErrorCode(), "10001");
    // The failure inside the room is nested in the braces of the failure of "data". The data
    // object is empty, and the message names just reservationId, so reading ends at the first
    // required field it misses.
    EXPECT_EQ(Api().GetErrorDesc(),
        "required [mtsdk::QueryPersonalFixedRes.data] failed:{required [mtsdk::QueryPersonalFixedResData.reservationId] failed:{}}");
    TakeOne(*s_api);

    // Unconfigured: -1, nothing sent, the last error unchanged; the reserved slots.
    m_root->SetApiServer("");
    EXPECT_EQ(Api().PersonalFixed({}, fixed, 10), -1);
    EXPECT_EQ(Api().QueryPersonalFixed({}, queried, 10), -1);
    EXPECT_EQ(Api().LockPersonalFixed({}, locked, 10), -1);
    // Still the code of the failed query above. The three calls returned -1 without recording an
    // error, so their callers have to look at the return value.
    EXPECT_EQ(Api().GetErrorCode(), "10001");
    EXPECT_TRUE(s_api->Take().empty());
    EXPECT_EQ(Api().Reserved1(), "");
    Api().Reserved5();
    // The static_cast is not checked at run time; it holds as long as GetApi returns a
    // CorvanaapiImpl.
    EXPECT_EQ(static_cast<CorvanaapiImpl&>(Api()).Reserved8(1, -2, 3), 0);
    // Both getters must give the same object, so settings and errors seen through one are seen
    // through the other.
    EXPECT_EQ(m_root->GetCorvanaapi(), &Api());
}

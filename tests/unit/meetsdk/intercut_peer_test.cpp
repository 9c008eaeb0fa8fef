// The inter-cut client against a scripted inter-cut service of its own (a
// second meeting peer on another port): action words, the query path, the
// "sid" header, outcomes and their log lines.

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

// Separator between the title of a warning line and its "ec:" part. Spelled as byte escapes, so
// the comparison does not hang on how the compiler reads the encoding of the source.
const std::string kColon = "\xEF\xBC\x9A";
const char* kRoom = "/liveondemandinfos/r1";

// Runs the client between two peers: the inter-cut one answers, the meeting one must stay silent.
// Both are static and serve the whole suite, while the root is a member, so each test starts with
// a new client and no last error from the test before.
class InterCutPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_meeting = new MeetingPeer();
        s_interCut = new MeetingPeer();
    }
    static void TearDownTestSuite()
    {
        delete s_interCut;
        delete s_meeting;
    }
    void SetUp() override
    {
        // The peers outlive a test, so both are asked to reset before the new root is pointed at
        // them.
        s_meeting->Reset();
        s_interCut->Reset();
        m_root->SetAccount({ "u1", "c1", "sid-1", "" });
        m_root->SetMeetServer(s_meeting->BaseUrl());
        // The path in this URL must not reach the wire: the targets expected below begin at
        // "/liveondemandinfos", so only scheme, host and port count.
        m_root->SetInterCutServer(s_interCut->BaseUrl("/ignored"));
        // Set so that the header checks mean something: with a token at hand, its absence from a
        // request shows that the client left it out.
        m_root->GetSession()->SetSessionToken("S1");
    }

    InterCutSession& Client() { return *m_root->GetInterCutSession(); }
    MeetingPeer& Peer() { return *s_interCut; }
    // Empties both peers' records, so a later call counts only what came after this one. It also
    // checks that nothing went to the meeting peer. With no request seen, the expectation fails
    // and an empty record comes back instead of an access past the end of the vector.
    SeenRequest TakeOne()
    {
        auto seen = Peer().Take();
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_TRUE(s_meeting->Take().empty());
        return seen.empty() ? SeenRequest {} : seen[0];
    }
    Outcome Last() { return { Client().GetErrorCode(), Client().GetErrorDesc() }; }

    static inline MeetingPeer* s_meeting = nullptr;
    static inline MeetingPeer* s_interCut = nullptr;
    std::unique_ptr<MtSdk> m_root = CreateMtSdk();
};

} // namespace

// Each row: the caller's action word, the word sent and left in the caller's
// record, the body sent and the reply read.
TEST_F(InterCutPeer, ActionWordsBodiesAndReplies)
{
    struct Row {
        const char* what;
        std::function<int(std::string& action)> call; // sets the action, runs, gives the action after
        std::string callerAction;
        std::string sentAction;
        std::string bodyAfterAction;
        std::string reply;
        std::function<void()> check;
    };
    // Shared by the calls, which fill them, and the checks, which read them by reference. They are
    // not cleared between rows, so each check has to run right after its own call.
    InterCutPlayRes played;
    InterCutPauseRes paused;
    InterCutResumeRes resumed;
    InterCutStopRes stopped;
    InterCutSeekRes sought;
    InterCutChangeOwnerRes handed;
    // The action goes in by value and is copied back after the call, which is how the loop sees
    // what the client wrote into the caller's record. The numbers sit on edges: a negative loop
    // count and the largest unsigned 32-bit seqid.
    auto play = [&](std::string& action) {
        InterCutPlay p { "r1", { action, { { "https://m/1.mp4", "one", "f1" } }, 0, { 2, 1 }, -2, 4294967295u, true } };
        int status = Client().Play(p, played, 10);
        action = p.req.action;
        return status;
    };
    auto pause = [&](std::string& action) {
        InterCutPause p { "r1", { action, "https://m/1.mp4", -1 } };
        int status = Client().Pause(p, paused, 10);
        action = p.req.action;
        return status;
    };
    auto resume = [&](std::string& action) {
        InterCutResume p { "r1", { action, "https://m/1.mp4", 7 } };
        int status = Client().Resume(p, resumed, 10);
        action = p.req.action;
        return status;
    };
    auto stop = [&](std::string& action) {
        InterCutStop p { "r1", { action, "https://m/1.mp4", 1 } };
        int status = Client().Stop(p, stopped, 10);
        action = p.req.action;
        return status;
    };
    // A seek time of 5000000000 does not fit in 32 bits; cut to that width it would be sent as
    // 705032704.
    auto seek = [&](std::string& action) {
        InterCutSeek p { "r1", { action, "https://m/1.mp4", 5000000000u, 1 } };
        int status = Client().Seek(p, sought, 10);
        action = p.req.action;
        return status;
    };
    auto hand = [&](std::string& action) {
        InterCutChangeOwnerReq p { "r1", { action, "u2", "c2", 1, 3 } };
        int status = Client().ChangeOwner(p, handed, 10);
        action = p.params.action;
        return status;
    };
    // Starts with a comma and ends with the closing brace, because the loop puts the opening brace
    // and the action member in front of it.
    const std::string playBody = R"(,"records":[{"url":"https://m/1.mp4","name":"one","fileId":"f1"}],)"
                                 R"("nowplayseq":0,"looporder":[2,1],"totalloopnum":-2,"seqid":4294967295,"mute":true})";
    // Two rules show here. Play, pause and resume overwrite whatever action the caller set, while
    // stop, seek and change of owner fill in their own word only when the action is empty.
    const Row rows[] = {
        { "play replaces", play, "stop", "play", playBody, R"({"results":"ok","seqid":4294967295,"url":"rtmp://x"})",
            [&] { EXPECT_EQ(played, (InterCutPlayRes { "ok", 4294967295u, "rtmp://x" })); } },
        { "play when empty", play, "", "play", playBody, R"({"results":"ok","seqid":1})", [] {} },
        { "pause replaces", pause, "stop", "pause", R"(,"recordurl":"https://m/1.mp4","seqid":-1})",
            R"({"results":"ok","seqid":-1})", [&] { EXPECT_EQ(paused.seqid, -1); } },
        { "resume replaces", resume, "x", "resume", R"(,"recordurl":"https://m/1.mp4","seqid":7})",
            R"({"results":"ok","seqid":7})", [&] { EXPECT_EQ(resumed.seqid, 7u); } },
        { "stop when empty", stop, "", "stop", R"(,"recordurl":"https://m/1.mp4","seqid":1})",
            R"({"results":"ok","seqid":1})", [] {} },
        { "stop keeps the caller's", stop, "pause", "pause", R"(,"recordurl":"https://m/1.mp4","seqid":1})",
            R"({"results":"ok","seqid":1})", [] {} },
        { "stop keeps stoplive", stop, "stoplive", "stoplive", R"(,"recordurl":"https://m/1.mp4","seqid":1})",
            R"({"results":"ok","seqid":1})", [] {} },
        { "seek when empty", seek, "", "seek",
            R"(,"recordurl":"https://m/1.mp4","seektime":5000000000,"seqid":1})",
            R"({"results":"ok","seqid":1,"realseektime":5000000001})",
            [&] { EXPECT_EQ(sought.realseektime, 5000000001u); } },
        { "seek keeps the caller's", seek, "jump", "jump",
            R"(,"recordurl":"https://m/1.mp4","seektime":5000000000,"seqid":1})", R"({"results":"ok","seqid":1})",
            [] {} },
        { "change owner when empty", hand, "", "changehost", R"(,"uid":"u2","cid":"c2","flag":1,"seqid":3})",
            R"({"results":"ok"})", [&] { EXPECT_EQ(handed.results, "ok"); } },
        { "change owner keeps the caller's", hand, "give", "give", R"(,"uid":"u2","cid":"c2","flag":1,"seqid":3})",
            R"({"results":"ok","seqid":3})", [&] { EXPECT_EQ(handed.seqid, 3u); } },
    };
    // Script first, then call, then take: the reply has to be in place before the client asks, and
    // taking the request each time leaves the next row exactly one to find.
    for (const Row& r : rows) {
        Peer().Reply("POST", kRoom, 200, r.reply);
        std::string action = r.callerAction;
        EXPECT_EQ(r.call(action), 200) << r.what;
        EXPECT_EQ(action, r.sentAction) << r.what;
        EXPECT_EQ(Last(), (Outcome { "200", "OK" })) << r.what;
        r.check();
        SeenRequest seen = TakeOne();
        EXPECT_EQ(seen.method, "POST") << r.what;
        EXPECT_EQ(seen.target, kRoom) << r.what;
        EXPECT_EQ(seen.body, "{\"action\":\"" + r.sentAction + "\"" + r.bodyAfterAction) << r.what;
        // The session id alone: no meeting token.
        Strings names;
        for (const auto& [name, value] : seen.headers)
            names.push_back(name);
        // Compares the full list in order, so an added, missing or moved header fails here.
        EXPECT_EQ(names, (Strings { "Host", "Content-Type", "Connection", "Content-Length", "sid" })) << r.what;
        EXPECT_EQ(seen.Header("sid"), Strings { "sid-1" }) << r.what;
    }
}

TEST_F(InterCutPeer, QueryAsksForAllAndKeepsTheRecordUrlOneValue)
{
    // The middle record has no name, and both the duration and the timestamp lie above the 32-bit
    // range; 4294967296 would turn into 0 if it were narrowed.
    const std::string reply = R"({"records":[{"url":"https://m/1.mp4","name":"one","fileId":"f1"},{"url":"x"},)"
                              R"({"name":"two"}],"nowplayseq":1,"status":3,"duration":5000000000,)"
                              R"("timestamp":4294967296,"havevedio":true,"owneruid":"u1","ownercid":"c1",)"
                              R"("looporder":[1,0],"totalloopnum":-1,"results":"ok"})";
    Peer().Reply("GET", "/liveondemandinfos/r1?query=recordinfo&recordurl=all", 200, reply);
    InterCutQuery query { "r1", { "" } };
    InterCutQueryRes result;
    EXPECT_EQ(Client().Query(query, result, 10), 200);
    // The default is written back into the caller's record, just as with the action words.
    EXPECT_EQ(query.req.recordurl, "all");
    SeenRequest seen = TakeOne();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.Header("sid"), Strings { "sid-1" });
    EXPECT_TRUE(seen.Header("sessionToken").empty());
    // The element without a name is left out; the rest reads.
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[1].name, "two");
    EXPECT_EQ(result.duration, 5000000000u);
    EXPECT_EQ(result.timestamp, 4294967296u);
    EXPECT_TRUE(result.havevedio);
    EXPECT_EQ(result.looporder, (std::vector<int32_t> { 1, 0 }));
    EXPECT_EQ(Last(), (Outcome { "200", "OK" }));

    // A record URL with its own query, fragment and spaces, and a room id with a
    // slash, stay one value and one segment.
    const std::string target = "/liveondemandinfos/r%2F2?query=recordinfo&recordurl="
                               "https%3A%2F%2Fm%2Fa%20b.mp4%3Fx%3D1%26recordurl%3Devil%23f";
    Peer().Reply("GET", target, 200, "{}");
    // Here "/" becomes %2F, the space %20, "&" %26, "=" %3D and "#" %23. Left bare, the "&" would
    // start a second recordurl parameter and the "#" would cut off the rest as a fragment.
    InterCutQuery odd { "r/2", { "https://m/a b.mp4?x=1&recordurl=evil#f" } };
    EXPECT_EQ(Client().Query(odd, result, 10), 200);
    EXPECT_EQ(TakeOne().target, target);
}

// The return value is the HTTP status alone. A 200 whose body cannot be read still returns 200,
// and only the last error, 10001, tells the caller that the result is incomplete.
TEST_F(InterCutPeer, OutcomesAndTheirLines)
{
    const std::string stopMissing = "required [mtsdk::InterCutStopRes.seqid] failed:{}";
    struct Row {
        const char* what;
        int status; // 0: dropped
        std::string reply;
        int result;
        Outcome last;
        std::string warning; // empty: none
    } rows[] = {
        { "200", 200, R"({"results":"ok","seqid":2})", 200, { "200", "OK" }, "" },
        { "200 without seqid", 200, R"({"results":"ok"})", 200, { "10001", stopMissing },
            "parse Json error" + kColon + "ec:10001, em:" + stopMissing },
        { "404 with the error record", 404, R"({"error":404,"description":"x"})", 404, { "404", "x" },
            "request failed" + kColon + "ec:404, em:x" },
        { "500 not JSON", 500, "<html>", 500, { "0", "" }, "request failed" + kColon + "ec:0, em:" },
        { "dropped", 0, "", 0, { "-1", "status=-1 info=requet failed" },
            "request failed" + kColon + "ec:-1, em:status=-1 info=requet failed" },
    };
    for (const Row& r : rows) {
        if (r.status == 0)
            Peer().Drop("POST", kRoom);
        else
            Peer().Reply("POST", kRoom, r.status, r.reply);
        // Made after the reply is scripted, and destroyed at the end of each pass, which restores
        // the previous hook before the next row installs its own.
        LogCapture log;
        InterCutStop stop { "r1", { "", "u", 2 } };
        InterCutStopRes result;
        EXPECT_EQ(Client().Stop(stop, result, 10), r.result) << r.what;
        EXPECT_EQ(Last(), r.last) << r.what;
        // Order matters: the URL line, then the warning if the row has one, then the closing line
        // that every outcome gets.
        Strings expected { "url = localhost:" + std::to_string(Peer().Port()) + kRoom };
        if (!r.warning.empty())
            expected.push_back(r.warning);
        // For the "500 not JSON" row this is "EC: 0, , httpCode: 500": the description is empty,
        // but its separators remain.
        expected.push_back("EC: " + r.last.first + ", " + r.last.second + ", httpCode: " + std::to_string(r.result));
        EXPECT_EQ(log.Texts("mtsdk::InterCutSessionImpl::Stop"), expected) << r.what;
        // A search limited to position 0 is a prefix test. The number after the parenthesis is
        // left open, so edits that move code in the client do not break the test.
        for (const LogCapture::Line& line : log.Lines())
            if (line.function == "mtsdk::InterCutSessionImpl::Stop") {
                EXPECT_EQ(line.whole.rfind("intercut_session.cpp(", 0), 0u) << line.whole;
            }
        // Throws away this row's request. The last check of the test expects no requests at all,
        // so none may be left over from the loop.
        Peer().Take();
    }

    // Nothing listens.
    m_root->SetInterCutServer("https://localhost:" + std::to_string(nettest::ClosedPort()));
    InterCutQuery query { "r1", { "all" } };
    InterCutQueryRes result;
    EXPECT_EQ(Client().Query(query, result, 5), 0);
    EXPECT_EQ(Client().GetErrorCode(), "-1");

    // No URL: -1, nothing sent, nothing logged, the last error as it was.
    m_root->SetInterCutServer("");
    LogCapture log;
    InterCutPlay play;
    InterCutPlayRes played;
    EXPECT_EQ(Client().Play(play, played, 10), -1);
    EXPECT_EQ(Client().Query(query, result, 10), -1);
    // The missing URL is noticed before the default action is filled in, so the caller's record
    // stays as it was.
    EXPECT_EQ(play.req.action, "");
    EXPECT_TRUE(log.Lines().empty());
    // This code was left by the query to the closed port. The -1 that the two calls above return
    // is not stored as an error.
    EXPECT_EQ(Client().GetErrorCode(), "-1");
    EXPECT_TRUE(Peer().Take().empty());
}

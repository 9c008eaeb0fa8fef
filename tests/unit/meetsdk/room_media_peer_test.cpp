// The meeting session's recordings, voice activation, gateway calls,
// streaming-ins, live layout and stream volume against the scripted meeting
// service: what each operation sends and how its reply is read.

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

// Code and description that the session reports after a success. The rows compare both, so a
// success must also show "OK" and not just the code 200.
const Outcome kOk { "200", "OK" };
// One character that takes three bytes in UTF-8. The warning texts are compared byte for byte, so
// a plain ASCII colon would not match.
const std::string kColon = "\xEF\xBC\x9A";

// Builds the error text for a member that is absent, which leaves the braces at the end empty.
// Rows where the member is present with the wrong type spell the text out, since the braces then
// hold a reason such as "get string failed".
std::string Req(const char* record, const char* key)
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{}";
}

// One scripted peer serves the whole suite, while googletest builds a new fixture object, and so a
// new SDK root and session, for each test. State on the peer therefore has to be reset by hand,
// and state in the session starts afresh.
class RoomMediaPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        // The peer outlives the single test, so it is reset before anything else. Replies and seen
        // requests of an earlier test would otherwise mix with this one's.
        s_peer->Reset();
        // The address must be set before the first operation. The last test in this file shows
        // that operations return 11 when there is no server.
        m_root->SetMeetServer(s_peer->BaseUrl());
        // The rows look for this same token in the sessionToken header of each request.
        Session().SetSessionToken("S1");
    }
    void TearDown() override { Session().ResetToken(); }

    IMtSession& Session() { return *m_root->GetSession(); }
    MeetingPeer& Peer() { return *s_peer; }
    // Takes what the peer has seen since the last take and expects exactly one request. EXPECT is
    // used because the ASSERT macros return without a value and do not compile here. With nothing
    // seen, an empty record comes back, so the caller's comparisons fail with a message and
    // nothing indexes an empty list.
    SeenRequest TakeOne()
    {
        auto seen = Peer().Take();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? SeenRequest {} : seen[0];
    }
    // The session keeps the code and the description of its last result apart. Pairing them lets
    // one comparison cover both.
    Outcome Last() { return { Session().GetErrorCode(), Session().GetErrorDesc() }; }

    static inline MeetingPeer* s_peer = nullptr;
    // Initialised while the fixture is constructed, so it exists before SetUp uses it. It is
    // released after TearDown has reset the token.
    std::unique_ptr<MtSdk> m_root = CreateMtSdk();
};

} // namespace

// Each row: what the peer sees, the 200 reply, what the caller gets, and the
// info lines the operation writes.
TEST_F(RoomMediaPeer, EachOperationSendsWhatItShould)
{
    // The result records stand outside the table because the lambdas capture them by reference.
    // Each call fills its record, and the check of the same row reads it afterwards.
    StartRecordingRes recording;
    StopRecordingRes stopped;
    GetVoiceActiveStatusRes voice;
    SetVoiceActiveStatusRes voiceSet;
    std::vector<VoiceLayoutForGet> layouts;
    PexipCallCreateRes callCreated;
    PexipCallDelRes callDeleted;
    PexipShrotURLRes shortUrl;
    PexipRoleRes role;
    PexipUpdateStreamRes updated;
    SipCallsRes sip;
    StartPullInterCutStreamRes pulled;
    StopPullInterCutStreamRes unpulled;
    InterCutStreamDetailsRes details;
    SetLive2LayoutRes liveSet;
    // Starts with a text that no reply contains, so the check proves that the call replaced it.
    std::string live = "before";
    SetStreamVolumeRes volumeSet;
    StreamVolumeBody volume;
    SipCallList calls;
    // The request asks for video and the scripted reply answers with video off, so the check can
    // tell a value read from the reply from one left over from the request.
    calls.calllist.push_back({ "sip:a@b", { true, true, "A" } });
    // The blank after the comma matters. The expected info line has none, which shows that the
    // operation logs the parsed reply written again and not the raw bytes.
    const std::string any = R"({"x":[1, 2]})";

    // Several rows answer "not read", which is not JSON, and still expect 200 and OK: those
    // operations go by the status alone. The rows that check a record need a JSON body that reads.
    struct Row {
        const char* method;
        // The path as it goes over the wire. Ids and passcodes are percent-encoded as one segment,
        // so "rec/7" becomes "rec%2F7" and "12 34" becomes "12%2034".
        std::string target;
        // Compared as exact text, so member order and spacing count. The live layout row sends
        // "{not json" to show that the caller's text is passed on without being parsed.
        std::string body;
        std::string reply;
        std::function<int()> call;
        std::function<void()> check;
        Strings info; // the operation's info lines
    } rows[] = {
        { "POST", "/1.0/rooms/r1/recordings", R"({"audio":"opus","video":"h264"})", R"({"id":"rec7"})",
            [&] { return Session().StartRecording({ "r1", { "opus", "h264" } }, recording, 10); },
            [&] { EXPECT_EQ(recording.id, "rec7"); }, {} },
        { "DELETE", "/1.0/rooms/r1/recordings/rec%2F7", "", "{}",
            [&] { return Session().StopRecording({ "r1", "rec/7" }, stopped, 10); }, [] {}, {} },
        { "GET", "/1.0/rooms/r1/voice/status", "", R"({"status":"on"})",
            [&] { return Session().GetVoiceActive({ "r1" }, voice, 10); },
            [&] { EXPECT_EQ(voice.status, "on"); }, {} },
        { "POST", "/1.0/rooms/r1/voice/status", R"({"status":"off"})", R"({"status":"off"})",
            [&] { return Session().SetVoiceActive({ "r1", { "off" } }, voiceSet, 10); },
            [&] { EXPECT_EQ(voiceSet.status, "off"); }, {} },
        { "GET", "/1.0/rooms/r1/voice/layouts", "",
            R"({"layouts":[{"id":"L1","primary":"1","region":[{"id":"1","shape":"rectangle",)"
            R"("area":{"left":"0","top":"1/3","width":"2/3","height":" -7/ 9"}}]}]})",
            [&] { return Session().GetVoiceActiveLayout({ "r1" }, layouts, 10); },
            [&] {
                // An ASSERT inside a lambda leaves only that lambda. The loop goes on with the
                // remaining comparisons of the row.
                ASSERT_EQ(layouts.size(), 1u);
                EXPECT_EQ(layouts[0].id, "L1");
                EXPECT_EQ(layouts[0].primary, "1");
                ASSERT_EQ(layouts[0].region.size(), 1u);
                const AREA_MIXINFO_FOR_GET& a = layouts[0].region[0].area;
                // The reply says "0" with no slash, and the denominator then becomes 1.
                EXPECT_EQ(a.left, (FRACTION_MIXINFO { 0, 1 }));
                EXPECT_EQ(a.top, (FRACTION_MIXINFO { 1, 3 }));
                EXPECT_EQ(a.width, (FRACTION_MIXINFO { 2, 3 }));
                // The reply says " -7/ 9". Blanks before either number are skipped, and the sign
                // stays with the numerator.
                EXPECT_EQ(a.height, (FRACTION_MIXINFO { -7, 9 }));
            },
            {} },
        { "POST", "/1.0/rooms/r1/pexip/call/passcode/12%2034", "", "not read",
            [&] { return Session().PexipCallCreate({ "r1", "12 34" }, callCreated, 10); }, [] {}, {} },
        { "DELETE", "/1.0/rooms/r1/pexip/call/passcode/12%2034", "", "not read",
            [&] { return Session().PexipCallDel({ "r1", "12 34" }, callDeleted, 10); }, [] {}, {} },
        { "GET", "/1.0/rooms/r1/pexip/shorturl/passcode/99", "", R"({"shorturl":"https://s/1"})",
            [&] { return Session().PexipShrotURL({ "r1", "99" }, shortUrl, 10); },
            [&] { EXPECT_EQ(shortUrl.shorturl, "https://s/1"); }, { R"({"shorturl":"https://s/1"})" } },
        { "GET", "/1.0/rooms/r1/pexip/role/passcode/99", "", R"({"role":"host"})",
            [&] { return Session().PexipRole({ "r1", "99" }, role, 10); },
            [&] { EXPECT_EQ(role.role, "host"); }, { R"({"role":"host"})" } },
        { "POST", "/1.0/rooms/r1/pexip/update-stream", R"({"stream":"s9"})", any,
            [&] { return Session().PexipUpdateStream({ "r1", { "s9" } }, updated, 10); }, [] {},
            { R"({"x":[1,2]})" } },
        { "POST", "/1.0/rooms/r1/sipcalls",
            R"({"calllist":[{"peerURI":"sip:a@b","mediaIn":{"audio":true,"video":true,"alias":"A"}}]})",
            R"({"status":"ok","calllist":[{"peerURI":"sip:a@b","mediaIn":{"audio":true,"video":false,"alias":"A"}}]})",
            [&] { return Session().SipCalls({ "r1", calls }, sip, 10); },
            [&] {
                EXPECT_EQ(sip.status, "ok");
                ASSERT_EQ(sip.calllist.size(), 1u);
                EXPECT_FALSE(sip.calllist[0].mediaIn.video);
            },
            {} },
        { "POST", "/1.0/rooms/r1/streaming-ins", R"({"url":"rtmp://h/a?b=1","audio":"on","video":"off","muted":true})",
            "{}", [&] { return Session().StartPullInterCutStream({ "r1", { "rtmp://h/a?b=1", "on", "off", true } }, pulled, 10); },
            [] {}, {} },
        { "DELETE", "/1.0/rooms/r1/streaming-ins", "", "not read",
            [&] { return Session().StopPullInterCutStream({ "r1", {} }, unpulled, 10); }, [] {}, {} },
        { "GET", "/1.0/rooms/r1/streaming-ins", "", any,
            [&] { return Session().InterCutStreamDetails({ "r1" }, details, 10); }, [] {}, { R"({"x":[1,2]})" } },
        { "POST", "/1.0/rooms/r1/live2/layout", "{not json", "not read",
            [&] { return Session().SetLive2Layout({ "r1", "{not json" }, liveSet, 10); }, [] {}, {} },
        { "GET", "/1.0/rooms/r1/live2/layout", "", R"( { "a" : 1 } )",
            [&] { return Session().GetLive2Layout({ "r1" }, live, 10); },
            [&] { EXPECT_EQ(live, R"({"a":1})"); }, { R"({"a":1})" } },
        { "POST", "/1.0/rooms/r1/streaming-ins/volume", R"({"size":-3})", "not read",
            [&] { return Session().SetStreamVolume({ "r1", { -3 } }, volumeSet, 10); }, [] {}, {} },
        { "GET", "/1.0/rooms/r1/streaming-ins/volume", "", R"({"size":80})",
            [&] { return Session().GetStreamVolume({ "r1" }, volume, 10); },
            [&] { EXPECT_EQ(volume.size, 80); }, { R"({"size":80})" } },
    };
    for (const Row& r : rows) {
        std::string what = std::string(r.method) + " " + r.target;
        // The reply has to be scripted before the call, since the call blocks on it.
        Peer().Reply(r.method, r.target, 200, r.reply);
        // A new capture for each row, so that the info lines compared below belong to this
        // operation alone.
        LogCapture log;
        EXPECT_EQ(r.call(), 200) << what;
        EXPECT_EQ(Last(), kOk) << what;
        r.check();
        Strings info;
        for (const LogCapture::Line& line : log.Lines())
            if (line.level == netkit::LogLevel::Info)
                info.push_back(line.text);
        EXPECT_EQ(info, r.info) << what;
        // Taking the request also removes it, so the next row starts with none and a second
        // request from one operation fails the count.
        SeenRequest seen = TakeOne();
        EXPECT_EQ(seen.method, r.method) << what;
        EXPECT_EQ(seen.target, r.target) << what;
        EXPECT_EQ(seen.body, r.body) << what;
        // Compared with a list of one value, so a header that is sent twice fails as well as one
        // that is missing.
        EXPECT_EQ(seen.Header("Content-Type"), Strings { "application/json" }) << what;
        EXPECT_EQ(seen.Header("sessionToken"), Strings { "S1" }) << what;
        EXPECT_TRUE(seen.Header("accessToken").empty()) << what;
    }
    // Catches a request that arrives after the last row has taken its own.
    EXPECT_EQ(Peer().Take().size(), 0u);
}

// Replies that lack members, and refusals of the text-reply posts.
TEST_F(RoomMediaPeer, RepliesThatDoNotReadAndRefusals)
{
    // Rows come in two kinds. With status 200 the reply arrives but lacks a member or has one of
    // the wrong type, and the code is "10001". With another status the code and description come
    // from the reply's own error body, or are "0" and an empty text when that body is not JSON.
    struct Row {
        const char* what;
        const char* method;
        std::string target;
        int status;
        std::string reply;
        std::function<int()> call;
        Outcome last;
    };
    // The preset values are compared after the loop, to show that a failed read or a refusal does
    // not touch the caller's record.
    GetVoiceActiveStatusRes voice { "keep" };
    PexipShrotURLRes shortUrl { "keep" };
    StartRecordingRes recording;
    SetStreamVolumeRes volumeSet;
    SetLive2LayoutRes liveSet;
    StreamVolumeBody volume { 5 };
    std::string live = "keep";
    const Row rows[] = {
        { "voice status without status", "GET", "/1.0/rooms/r1/voice/status", 200, R"({"state":"on"})",
            [&] { return Session().GetVoiceActive({ "r1" }, voice, 10); },
            { "10001", Req("GetVoiceActiveStatusRes", "status") } },
        { "short URL without shorturl", "GET", "/1.0/rooms/r1/pexip/shorturl/passcode/1", 200, "{}",
            [&] { return Session().PexipShrotURL({ "r1", "1" }, shortUrl, 10); },
            { "10001", Req("PexipShrotURLRes", "shorturl") } },
        { "recording id a number", "POST", "/1.0/rooms/r1/recordings", 200, R"({"id":7})",
            [&] { return Session().StartRecording({ "r1", {} }, recording, 10); },
            { "10001", "required [mtsdk::StartRecordingRes.id] failed:{get string failed}" } },
        { "volume refused", "POST", "/1.0/rooms/r1/streaming-ins/volume", 400,
            R"({"error":400,"description":"bad size"})",
            [&] { return Session().SetStreamVolume({ "r1", { 900 } }, volumeSet, 10); }, { "400", "bad size" } },
        { "layout refused, not JSON", "POST", "/1.0/rooms/r1/live2/layout", 500, "<html>",
            [&] { return Session().SetLive2Layout({ "r1", "{}" }, liveSet, 10); }, { "0", "" } },
        { "volume reply a text", "GET", "/1.0/rooms/r1/streaming-ins/volume", 200, R"({"size":"80"})",
            [&] { return Session().GetStreamVolume({ "r1" }, volume, 10); },
            { "10001", "required [mtsdk::StreamVolumeBody.size] failed:{get number failed}" } },
        { "live layout refused", "GET", "/1.0/rooms/r1/live2/layout", 404, R"({"error":404,"description":"none"})",
            [&] { return Session().GetLive2Layout({ "r1" }, live, 10); }, { "404", "none" } },
    };
    for (const Row& r : rows) {
        Peer().Reply(r.method, r.target, r.status, r.reply);
        LogCapture log;
        // The return value is the HTTP status even when the reply could not be read. A caller that
        // looks only at 200 misses the failure, which shows in GetErrorCode.
        EXPECT_EQ(r.call(), r.status) << r.what;
        EXPECT_EQ(Last(), r.last) << r.what;
        auto lines = log.Lines();
        // Must stop the test here, because back() on an empty list is undefined.
        ASSERT_FALSE(lines.empty()) << r.what;
        // For the refused volume this gives "request failed", the colon, then "ec:400, em:bad
        // size". A 200 that does not read gives the parse warning with the code 10001 instead.
        std::string warning = r.status == 200 ? "parse Json error" + kColon + "ec:10001, em:" + r.last.second
                                              : "request failed" + kColon + "ec:" + r.last.first + ", em:" + r.last.second;
        // Only the last line is compared, since some operations log the reply before the warning.
        EXPECT_EQ(lines.back().text, warning) << r.what;
        // rfind with position 0 tests for a prefix: the whole line must begin with the source
        // file's name and an opening bracket.
        EXPECT_EQ(lines.back().whole.rfind("mtsession.cpp(", 0), 0u) << lines.back().whole;
    }
    // What failed leaves the caller's records as they were.
    EXPECT_EQ(voice.status, "keep");
    EXPECT_EQ(shortUrl.shorturl, "keep");
    EXPECT_EQ(volume.size, 5);
    EXPECT_EQ(live, "keep");
    // The short-address reply is logged before it is read.
    Peer().Reply("GET", "/1.0/rooms/r1/pexip/shorturl/passcode/1", 200, R"({"other":1})");
    LogCapture log;
    Session().PexipShrotURL({ "r1", "1" }, shortUrl, 10);
    // Two lines are expected, the reply as info and then the parse warning. This ASSERT also
    // guards the index below.
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].text, R"({"other":1})");
}

TEST_F(RoomMediaPeer, VoiceLayoutsAppendOnlyWhenTheWholeReplyReads)
{
    // The second layout carries odd fraction texts on purpose: a missing denominator, a missing
    // numerator, a second slash and an empty text.
    const std::string good = R"({"layouts":[{"id":"A","primary":"1","region":[]},)"
                             R"({"id":"B","primary":"2","region":[{"id":"1","shape":"rectangle",)"
                             R"("area":{"left":"1/","top":"/4","width":"3/4/5","height":""}}]}]})";
    // One layout is held beforehand, so that appending can be told from replacing.
    std::vector<VoiceLayoutForGet> layouts { { "old", "0", {} } };
    Peer().Reply("GET", "/1.0/rooms/r1/voice/layouts", 200, good);
    EXPECT_EQ(Session().GetVoiceActiveLayout({ "r1" }, layouts, 10), 200);
    EXPECT_EQ(Last(), kOk);
    // One held plus two from the reply.
    ASSERT_EQ(layouts.size(), 3u);
    EXPECT_EQ(layouts[0].id, "old");
    EXPECT_EQ(layouts[1].id, "A");
    ASSERT_EQ(layouts[2].region.size(), 1u);
    const AREA_MIXINFO_FOR_GET& a = layouts[2].region[0].area;
    // "1/" has a slash with nothing after it, which gives the denominator 0. Only a text with no
    // slash at all gets the denominator 1, as the empty height below does.
    EXPECT_EQ(a.left, (FRACTION_MIXINFO { 1, 0 }));
    EXPECT_EQ(a.top, (FRACTION_MIXINFO { 0, 4 }));
    EXPECT_EQ(a.width, (FRACTION_MIXINFO { 3, 4 }));
    EXPECT_EQ(a.height, (FRACTION_MIXINFO { 0, 1 }));

    // A second call appends again; a reply with one bad region appends nothing.
    EXPECT_EQ(Session().GetVoiceActiveLayout({ "r1" }, layouts, 10), 200);
    // The scripted reply still stands, so the same two layouts are added once more: 3 + 2 = 5.
    // Nothing is matched by id, and a caller who wants a fresh list must clear it first.
    EXPECT_EQ(layouts.size(), 5u);
    Peer().Reply("GET", "/1.0/rooms/r1/voice/layouts", 200,
        R"({"layouts":[{"id":"A","primary":"1","region":[]},{"id":"B","primary":"2","region":[{"id":"1"}]}]})");
    EXPECT_EQ(Session().GetVoiceActiveLayout({ "r1" }, layouts, 10), 200);
    // Layout A of this reply reads well on its own, yet it is not added, because its neighbour B
    // fails.
    EXPECT_EQ(layouts.size(), 5u);
    EXPECT_EQ(Last().first, "10001");
}

TEST_F(RoomMediaPeer, FacadeFormsFillTheirRecords)
{
    Peer().Reply("GET", "/1.0/rooms/r1/live2/layout", 200, R"({"cells":[{"id":"1"}]})");
    // All three members are preset. The comparison below shows that only the body is replaced and
    // the other two stay.
    GetLive2LayoutRes live { "old", "e", "d" };
    EXPECT_EQ(Session().GetLive2Layout({ "r1" }, live, 10), 200);
    EXPECT_EQ(live, (GetLive2LayoutRes { R"({"cells":[{"id":"1"}]})", "e", "d" }));
    // A 200 whose body is no JSON hands back an empty object.
    Peer().Reply("GET", "/1.0/rooms/r1/live2/layout", 200, "layout!");
    EXPECT_EQ(Session().GetLive2Layout({ "r1" }, live, 10), 200);
    // The status is still 200, so the caller cannot tell this case from a layout that really is
    // empty by these two values.
    EXPECT_EQ(live.body, "{}");

    Peer().Reply("GET", "/1.0/rooms/r1/streaming-ins/volume", 200, R"({"size":-20})");
    GetStreamVolumeRes volume;
    EXPECT_EQ(Session().GetStreamVolume({ "r1" }, volume, 10), 200);
    // The facade form holds the volume one level down, in body, and a negative size passes through
    // unchanged.
    EXPECT_EQ(volume.body.size, -20);
}

TEST_F(RoomMediaPeer, WithoutAServerNothingIsSent)
{
    // A refused call first leaves an error in the session, so that the calls below can be shown
    // not to overwrite it.
    Peer().Reply("GET", "/1.0/rooms/r1/voice/status", 401, R"({"error":401,"description":"before"})");
    GetVoiceActiveStatusRes voice;
    ASSERT_EQ(Session().GetVoiceActive({ "r1" }, voice, 10), 401);
    // Drops the request just made, so that the final check sees only what comes after it.
    Peer().Take();
    m_root->SetMeetServer("");
    StartRecordingRes recording;
    PexipCallCreateRes created;
    std::string live;
    // 11 comes back in place of an HTTP status, for a POST and a GET alike.
    EXPECT_EQ(Session().StartRecording({ "r1", {} }, recording, 10), 11);
    EXPECT_EQ(Session().PexipCallCreate({ "r1", "1" }, created, 10), 11);
    EXPECT_EQ(Session().GetLive2Layout({ "r1" }, live, 10), 11);
    // The last error is still the one from the refused call. After a return of 11 the code and
    // description therefore do not describe that call.
    EXPECT_EQ(Last(), (Outcome { "401", "before" }));
    EXPECT_TRUE(Peer().Take().empty());
}

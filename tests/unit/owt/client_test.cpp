// The conference client without a server: stream descriptions, join results,
// participants, the room's notices, and the CSRC hub.

#include "owt/sdk/conference/conferenceclient.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/netkit/base64.h"
#include "tests/unit/owt/client_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace owt::conference;
using owt::base::AudioCodec;
using owt::base::AudioOrVideoStatusInfo;
using owt::base::AudioSourceKind;
using owt::base::ExceptionType;
using owt::base::VideoCodec;
using owt::base::VideoSourceKind;
using clienttest::Msg;

namespace {

// Answers Connect from a thread of its own, as the socket.io thread would.
class FakeChannel : public ConferenceSocketSignalingChannel {
public:
    std::mutex mutex;
    std::vector<std::string> tokens;
    std::function<void(sio::message::ptr)> login;
    FailureCallback login_failure;
    int disconnects = 0;

    void Connect(const std::string& token, std::function<void(sio::message::ptr)> on_success,
                 FailureCallback on_failure) override
    {
        std::lock_guard lock(mutex);
        tokens.push_back(token);
        login = std::move(on_success);
        login_failure = std::move(on_failure);
    }
    void Disconnect(SuccessCallback on_success, FailureCallback) override
    {
        std::lock_guard lock(mutex);
        ++disconnects;
        if (on_success)
            std::thread(on_success).join();
    }
    void Reply(const std::string& json)
    {
        std::function<void(sio::message::ptr)> f;
        {
            std::lock_guard lock(mutex);
            f = login;
        }
        auto m = Msg(json);
        std::thread([&] { f(m); }).join();
    }
};

struct Outcome {
    clienttest::EventLog log;
    ConferenceClient::JoinCallback Success()
    {
        return [this](std::shared_ptr<ConferenceInfo> info) {
            this->info = info;
            log.Add("success @" + clienttest::ThreadName());
        };
    }
    ConferenceClient::FailureCallback Failure()
    {
        return [this](std::unique_ptr<owt::base::Exception> e) {
            log.Add("failure " + std::to_string(int(e->Type())) + " " + e->Message() + " @"
                    + clienttest::ThreadName());
        };
    }
    std::shared_ptr<ConferenceInfo> info;
};

const char* const kQueue = "@ConferenceClientEventQueue";

struct ClientFixture : ::testing::Test {
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::shared_ptr<ConferenceClient> client = ConferenceClient::Create({}, channel);
    clienttest::RecordingClientObserver observer;

    void SetUp() override { client->AddObserver(observer); }
    void TearDown() override { client->RemoveObserver(observer); }

    // Joins with a room of the given participants and streams.
    void JoinRoom(const std::string& participants = "[]", const std::string& streams = "[]")
    {
        Outcome outcome;
        client->Join("dG9rZW4=", outcome.Success(), outcome.Failure());
        channel->Reply(R"({"id":"me","user":"dXNlcg==","role":"presenter","room":{"id":"room1","participants":)"
                       + participants + R"(,"streams":)" + streams + "}}");
        ASSERT_TRUE(outcome.log.WaitFor(1));
    }
};

} // namespace

TEST(StreamRecords, DefaultsAreTheUnknownCodecsAndAllNetworks)
{
    owt::base::AudioCodecParameters audio;
    EXPECT_EQ(audio.name, AudioCodec::kUnknown);
    EXPECT_EQ(int(audio.name), 10);
    EXPECT_EQ(audio.channel_count, 0u);
    EXPECT_EQ(audio.clock_rate, 0u);
    owt::base::VideoCodecParameters video;
    EXPECT_EQ(int(video.name), 5);
    EXPECT_TRUE(video.profile.empty());
    ConferenceClientConfiguration configuration;
    EXPECT_EQ(configuration.candidate_network_policy, 1);
    EXPECT_TRUE(configuration.ice_servers.empty());
    VideoSubscriptionConstraints constraints;
    EXPECT_EQ(constraints.resolution.width, 0u);
    EXPECT_EQ(constraints.frame_rate, 0.0);
}

TEST(StreamRecords, ANewRemoteStreamReportsNothingAndIgnoresAnUnknownTrackKind)
{
    owt::base::RemoteStream stream("s", "p", {}, {});
    EXPECT_EQ(stream.Source(), (owt::base::StreamSourcePair { AudioSourceKind::kNotReported, VideoSourceKind::kNotReported }));
    EXPECT_EQ(int(stream.Source().audio), 6);
    EXPECT_EQ(int(stream.Status().video), 3);
    stream.SetStatus(owt::base::TrackKind(3), AudioOrVideoStatusInfo::kActive);
    EXPECT_EQ(stream.Status(), owt::base::StreamStatusInfo {});
    stream.SetStatus(owt::base::TrackKind::kVideo, AudioOrVideoStatusInfo::kInactive);
    EXPECT_EQ(stream.Status().video, AudioOrVideoStatusInfo::kInactive);
    EXPECT_EQ(stream.Status().audio, AudioOrVideoStatusInfo::kNotReported);
    EXPECT_TRUE(stream.HasAudio());
    EXPECT_FALSE(stream.IsVideoEnabled());
    stream.Close(); // no media stream: nothing to do, nothing stops
}

TEST(StreamRecords, MarkEndedAndUpdatesReachTheObservers)
{
    struct Counter : owt::base::StreamObserver {
        int ended = 0, updated = 0;
        void OnEnded() override { ++ended; }
        void OnUpdated() override { ++updated; }
    } counter;
    owt::base::RemoteStream stream("s", "p", {}, {});
    stream.AddObserver(counter);
    stream.AddObserver(counter);
    stream.NotifyUpdated();
    stream.MarkEnded();
    EXPECT_EQ(counter.updated, 1);
    EXPECT_EQ(counter.ended, 1);
    EXPECT_TRUE(stream.Ended());
}

// One stream description per row; check sees the client's record, or null when rejected.
TEST_F(ClientFixture, StreamDescriptions)
{
    JoinRoom();
    using Check = std::function<void(const std::shared_ptr<owt::base::RemoteStream>&, int32_t kind)>;
    struct Row {
        const char* name;
        const char* json;
        Check check;
    };
    const char* kMedia = R"("media":{"audio":{"format":{"codec":"opus","sampleRate":48000,"channelNum":2}},
                             "video":{"format":{"codec":"vp8"}}})";
    (void)kMedia;
    Row rows[] = {
        { "screen stream keeps its statuses",
          R"({"id":"s1","type":"forward","info":{"owner":"p1","type":"share","url":"u"},
              "shareInfo":{"user":{"cid":"c","uid":"u1","name":"n"},"platform":"linux"},
              "media":{"audio":{"source":"mic","status":"active","format":{"codec":"opus"}},
                       "video":{"source":"screen-cast","status":"inactive","format":{"codec":"h264"}}}})",
          [](auto& s, int32_t kind) {
              ASSERT_TRUE(s);
              EXPECT_EQ(kind, 2);
              EXPECT_TRUE(s->HasVideo());
              EXPECT_EQ(s->Source().audio, AudioSourceKind::kMic);
              EXPECT_EQ(s->Source().video, VideoSourceKind::kScreenCast);
              EXPECT_EQ(s->Status(), owt::base::StreamStatusInfo {});
              EXPECT_EQ(s->Cid(), "c");
              EXPECT_EQ(s->Uid(), "u1");
              EXPECT_EQ(s->Name(), "n");
              EXPECT_EQ(s->Platform(), "linux");
              EXPECT_EQ(s->Type(), "share");
              EXPECT_EQ(s->Url(), "u");
              EXPECT_EQ(s->Origin(), "p1");
          } },
        { "camera stream of type streaming becomes a screen stream",
          R"({"id":"s2","type":"forward","info":{"owner":"p1","type":"streaming"},
              "media":{"audio":{"source":"mic","status":"active","format":{"codec":"opus"}},
                       "video":{"source":"camera","status":"inactive","format":{"codec":"vp8"}}}})",
          [](auto& s, int32_t kind) {
              ASSERT_TRUE(s);
              EXPECT_EQ(kind, 2);
              EXPECT_EQ(s->Source(), (owt::base::StreamSourcePair { AudioSourceKind::kScreenCast, VideoSourceKind::kScreenCast }));
              EXPECT_EQ(s->Status().audio, AudioOrVideoStatusInfo::kActive);
              EXPECT_EQ(s->Status().video, AudioOrVideoStatusInfo::kInactive);
          } },
        { "camera stream with unlisted texts",
          R"({"id":"s3","type":"forward","info":{"owner":"p2","attributes":{"a":"x","n":5}},
              "media":{"audio":{"source":"tape","status":"loud","format":{"codec":"opus","sampleRate":48000,"channelNum":2}},
                       "video":{"source":"drone","status":"?","format":{"codec":"av1","profile":"high"},
                                "parameters":{"resolution":{"width":640,"height":480},"framerate":30.5,
                                              "bitrate":800,"keyFrameInterval":100}}}})",
          [](auto& s, int32_t kind) {
              ASSERT_TRUE(s);
              EXPECT_EQ(kind, 1);
              EXPECT_EQ(int(s->Source().audio), 6);
              EXPECT_EQ(int(s->Source().video), 6);
              EXPECT_EQ(int(s->Status().audio), 3);
              EXPECT_EQ(int(s->Status().video), 3);
              auto settings = s->Settings();
              EXPECT_EQ(settings.audio.codec, (owt::base::AudioCodecSpec { AudioCodec::kOpus, 2, 48000 }));
              EXPECT_EQ(settings.video.codec, (owt::base::VideoCodecSpec { VideoCodec::kUnknown, "high" }));
              EXPECT_EQ(settings.video.resolution, (owt::base::Resolution { 640, 480 }));
              EXPECT_EQ(settings.video.frame_rate, 0.0);
              EXPECT_EQ(settings.video.bitrate, 800u);
              EXPECT_EQ(settings.video.keyframe_interval, 100u);
              auto caps = s->Capabilities();
              EXPECT_EQ(caps.video.frame_rates, std::vector<double> { 0.0 });
              EXPECT_EQ(caps.video.keyframe_intervals, std::vector<uint32_t> { 100 });
              EXPECT_EQ(s->Attributes(), (owt::base::Stream::AttributeMap { { "a", "x" } }));
          } },
        { "optional entries: nellymoser reads asao there only, multipliers after their letter",
          R"({"id":"s4","type":"forward","info":{"owner":"p3"},
              "media":{"audio":{"format":{"codec":"nellymoser"},
                                "optional":{"format":[{"codec":"nellymoser","sampleRate":16000},{"codec":"pcmu"}]}},
                       "video":{"format":{"codec":"vp9"},
                                "optional":{"format":[{"codec":"h264","profile":"B"},{"codec":"vp8","profile":7}],
                                            "parameters":{"resolution":[{"width":320,"height":240}],
                                                          "framerate":[15,7.5],
                                                          "bitrate":["x1.0","x0.8","x","xabc","x0.5z",""],
                                                          "keyFrameInterval":[30]}}}}})",
          [](auto& s, int32_t) {
              ASSERT_TRUE(s);
              auto caps = s->Capabilities();
              ASSERT_EQ(caps.audio.codecs.size(), 3u);
              EXPECT_EQ(caps.audio.codecs[0].name, AudioCodec::kUnknown); // main "nellymoser" stays as it is
              EXPECT_EQ(caps.audio.codecs[1], (owt::base::AudioCodecSpec { AudioCodec::kAsao, 0, 16000 }));
              EXPECT_EQ(caps.audio.codecs[2].name, AudioCodec::kPcmu);
              ASSERT_EQ(caps.video.codecs.size(), 3u);
              EXPECT_EQ(caps.video.codecs[1], (owt::base::VideoCodecSpec { VideoCodec::kH264, "B" }));
              EXPECT_EQ(caps.video.codecs[2], (owt::base::VideoCodecSpec { VideoCodec::kVp8, "" }));
              EXPECT_EQ(caps.video.resolutions, (std::vector<owt::base::Resolution> { { 320, 240 } }));
              EXPECT_EQ(caps.video.frame_rates, (std::vector<double> { 15.0, 0.0 }));
              EXPECT_EQ(caps.video.bitrate_multipliers, (std::vector<double> { 1.0, 0.8 }));
              EXPECT_EQ(caps.video.keyframe_intervals, std::vector<uint32_t> { 30 });
              EXPECT_EQ(s->Attributes().size(), 0u);
          } },
        { "mixed stream without info",
          R"({"id":"m1","type":"mixed","media":{"audio":{"format":{"codec":"opus"}},"video":{"format":{"codec":"h264"}}}})",
          [](auto& s, int32_t kind) {
              ASSERT_TRUE(s);
              EXPECT_EQ(kind, 3);
              auto mixed = std::dynamic_pointer_cast<RemoteMixedStream>(s);
              ASSERT_TRUE(mixed);
              EXPECT_EQ(mixed->Viewport(), "");
              EXPECT_EQ(mixed->Origin(), "mcu");
              EXPECT_EQ(s->Source(), (owt::base::StreamSourcePair { AudioSourceKind::kMixed, VideoSourceKind::kMixed }));
          } },
        { "audio only", R"({"id":"a1","type":"forward","info":{},"media":{"audio":{"format":{"codec":"pcma"}}}})",
          [](auto& s, int32_t) {
              ASSERT_TRUE(s);
              EXPECT_TRUE(s->HasAudio());
              EXPECT_FALSE(s->HasVideo());
          } },
        { "rejected: no media", R"({"id":"r1","type":"forward","info":{}})", nullptr },
        { "rejected: unknown type", R"({"id":"r2","type":"sip","info":{},"media":{}})", nullptr },
        { "rejected: forward without info", R"({"id":"r3","type":"forward","media":{}})", nullptr },
        { "rejected: audio format not an object",
          R"({"id":"r4","type":"forward","info":{},"media":{"audio":{"format":"opus"}}})", nullptr },
        { "rejected: audio codec not a text",
          R"({"id":"r5","type":"forward","info":{},"media":{"audio":{"format":{"codec":3}}}})", nullptr },
        { "rejected: an optional audio codec not a text",
          R"({"id":"r6","type":"forward","info":{},"media":{"audio":{"format":{"codec":"opus"},
              "optional":{"format":[{"codec":"pcmu"},{"sampleRate":8000}]}}}})", nullptr },
        { "rejected: video format not an object",
          R"({"id":"r7","type":"forward","info":{},"media":{"video":{"format":[]}}})", nullptr },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto description = Msg(row.json);
        const std::string id = description->StringAt("id");
        client->AddRemoteStream(description, false);
        auto stream = client->AddedStream(id);
        auto listed = client->RoomInformation()->RemoteStreams();
        const bool in_room = std::any_of(listed.begin(), listed.end(), [&](auto& s) { return s->Id() == id; });
        if (!row.check) {
            EXPECT_FALSE(stream);
            EXPECT_EQ(client->AddedStreamKind(id), 0);
            EXPECT_FALSE(in_room);
            continue;
        }
        EXPECT_TRUE(in_room);
        row.check(stream, client->AddedStreamKind(id));
    }
    // Every accepted row was announced, on the event queue, in order.
    ASSERT_TRUE(observer.log.WaitFor(6));
    EXPECT_EQ(observer.log.Lines(),
              (std::vector<std::string> { std::string("stream s1 ") + kQueue, std::string("stream s2 ") + kQueue,
                                          std::string("stream s3 ") + kQueue, std::string("stream s4 ") + kQueue,
                                          std::string("mixed m1 ") + kQueue, std::string("stream a1 ") + kQueue }));
}

TEST_F(ClientFixture, AKnownForwardStreamIsUpdatedAndAMixedOneAnnouncedAgain)
{
    JoinRoom("[]", R"([{"id":"m1","type":"mixed","media":{}},
                       {"id":"f1","type":"forward","info":{"owner":"p"},"media":{"video":{"format":{"codec":"vp8"}}}}])");
    auto room = client->RoomInformation();
    ASSERT_EQ(room->RemoteStreams().size(), 2u);
    struct Counter : owt::base::StreamObserver {
        std::atomic<int> updated { 0 };
        void OnUpdated() override { ++updated; }
    } counter;
    auto listed = room->RemoteStreams()[1];
    listed->AddObserver(counter);
    listed->SetName("kept");

    client->AddRemoteStream(Msg(R"({"id":"f1","type":"forward","info":{"owner":"p"},
        "media":{"video":{"format":{"codec":"h264"}}}})"), false);
    client->AddRemoteStream(Msg(R"({"id":"m1","type":"mixed","media":{}})"), false);
    client->AddRemoteStream(Msg(R"({"id":"m1","type":"mixed","media":{}})"), true);
    ASSERT_TRUE(observer.log.WaitFor(1));
    // The marker below is queued after anything the updates posted.
    client->AddRemoteStream(Msg(R"({"id":"end","type":"forward","info":{},"media":{}})"), false);
    ASSERT_TRUE(observer.log.WaitFor(2));
    EXPECT_EQ(observer.log.Lines(), (std::vector<std::string> { std::string("mixed m1 ") + kQueue,
                                                                std::string("stream end ") + kQueue }));
    EXPECT_EQ(counter.updated, 1);
    EXPECT_EQ(listed->Settings().video.codec.name, VideoCodec::kH264);
    EXPECT_EQ(listed->Name(), "kept");
    EXPECT_EQ(room->RemoteStreams().size(), 3u);
    // The client's table holds the newer record; the room keeps its own.
    EXPECT_NE(client->AddedStream("f1"), listed);
    listed->RemoveObserver(counter);
}

TEST_F(ClientFixture, JoinResults)
{
    struct Row {
        const char* name;
        const char* reply;
        std::vector<std::string> outcome;
    } rows[] = {
        { "self takes its ptid from the room; the first participant once",
          R"({"id":"me","user":"U","role":"r","room":{"id":"R","participants":[
              {"id":"a","user":"ua","role":"r","ptid":"pa"},{"id":"me","user":"U","role":"r","ptid":"p1"},
              {"id":"a","user":"ua","role":"r","ptid":"pa"}],"streams":[]}})",
          { std::string("success ") + kQueue } },
        { "a bad first participant: the join still succeeds once",
          R"({"id":"me","user":"U","role":"r","room":{"id":"R","participants":[
              {"id":"a","user":"ua","role":"r"},{"id":"b","user":"ub","role":"r","ptid":"pb"}]}})",
          { std::string("success ") + kQueue } },
        { "no participants and no streams arrays",
          R"({"id":"me","user":"U","role":"r","room":{"id":"R","participants":{},"streams":5}})",
          { std::string("success ") + kQueue } },
        { "no room", R"({"id":"me","user":"U","role":"r"})",
          { std::string("failure 3001 Received invalid room info from MCU. ") + kQueue } },
        { "room without an id", R"({"id":"me","user":"U","role":"r","room":{"id":7}})",
          { std::string("failure 3001 Received invalid room info from MCU. ") + kQueue } },
        { "no user", R"({"id":"me","role":"r","room":{"id":"R"}})",
          { std::string("failure 3001 Received invalid user info from MCU. ") + kQueue } },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto ch = std::make_shared<FakeChannel>();
        auto c = ConferenceClient::Create({}, ch);
        Outcome outcome;
        c->Join("tok", outcome.Success(), outcome.Failure());
        ch->Reply(row.reply);
        ASSERT_TRUE(outcome.log.WaitFor(row.outcome.size()));
        // A second Join is refused once the login went through, whatever the reply held.
        Outcome second;
        c->Join("tok", second.Success(), second.Failure());
        ASSERT_TRUE(second.log.WaitFor(1));
        EXPECT_EQ(second.log.Lines()[0], std::string("failure 3002 Already connected to conference server. ") + kQueue);
        EXPECT_EQ(outcome.log.Lines(), row.outcome);
        EXPECT_EQ(ch->tokens.size(), 1u);
    }
    // The first row's room in detail.
    auto ch = std::make_shared<FakeChannel>();
    auto c = ConferenceClient::Create({}, ch);
    Outcome outcome;
    c->Join("tok", outcome.Success(), outcome.Failure());
    ch->Reply(rows[0].reply);
    ASSERT_TRUE(outcome.log.WaitFor(1));
    ASSERT_TRUE(outcome.info);
    EXPECT_EQ(outcome.info->id, "R");
    EXPECT_EQ(outcome.info->self->Ptid(), "p1");
    EXPECT_EQ(outcome.info->self->Role(), "r");
    EXPECT_EQ(outcome.info->self->UserId(), "U");
    EXPECT_EQ(outcome.info->self->Platform(), "UnKnow");
    EXPECT_EQ(outcome.info->ParticipantIds(), (std::vector<std::string> { "a", "me" }));
}

TEST_F(ClientFixture, TokensOfTheAlphabetGoUnchangedOthersEncoded)
{
    Outcome outcome;
    client->Join("abc=", nullptr, nullptr);
    client->Join(R"({"host":"h"})", nullptr, nullptr);
    ASSERT_EQ(channel->tokens.size(), 2u);
    EXPECT_EQ(channel->tokens[0], "abc=");
    EXPECT_EQ(channel->tokens[1], "eyJob3N0IjoiaCJ9");
}

TEST_F(ClientFixture, LeaveAndSendWhileDownFailOnTheEventQueue)
{
    Outcome outcome;
    client->Leave([&] { outcome.log.Add("left"); }, outcome.Failure());
    client->Send("m", "", nullptr, outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(2));
    for (auto& line : outcome.log.Lines())
        EXPECT_EQ(line, std::string("failure 3001 Conference server is not connected. ") + kQueue);
    EXPECT_EQ(channel->disconnects, 0);
}

TEST_F(ClientFixture, LeaveDisconnectsAndTheNoticeEndsTheConnection)
{
    JoinRoom();
    Outcome outcome;
    client->Leave([&] { outcome.log.Add(std::string("left ") + clienttest::ThreadName()); }, outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1));
    EXPECT_EQ(outcome.log.Lines()[0], "left ConferenceClientEventQueue");
    EXPECT_EQ(channel->disconnects, 1);
    // Still connected until the channel says it is down.
    Outcome again;
    client->Join("t", again.Success(), again.Failure());
    ASSERT_TRUE(again.log.WaitFor(1));
    EXPECT_EQ(again.log.Lines()[0].substr(0, 12), "failure 3002");
    client->OnServerDisconnected();
    EXPECT_EQ(observer.log.Lines(), std::vector<std::string> { "disconnected" });
    client->Join("t", nullptr, nullptr);
    EXPECT_EQ(channel->tokens.size(), 2u);
}

TEST_F(ClientFixture, RoomNoticesPassAsSent)
{
    JoinRoom();
    client->OnCustomMessage("A", "M", "T");
    client->OnRoomStatus("d", "s", "o", 4);
    client->OnRecording("rec", "on");
    client->OnPexipStreamUpdate("x", "y");
    std::unordered_map<std::string, bool> flags { { "isHaveScreenCast", true } };
    client->OnServerConnected(flags);
    client->OnServerReconnecting();
    client->OnDrop("me", "elsewhere");
    EXPECT_EQ(observer.log.Lines(),
              (std::vector<std::string> { "message M A T", "room d s o 4", "recording rec on", "gateway x y",
                                          "connected 1", "reconnecting", "changed me elsewhere" }));
    // The drop ended the connection.
    client->Join("t", nullptr, nullptr);
    EXPECT_EQ(channel->tokens.size(), 2u);
}

TEST_F(ClientFixture, ParticipantsJoinOnTheQueueAndLeaveInOrder)
{
    JoinRoom(R"([{"id":"b","user":"u","role":"r","ptid":"1"},{"id":"a","user":"u","role":"r","ptid":"2"}])");
    auto room = client->RoomInformation();
    clienttest::EventLog left;
    clienttest::LeftRecorder recorder(left);
    for (auto& p : room->Participants())
        p->AddObserver(recorder);

    // The same set: nothing.
    client->OnParticipantsUpdated({ { "a", {} }, { "b", {} } });
    // A known participant joining again is posted but not listed twice.
    client->OnUserJoined(Msg(R"({"id":"a","user":"u","role":"r","ptid":"2"})"));
    client->OnUserJoined(Msg(R"({"id":"c","user":"u","role":"r"})")); // no ptid: dropped
    ASSERT_TRUE(observer.log.WaitFor(1));
    EXPECT_EQ(room->ParticipantIds(), (std::vector<std::string> { "b", "a" }));

    client->OnParticipantsUpdated({});
    EXPECT_EQ(left.Lines(), (std::vector<std::string> { "left()", "left(p) a", "left()", "left(p) b" }));
    EXPECT_TRUE(room->ParticipantIds().empty());

    client->OnParticipantsUpdated({ { "z", { { "id", "z" }, { "user", "uz" }, { "platform", "sip" } } } });
    ASSERT_TRUE(observer.log.WaitFor(2));
    EXPECT_EQ(observer.log.Lines(), (std::vector<std::string> { std::string("joined a ") + kQueue,
                                                                std::string("joined z ") + kQueue }));
    ASSERT_EQ(room->Participants().size(), 1u);
    EXPECT_EQ(room->Participants()[0]->Platform(), "sip");
    EXPECT_EQ(room->Participants()[0]->Ptid(), "");
    client->OnUserLeft(Msg("5"));
    client->OnUserLeft(sio::message::MakeString("nobody"));
    EXPECT_EQ(room->Participants().size(), 1u);
}

TEST(ParticipantRecord, UidCidAndNameFromTheUserText)
{
    // {"uid":"u7","cid":"c9","name":"Ann"}
    Participant p("id", "pt", "r", "eyJ1aWQiOiJ1NyIsImNpZCI6ImM5IiwibmFtZSI6IkFubiJ9", "Web_control");
    EXPECT_EQ(p.GetUid(), "u7");
    EXPECT_EQ(p.GetCid(), "c9");
    EXPECT_EQ(p.GetName(), "Ann");
    EXPECT_EQ(p.Platform(), "Web_control");
    for (const char* broken : { "", "not base64!", "eyJ1aWQiOjV9" /* {"uid":5} */, "WzFd" /* [1] */, "e30" }) {
        Participant q("id", "", "", broken, "");
        EXPECT_EQ(q.GetUid(), "") << broken;
        EXPECT_EQ(q.GetCid(), "") << broken;
    }
    // A user text nested past the JSON reader's limit reads as empty, not as a throw.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    Participant d("id", "", "", netkit::Base64Encode(deep), "");
    EXPECT_EQ(d.GetUid(), "");
    clienttest::EventLog log;
    clienttest::LeftRecorder recorder(log);
    p.AddObserver(recorder);
    p.AddObserver(recorder);
    p.TriggerOnLeft();
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "left()", "left(p) id" }));
}

namespace {

struct HubListener : CsrcHubObserver {
    clienttest::EventLog log;
    std::vector<CsrcEntry> last_entries;
    void onCsrcChanged(const uint32_t* data, uint8_t count, uint8_t audio, uint32_t key,
                       const std::vector<CsrcEntry>* entries) override
    {
        if (entries)
            last_entries = *entries;
        log.Add((audio ? "audio " : "video ") + std::to_string(key) + " " + std::to_string(data[15]) + " "
                + std::to_string(count));
    }
};

CsrcData Words(std::initializer_list<std::pair<size_t, uint32_t>> set)
{
    CsrcData d {};
    for (auto& [i, v] : set)
        d[i] = v;
    return d;
}

} // namespace

TEST(CsrcHubWorker, NotifiesOnlyChanges)
{
    CsrcHub hub;
    HubListener listener;
    hub.AddListener(&listener);
    hub.AddListener(&listener);
    hub.Start();
    auto a = Words({ { 15, 7 } });
    auto b = Words({ { 15, 8 } });
    hub.Push(a.data(), 30, CsrcHub::kAudio, 1);
    hub.Push(a.data(), 30, CsrcHub::kAudio, 1);
    hub.Push(b.data(), 30, CsrcHub::kAudio, 1);
    hub.Push(CsrcData {}.data(), 30, CsrcHub::kAudio, 2); // an all-zero first item says nothing
    hub.Push(a.data(), 30, 9, 1);                          // an unknown kind is dropped
    ASSERT_TRUE(listener.log.WaitFor(2));
    hub.ResetKey(1);
    hub.Push(b.data(), 30, CsrcHub::kAudio, 1);
    ASSERT_TRUE(listener.log.WaitFor(3));
    hub.Clear();
    hub.Push(b.data(), 30, CsrcHub::kAudio, 1);
    ASSERT_TRUE(listener.log.WaitFor(4));
    hub.Stop();
    EXPECT_EQ(listener.log.Lines(), (std::vector<std::string> { "audio 1 7 30", "audio 1 8 30", "audio 1 8 30",
                                                                "audio 1 8 30" }));
    hub.RemoveListener(&listener);
}

TEST(CsrcHubWorker, VideoEntriesDecodeAndOnlyFlaggedOnesCount)
{
    auto item = Words({ { 1, 0xC01 } });
    CsrcData normalised;
    auto entries = CsrcHub::DecodeVideo(item, normalised);
    ASSERT_EQ(entries.size(), 37u);
    EXPECT_EQ(entries[0], (CsrcEntry { 1, 1, 1 }));
    for (size_t k = 1; k < 37; ++k)
        EXPECT_EQ(entries[k], CsrcEntry {}) << k;
    // Entry 36 spans words 13 and 14: bit 432 (id bit 0) and bit 443 (flag A).
    auto last = Words({ { 14, (1u << (432 - 416)) | (1u << (443 - 416)) } });
    entries = CsrcHub::DecodeVideo(last, normalised);
    EXPECT_EQ(entries[36], (CsrcEntry { 1, 1, 0 }));
    EXPECT_EQ(normalised[14], 0u); // only 13 words are packed back

    CsrcHub hub;
    HubListener listener;
    hub.AddListener(&listener);
    hub.Start();
    hub.Push(item.data(), 30, CsrcHub::kVideo, 5);
    // Id bits of entry 1 without its flags: no change.
    auto unflagged = Words({ { 1, 0xC01 | (0x3FFu << 12) } });
    hub.Push(unflagged.data(), 30, CsrcHub::kVideo, 5);
    auto flagged = Words({ { 1, 0xC01 | (0x401u << 12) } });
    hub.Push(flagged.data(), 30, CsrcHub::kVideo, 5);
    ASSERT_TRUE(listener.log.WaitFor(2));
    hub.Stop();
    EXPECT_EQ(listener.log.Lines().size(), 2u);
    EXPECT_EQ(listener.last_entries[1], (CsrcEntry { 1, 0, 1 }));
    hub.RemoveListener(&listener);
}

TEST(CsrcHubWorker, ItemsQueuedWhileStoppedWaitForTheNextStart)
{
    CsrcHub hub;
    HubListener listener;
    hub.AddListener(&listener);
    auto a = Words({ { 15, 1 } });
    auto b = Words({ { 15, 2 } });
    hub.Push(a.data(), 30, CsrcHub::kAudio, 3);
    hub.Start();
    ASSERT_TRUE(listener.log.WaitFor(1));
    hub.Stop();
    hub.Push(b.data(), 30, CsrcHub::kAudio, 3);
    hub.Start(); // and a restart replaces the worker
    hub.Start();
    ASSERT_TRUE(listener.log.WaitFor(2));
    hub.Stop();
    EXPECT_EQ(listener.log.Lines(), (std::vector<std::string> { "audio 3 1 30", "audio 3 2 30" }));
    hub.RemoveListener(&listener);
}

namespace {

struct FrameCounter : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    std::atomic<int> frames { 0 };
    void OnFrame(const webrtc::VideoFrame&) override { ++frames; }
};

struct KeptFrames : owt::base::VideoFrameRenderer {
    explicit KeptFrames(int32_t t) : type(t) {}
    int32_t type;
    std::vector<std::unique_ptr<owt::base::RenderFrameBuffer>> frames;
    void RenderFrame(std::unique_ptr<owt::base::RenderFrameBuffer> frame) override { frames.push_back(std::move(frame)); }
    int32_t Type() override { return type; }
};

webrtc::VideoFrame BlackFrame(int width, int height)
{
    auto buffer = webrtc::I420Buffer::Create(width, height);
    webrtc::I420Buffer::SetBlack(buffer.get());
    return webrtc::VideoFrame(buffer, webrtc::kVideoRotation_0, 0);
}

} // namespace

TEST(StreamRenderers, ARawSinkAttachedTwiceIsRegisteredOnceAndDetachEndsIt)
{
    owt::base::RemoteStream stream("s", "p", {}, {});
    FrameCounter sink;
    stream.AttachVideoRenderer(&sink); // no media stream yet: nothing attached
    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    auto media = webrtc::MediaStream::Create("m");
    stream.SetMediaStream(media.get());
    stream.AttachVideoRenderer(&sink); // no video track: nothing attached
    media->AddTrack(webrtc::VideoTrack::Create("v", source.get()).get());
    stream.AttachVideoRenderer(&sink);
    stream.AttachVideoRenderer(&sink);
    source->OnFrame(BlackFrame(4, 4));
    EXPECT_EQ(sink.frames, 1);
    EXPECT_TRUE(stream.IsVideoEnabled());
    stream.DisableVideo();
    EXPECT_FALSE(stream.IsVideoEnabled());
    stream.EnableVideo();
    stream.DetachVideoRenderer();
    source->OnFrame(BlackFrame(4, 4));
    EXPECT_EQ(sink.frames, 1);
    stream.Close();
    EXPECT_TRUE(media->GetVideoTracks().empty());
}

TEST(StreamRenderers, TheAdapterConvertsForTheRenderersType)
{
    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    auto media = webrtc::MediaStream::Create("m");
    media->AddTrack(webrtc::VideoTrack::Create("v", source.get()).get());
    for (int32_t type : { 0, 1, 2 }) {
        SCOPED_TRACE(type);
        owt::base::RemoteStream stream("s", "p", {}, {});
        stream.SetMediaStream(media.get());
        KeptFrames renderer(type);
        stream.AttachVideoRenderer(renderer);
        source->OnFrame(BlackFrame(5, 3));
        stream.DetachVideoRenderer();
        source->OnFrame(BlackFrame(5, 3));
        if (type == 2) {
            EXPECT_TRUE(renderer.frames.empty());
            continue;
        }
        ASSERT_EQ(renderer.frames.size(), 1u);
        auto& f = *renderer.frames[0];
        EXPECT_EQ(f.width, 5);
        EXPECT_EQ(f.height, 3);
        EXPECT_EQ(f.type, type);
        if (type == 1) {
            // Black ARGB: B, G, R 0 and A 255 in memory order.
            EXPECT_EQ(f.buffer[0], 0);
            EXPECT_EQ(f.buffer[3], 255);
        } else {
            EXPECT_EQ(f.buffer[0], 0);      // Y
            EXPECT_EQ(f.buffer[15], 128);   // U starts after 5 x 3 luma bytes
        }
    }
}

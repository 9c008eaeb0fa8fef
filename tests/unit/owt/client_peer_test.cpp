// The conference client against the npm socket.io 4.8 server scripted as a room
// portal (tests/peers/socketio_peer.js): join, the room it hands back, the
// room's events, leave.

#include "owt/sdk/conference/conferenceclient.h"
#include "tests/unit/owt/client_support.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <gtest/gtest.h>

using namespace owt::conference;
using clienttest::EventLog;
using testpeer::SocketIoPeer;

namespace {

using clienttest::Base64;

// Three participants (the first is self) and one stream of each kind.
const char* const kRoom = R"({"id":"p1","user":"dXNlcjE=","role":"presenter","room":{"id":"room-7",
  "participants":[
    {"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1","platform":"linux"},
    {"id":"p2","user":"dXNlcjI=","role":"guest","ptid":"t2","platform":"Web_control"},
    {"id":"p3","user":"dXNlcjM=","role":"guest","ptid":"t3"}],
  "streams":[
    {"id":"cam","type":"forward","info":{"owner":"p2","attributes":{"k":"v"}},
     "media":{"audio":{"source":"mic","status":"active","format":{"codec":"opus","sampleRate":48000,"channelNum":2}},
              "video":{"source":"camera","status":"inactive","format":{"codec":"h264","profile":"CB"},
                       "parameters":{"resolution":{"width":1280,"height":720},"framerate":30}}}},
    {"id":"scr","type":"forward","info":{"owner":"p3"},"shareInfo":{"user":{"uid":"u3","cid":"c3","name":"Cy"}},
     "media":{"video":{"source":"screen-cast","format":{"codec":"vp8"}}}},
    {"id":"live","type":"forward","info":{"owner":"p2","type":"streaming","url":"rtmp://x"},
     "media":{"video":{"source":"camera","format":{"codec":"vp8"}}}},
    {"id":"mix","type":"mixed","info":{"label":"common"},
     "media":{"audio":{"format":{"codec":"opus"}},"video":{"format":{"codec":"vp8"},
              "optional":{"parameters":{"bitrate":["x0.8","x0.6"]}}}}}]}})";

// Each test runs against its own portal process and its own client, since GoogleTest builds a
// fresh fixture per test. SetUp scripts the portal's answer to the login, a test then joins
// through an Outcome and waits on its log, and Emit makes the portal push room events that end up
// in the observer's log. Client callbacks arrive on another thread, so a test waits for a log line
// before it reads what that line announces.
class ConferenceClientPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer must be scripted before any Join: the portal replies to "login" with two
        // arguments, "ok" and the parsed room.
        Json::Value cmd;
        cmd["cmd"] = "reply";
        cmd["event"] = "login";
        cmd["args"].append("ok");
        cmd["args"].append(testpeer::Parse(kRoom));
        peer.Command(cmd);
        client->AddObserver(observer);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the observer would go before the client.
        // Unregistering it and dropping the client here ends their link while observer, portal and
        // test CA still exist.
        client->RemoveObserver(observer);
        client.reset();
    }

    // Plain JSON text naming the port this test's portal listens on. Most tests pass it
    // Base64-encoded; one passes it raw.
    std::string TokenJson() { return "{\"host\":\"localhost:" + std::to_string(peer.Port()) + "\"}"; }

    // Collects how one Join or Leave ended. Both callbacks write to the same log, so waiting for
    // one line returns on success and failure alike, and the text tells which it was. The
    // callbacks capture this object by pointer, so it has to outlive them.
    struct Outcome {
        EventLog log;
        std::shared_ptr<ConferenceInfo> info;
        std::mutex mutex;
        ConferenceClient::JoinCallback Success()
        {
            return [this](std::shared_ptr<ConferenceInfo> i) {
                {
                    // The room is stored before the line is logged; a test that has waited for the
                    // line therefore finds info set.
                    std::lock_guard lock(mutex);
                    info = i;
                }
                log.Add("success @" + clienttest::ThreadName());
            };
        }
        ConferenceClient::FailureCallback Failure()
        {
            return [this](std::unique_ptr<owt::base::Exception> e) {
                // Gives lines such as "failure 3001 Conference server is not connected.
                // @ConferenceClientEventQueue": numeric type, message, then the thread the
                // callback ran on.
                log.Add("failure " + std::to_string(int(e->Type())) + " " + e->Message() + " @"
                        + clienttest::ThreadName());
            };
        }
    };

    // The JSON text becomes the event's single argument.
    void Emit(const char* name, const char* json)
    {
        Json::Value cmd;
        cmd["cmd"] = "emit";
        cmd["name"] = name;
        cmd["args"].append(testpeer::Parse(json));
        peer.Command(cmd);
    }

    clienttest::TrustTestCa trust; // before the peer: the portal is on TLS
    SocketIoPeer peer { clienttest::TlsPortalArgs() };
    std::shared_ptr<ConferenceClient> client = ConferenceClient::Create({});
    clienttest::RecordingClientObserver observer;
};

} // namespace

TEST_F(ConferenceClientPeer, JoinGivesTheRoomAndASecondJoinIsRefused)
{
    Outcome outcome;
    client->Join(Base64(TokenJson()), outcome.Success(), outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1, 10000));
    ASSERT_EQ(outcome.log.Lines()[0], "success @ConferenceClientEventQueue");
    auto login = peer.WaitEvent("login");
    ASSERT_TRUE(login);
    // A token that is already Base64 goes out unchanged, not encoded a second time.
    EXPECT_EQ((*login)["args"][0]["token"].asString(), Base64(TokenJson()));

    auto info = outcome.info;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "room-7");
    EXPECT_EQ(info->self->Id(), "p1");
    EXPECT_EQ(info->self->Ptid(), "t1");
    // The room lists p1 with platform "linux", yet the client reports "UnKnow", while p2's
    // "Web_control" below comes through as sent.
    EXPECT_EQ(info->self->Platform(), "UnKnow");
    EXPECT_EQ(info->ParticipantIds(), (std::vector<std::string> { "p1", "p2", "p3" }));
    EXPECT_EQ(info->Participants()[1]->Platform(), "Web_control");

    auto streams = info->RemoteStreams();
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0]->Id(), "cam");
    EXPECT_EQ(streams[0]->Settings().video.resolution, (owt::base::Resolution { 1280, 720 }));
    EXPECT_EQ(streams[0]->Settings().video.frame_rate, 30.0);
    // The spec takes channels before sample rate, the reverse of the order in the room's JSON.
    EXPECT_EQ(streams[0]->Capabilities().audio.codecs[0],
              (owt::base::AudioCodecSpec { owt::base::AudioCodec::kOpus, 2, 48000 }));
    EXPECT_EQ(streams[0]->Attributes().at("k"), "v");
    EXPECT_EQ(streams[1]->Uid(), "u3");
    // The room gives cam, scr and live the same type, "forward", but they are told apart: cam is
    // kind 1, scr and live are kind 2. live has a camera source just like cam and differs by its
    // "streaming" info type and its url.
    EXPECT_EQ(client->AddedStreamKind("cam"), 1);
    EXPECT_EQ(client->AddedStreamKind("scr"), 2);
    EXPECT_EQ(client->AddedStreamKind("live"), 2);
    EXPECT_EQ(streams[2]->Url(), "rtmp://x");
    EXPECT_EQ(client->AddedStreamKind("mix"), 3);
    // The list holds the base stream type, so the viewport, which comes from the label "common",
    // is reached through a cast.
    auto mixed = std::dynamic_pointer_cast<RemoteMixedStream>(streams[3]);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->Viewport(), "common");
    // The multipliers arrive as the strings "x0.8" and "x0.6" and are kept as numbers without the
    // "x".
    EXPECT_EQ(mixed->Capabilities().video.bitrate_multipliers, (std::vector<double> { 0.8, 0.6 }));

    Outcome second;
    client->Join(Base64(TokenJson()), second.Success(), second.Failure());
    ASSERT_TRUE(second.log.WaitFor(1));
    EXPECT_EQ(second.log.Lines()[0],
              "failure 3002 Already connected to conference server. @ConferenceClientEventQueue");
    // The portal has still seen one login, so the second Join was refused without another reaching
    // it.
    EXPECT_EQ(peer.Count([](const Json::Value& v) { return v["type"] == "event" && v["name"] == "login"; }, 1), 1u);

    // Joining announced nothing.
    EXPECT_TRUE(observer.log.Lines().empty());
}

// Raw JSON text must reach the portal in the same Base64 form as a token the caller encoded
// beforehand.
TEST_F(ConferenceClientPeer, ATokenOfJsonTextIsSentEncoded)
{
    Outcome outcome;
    client->Join(TokenJson(), outcome.Success(), outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1, 10000));
    auto login = peer.WaitEvent("login");
    ASSERT_TRUE(login);
    EXPECT_EQ((*login)["args"][0]["token"].asString(), Base64(TokenJson()));
}

TEST_F(ConferenceClientPeer, TheRoomsEventsReachTheObserversAndLeaveEndsTheConnection)
{
    Outcome outcome;
    client->Join(Base64(TokenJson()), outcome.Success(), outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1, 10000));
    auto info = outcome.info;
    ASSERT_TRUE(info);
    EventLog left;
    clienttest::LeftRecorder recorder(left);
    // Taken before the leave event, which removes p2 from the room's list; the test needs it again
    // at the end to detach the recorder.
    auto p2 = info->Participants()[1];
    p2->AddObserver(recorder);

    Emit("participant", R"({"action":"join","data":{"id":"p4","user":"dXNlcjQ=","role":"guest","ptid":"t4"}})");
    ASSERT_TRUE(observer.log.WaitFor(1));
    EXPECT_EQ(observer.log.Lines()[0], "joined p4 @ConferenceClientEventQueue");
    // A leave carries the bare id as its data, where a join carries a whole participant object.
    Emit("participant", R"({"action":"leave","data":"p2"})");
    Emit("text", R"({"from":"p2","message":"hello","to":"p1"})");
    Emit("room", R"({"status":"closing","operates":"host","data":"bye","deleteReason":"12"})");
    Emit("recording", R"({"id":"rec1","status":"started"})");
    Emit("pexip", R"({"stream":"px1","status":"on"})");
    Emit("stream", R"({"status":"add","id":"late","data":{"id":"late","type":"forward","info":{"owner":"p4"},
        "media":{"audio":{"format":{"codec":"pcmu"}}}}})");
    // Six lines are the join plus message, room, recording, gateway and stream. The leave adds
    // none here; it shows up through p2's own observer.
    ASSERT_TRUE(observer.log.WaitFor(6));
    EXPECT_EQ(left.Lines(), (std::vector<std::string> { "left()", "left(p) p2" }));
    // The room object handed out by Join follows later events: p2 is gone and p4 is appended.
    EXPECT_EQ(info->ParticipantIds(), (std::vector<std::string> { "p1", "p3", "p4" }));
    auto lines = observer.log.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string> { "message hello p2 p1", "room bye closing host 12", "recording rec1 started",
                                          "gateway px1 on", "stream late @ConferenceClientEventQueue" }));

    Outcome leave;
    client->Leave([&] { leave.log.Add("left @" + clienttest::ThreadName()); }, leave.Failure());
    ASSERT_TRUE(leave.log.WaitFor(1, 10000));
    EXPECT_EQ(leave.log.Lines()[0], "left @ConferenceClientEventQueue");
    // The disconnect notice is waited for separately from Leave's success callback, as the two
    // land in different logs.
    ASSERT_TRUE(observer.log.WaitFor(7, 10000));
    EXPECT_EQ(observer.log.Lines()[6], "disconnected");
    ASSERT_TRUE(peer.WaitEvent("logout"));

    // Down now: Leave fails at once, and a new Join goes through.
    Outcome again;
    // No success callback is needed, since this Leave has to end in the failure one.
    client->Leave(nullptr, again.Failure());
    ASSERT_TRUE(again.log.WaitFor(1));
    EXPECT_EQ(again.log.Lines()[0], "failure 3001 Conference server is not connected. @ConferenceClientEventQueue");
    // The recorder is a local of this test, so it is detached before it goes out of scope.
    p2->RemoveObserver(recorder);
}

TEST_F(ConferenceClientPeer, ADropReachesOnServerChanged)
{
    Outcome outcome;
    client->Join(Base64(TokenJson()), outcome.Success(), outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1, 10000));
    // The observer's line is built from the event's participant and origin fields, here "p1" and
    // "host".
    Emit("drop", R"({"participant":"p1","origin":"host"})");
    ASSERT_TRUE(observer.log.WaitFor(1, 10000));
    EXPECT_EQ(observer.log.Lines()[0], "changed p1 host");
}

// The failure must arrive through Join's own failure callback. Only the first 26 characters are
// compared, exactly the length of "failure 3006 Invalid token", so the rest of the message and the
// thread name are left open.
TEST_F(ConferenceClientPeer, AConnectFailureComesFromTheChannel)
{
    Outcome outcome;
    client->Join("@@", outcome.Success(), outcome.Failure());
    ASSERT_TRUE(outcome.log.WaitFor(1));
    // "@@" is sent Base64-encoded; it decodes to no JSON, so the channel refuses it.
    EXPECT_EQ(outcome.log.Lines()[0].substr(0, 26), "failure 3006 Invalid token");
}

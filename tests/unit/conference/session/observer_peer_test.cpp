// The observer behind the landed conference client, against the npm socket.io
// server scripted as a room portal (tests/peers/socketio_peer.js): what the
// room does arrives on the global bus as the observer's topics.

#include "observer_support.h"

#include "conference/session/annotate_input_target.h"
#include "platform/ui/desktop_input.h"
#include "tests/unit/owt/client_support.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <algorithm>

using namespace observertest;
using owt::conference::ConferenceClient;
using owt::conference::ConferenceInfo;
using owt::conference::Participant;
namespace topic = conferencetopic;

namespace {

// The portal's answer to the login. The joining user p1 is in the participant list too, next to
// p2, whose ptid "t2" has to come back in the line for its leaving.
const char* const kRoom = R"({"id":"p1","user":"dXNlcjE=","role":"presenter","room":{"id":"room-7",
  "participants":[
    {"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1","platform":"linux"},
    {"id":"p2","user":"dXNlcjI=","role":"guest","ptid":"t2","platform":"Web_control"}],
  "streams":[]}})";

// Turns what arrives on these topics into one line apiece in l.arrivals. The handlers refer to
// that member, so l has to outlive its own subscriptions.
void ListenToTheRoom(Listeners& l)
{
    Arrivals& a = l.arrivals;
    l.On(topic::kParticipantJoined, [&a](std::shared_ptr<Participant> p) { a.Add("joined " + p->Id()); });
    l.On(topic::kParticipantLeft, [&a](std::shared_ptr<Participant> p) { a.Add("left " + p->Id() + " " + p->Ptid()); });
    l.On(topic::kStreamAdded, [&a](std::shared_ptr<owt::base::RemoteStream> s) { a.Add("added " + s->Id()); });
    l.On(topic::kStreamRemoved, [&a](const std::string& id) { a.Add("removed " + id); });
    l.On(topic::kRoomStatusChange,
        [&a](const std::string& d, const std::string& s, const std::string& o, const int32_t& reason) {
            a.Add("room " + d + " " + s + " " + o + " " + std::to_string(reason));
        });
    l.On(topic::kRecordingNotify, [&a](const std::string& id, const std::string& s) { a.Add("recording " + id + " " + s); });
    l.On(topic::kMessageReceived,
        [&a](const netZelvo::annotation::Manager& m, const std::string& from, const std::string& to) {
            a.Add("message " + std::to_string(m.type()) + " " + std::to_string(m.start().msg_id()) + " " + from + " " + to);
        });
    l.On(topic::kRecvControl, [&a](const std::string& from) { a.Add("control " + from); });
}

// Makes the comparison independent of arrival order while still noticing a missing or doubled
// line.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// Scripts the portal's login reply, joins through the real client and then lets the portal emit
// room events one after another. The observer turns them into bus topics, which come back as text
// lines, and the mouse message also has to show up as recorded desktop input.
TEST(ConferenceObserverPeer, WhatTheRoomDoesArrivesAsTheObserversTopics)
{
    clienttest::TrustTestCa trust; // the portal is on TLS
    testpeer::SocketIoPeer peer { clienttest::TlsPortalArgs() };
    Json::Value reply;
    reply["cmd"] = "reply";
    reply["event"] = "login";
    reply["args"].append("ok");
    reply["args"].append(testpeer::Parse(kRoom));
    // The reply has to be in place before Join, which logs in to the portal and waits for the
    // answer.
    peer.Command(reply);
    // Has the portal send an event with the parsed JSON as its single argument.
    auto emit = [&](const char* name, const std::string& json) {
        Json::Value cmd;
        cmd["cmd"] = "emit";
        cmd["name"] = name;
        cmd["args"].append(testpeer::Parse(json));
        peer.Command(cmd);
    };

    Listeners listeners;
    ListenToTheRoom(listeners);
    ConferenceDBObserver observer;
    // Stands in for the model's participant map, so p2 counts as a participant here without a
    // model.
    observer.SetParticipantCheck([](const std::string& id) { return id == "p2"; });
    // p2 may control the screen this user shares.
    AnnotateInputTarget::Reset();
    AnnotateInputTarget::SetSharerSide(true);
    AnnotateInputTarget::SetFollowed(3, ui::RECT { 0, 0, 1930, 1090 });
    AnnotateInputTarget::SetGrantHolder("p2");
    // Throws away input recorded by earlier tests, so the count near the end covers this one
    // alone.
    ui::TakeRecordedDesktopInput();

    auto client = ConferenceClient::Create({});
    client->AddObserver(observer);
    client->AddStreamUpdateObserver(observer);
    clienttest::EventLog joined;
    std::shared_ptr<ConferenceInfo> info;
    client->Join(clienttest::Base64("{\"host\":\"localhost:" + std::to_string(peer.Port()) + "\"}"),
        [&](std::shared_ptr<ConferenceInfo> i) {
            info = i;
            joined.Add("joined");
        },
        [&](std::unique_ptr<owt::base::Exception> e) { joined.Add("failed " + e->Message()); });
    // The callbacks of Join fill info, which is read below, so the test stops here unless the line
    // says "joined".
    ASSERT_TRUE(joined.WaitFor(1, 10000));
    ASSERT_EQ(joined.Lines()[0], "joined");
    // As the model does for each participant it learns of.
    const auto participants = info->Participants();
    for (const auto& p : participants)
        p->AddObserver(observer);

    netZelvo::annotation::Manager stroke;
    stroke.set_type(netZelvo::annotation::pPoint);
    stroke.mutable_start()->set_msg_id(12);
    netZelvo::annotation::Manager move;
    // The mouse message takes another way than the stroke: it arrives as "control p2" plus an
    // input, and no "message" line is expected for it.
    move.set_type(static_cast<netZelvo::annotation::PaintType>(netZelvo::annotation::kRemoteMouseType));
    move.mutable_start()->set_msg_id(-16);
    // The followed window of 1930 by 1090 less 5 pixels on each side is 1920 by 1080, which puts
    // 960, 540 at its centre.
    move.mutable_start()->set_size(netZelvo::annotation::PackMousePosition(960, 540));

    emit("participant", R"({"action":"join","data":{"id":"p4","user":"dXNlcjQ=","role":"guest","ptid":"t4"}})");
    emit("participant", R"({"action":"leave","data":"p2"})");
    emit("stream", R"({"status":"add","id":"late","data":{"id":"late","type":"forward","info":{"owner":"p4"},
        "media":{"audio":{"format":{"codec":"opus"}}}}})");
    emit("stream", R"({"status":"remove","id":"late"})");
    // The topic's order differs from the JSON's: data, status, operates, then the reason, which
    // travels as the text "12" and arrives as a number.
    emit("room", R"({"status":"closing","operates":"host","data":"bye","deleteReason":"12"})");
    emit("recording", R"({"id":"rec1","status":"started"})");
    emit("text", "{\"from\":\"p2\",\"message\":\"" + netZelvo::annotation::EncodeAnnotationText(stroke)
                     + "\",\"to\":\"p1\"}");
    emit("text", "{\"from\":\"p2\",\"message\":\"" + netZelvo::annotation::EncodeAnnotationText(move)
                     + "\",\"to\":\"p1\"}");

    // The stroke's type pPoint shows as 4, followed by its msg_id 12, the sender and the receiver.
    const std::vector<std::string> expected { "joined p4", "left p2 t2", "added late", "removed late",
        "room bye closing host 12", "recording rec1 started", "message 4 12 p2 p1", "control p2" };
    // Returns as soon as eight lines are there, or after the time limit with fewer, which then
    // fails the comparison.
    EXPECT_EQ(Sorted(listeners.arrivals.WaitFor(expected.size())), Sorted(expected));
    // The move landed in the middle of the shared window (5 pixels in, 1920 x 1080).
    const auto input = ui::TakeRecordedDesktopInput();
    ASSERT_EQ(input.size(), 1u);
    // The recorded position is normalised to the screen, so it is converted back first; x has to
    // be 5 + 960 = 965.
    EXPECT_EQ(ui::ScreenFromNormalised(ui::POINT { input[0].x, input[0].y }).x, 5 + 960);

    // The observer is a local that the participants and the client were given by reference, so it
    // is taken off them before it goes out of scope, and off the client after the leave has been
    // reported.
    for (const auto& p : participants)
        p->RemoveObserver(observer);
    clienttest::EventLog left;
    client->Leave([&] { left.Add("left"); }, [&](std::unique_ptr<owt::base::Exception>) { left.Add("failed"); });
    EXPECT_TRUE(left.WaitFor(1, 10000));
    client->RemoveObserver(observer);
    client->RemoveStreamUpdateObserver(observer);
    client.reset();
    // Drops the grant for p2, which would otherwise stay in static state for later tests.
    AnnotateInputTarget::Reset();
}

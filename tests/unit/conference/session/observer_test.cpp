/*
 * Calls the observer's operations directly and compares what reaches the bus listeners as text.
 * ListenToAll turns a topic's arguments into one line; the table test runs an operation, drains
 * the arrivals and expects exactly that line or nothing before it goes on. Since Drain waits for a
 * sentinel posted after the call, an empty result means that nothing was posted, not that it came
 * late. The second test hands in message texts that do not decode and looks at the debug output as
 * well.
 */
#include "observer_support.h"

#include "tests/support/capture.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

using namespace observertest;
using owt::base::TrackKind;
using owt::conference::Participant;
using IceState = owt::conference::ConferencePeerConnectionChannelObserver::IceConnectionState;
namespace topic = conferencetopic;

namespace {

// Only the id reaches the listeners' text, so the origin and the empty settings are fillers.
std::shared_ptr<owt::base::RemoteStream> Stream(const std::string& id)
{
    return std::make_shared<owt::base::RemoteStream>(id, "p-origin", owt::base::StreamSubscribeCapabilities {},
        owt::base::StreamPublishSettings {});
}

// Every topic of the observer, listened to with the types its listeners declare.
void ListenToAll(Listeners& l, std::shared_ptr<Participant>* leftCopy)
{
    Arrivals& a = l.arrivals;
    // Enumerators and flags are written as numbers: kVideo reads 2 and a true flag reads 1, so the
    // row expects "mute s1 2 1".
    l.On(topic::kStreamMuteOrUnmute, [&a](const std::string& id, TrackKind kind, bool muted) {
        a.Add("mute " + id + " " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(muted));
    });
    l.On(topic::kStreamRemoved, [&a](const std::string& id) { a.Add("removed " + id); });
    l.On(topic::kStreamAdded, [&a](std::shared_ptr<owt::base::RemoteStream> s) { a.Add("added " + s->Id()); });
    l.On(topic::kMessageReceived,
        [&a](const netZelvo::annotation::Manager& m, const std::string& from, const std::string& to) {
            a.Add("message " + std::to_string(m.type()) + " " + std::to_string(m.start().msg_id()) + " " + from + " "
                  + to);
        });
    // The report may be null, as it is in the table, so the text just says whether one came.
    l.On(topic::kStatsDelivered, [&a](const std::string& id, rtc::scoped_refptr<const webrtc::RTCStatsReport> r) {
        a.Add("stats " + id + (r ? " report" : " none"));
    });
    l.On(topic::kParticipantJoined, [&a](std::shared_ptr<Participant> p) { a.Add("joined " + p->Id()); });
    l.On(topic::kServerChanged,
        [&a](const std::string& x, const std::string& y) { a.Add("serverchanged " + x + " " + y); });
    l.On(topic::kServerDisconnected, [&a] { a.Add("disconnected"); });
    l.On(topic::kRoomStatusChange,
        [&a](const std::string& d, const std::string& s, const std::string& o, const int32_t& reason) {
            a.Add("room " + d + " " + s + " " + o + " " + std::to_string(reason));
        });
    l.On(topic::kRecordingNotify, [&a](const std::string& id, const std::string& s) { a.Add("recording " + id + " " + s); });
    l.On(topic::kPexipStreamUpdate, [&a](const std::string& x, const std::string& s) { a.Add("pexip " + x + " " + s); });
    l.On(topic::kIceChanged, [&a](const IceState& s, const std::string& id) {
        a.Add("ice " + std::to_string(static_cast<int>(s)) + " " + id);
    });
    l.On(topic::kRouteChanged, [&a](const std::string& id) { a.Add("route " + id); });
    // Taken by value because operator[] needs a map it may change. For the entries 7 to 90 and 8
    // to 0 the line is "audio 2 90": the size, then the value for key 7.
    l.On(topic::kAudioStatusChange, [&a](std::unordered_map<uint16_t, uint16_t> m) {
        a.Add("audio " + std::to_string(m.size()) + " " + std::to_string(m[7]));
    });
    l.On(topic::kServerConnected, [&a](const bool& cast) { a.Add("connected " + std::to_string(cast)); });
    // The pointer is stored before Add takes the lock that Drain takes later, so the test thread
    // sees it once the line has been drained.
    l.On(topic::kParticipantLeft, [&a, leftCopy](std::shared_ptr<Participant> p) {
        *leftCopy = p;
        a.Add("left " + p->Id() + " " + p->Ptid() + " " + p->Role() + " " + p->UserId() + " " + p->Platform());
    });
}

} // namespace

TEST(ConferenceObserver, EachOperationPostsItsTopicWithTheListenersTypesAndTheDefaultsPostNothing)
{
    // Watches for message boxes during the whole table; a box means that a topic was posted with
    // other types than its listener declares, and the listener would then miss it.
    testsupport::MessageBoxRecorder boxes;
    testsupport::OutputCapture output;
    std::shared_ptr<Participant> leftCopy;
    Listeners listeners;
    ListenToAll(listeners, &leftCopy);

    ConferenceDBObserver observer;
    // The calls go through the base interfaces, as a client would make them, so a function that
    // fails to override its base shows up as a missing line.
    owt::conference::ConferenceStreamUpdateObserver& updates = observer;
    owt::conference::ConferenceClientObserver& client = observer;
    owt::conference::RemoteMixedStreamObserver& mixed = observer;
    owt::conference::ParticipantObserver& participant = observer;
    auto leaving = std::make_shared<Participant>("p9", "ptid9", "presenter", "dXNlcg==", "sip");

    std::string s1 = "one", s2 = "two", s3 = "three";
    int32_t reason = 4;
    // Together the two maps show that the named key decides: the first has it next to a false
    // value, and the second has a true value under another key and posts nothing.
    std::unordered_map<std::string, bool> withCast { { "isHaveScreenCast", true }, { "other", false } };
    std::unordered_map<std::string, bool> withoutCast { { "other", true } };
    // The message of a stroke (type 0, msg_id 3) as it travels.
    netZelvo::annotation::Manager stroke;
    stroke.mutable_start()->set_msg_id(3);
    std::string strokeText = netZelvo::annotation::EncodeAnnotationText(stroke);
    std::string from = "p1", to = "p2";

    // Each row pairs one call with the one line it has to produce. Rows with an empty text guard
    // the operations that are left at their defaults, so a post added there by accident fails the
    // test.
    struct Row {
        const char* operation;
        std::function<void()> call;
        const char* arrives; // empty: nothing
    } rows[] = {
        { "stream mute or unmute", [&] { updates.OnStreamMuteOrUnmute("s1", TrackKind::kVideo, true); }, "mute s1 2 1" },
        { "stream removed", [&] { updates.OnStreamRemoved("s1"); }, "removed s1" },
        { "mixed stream added (default)",
          [&] {
              // OnStreamAdded is called with two pointer types: the mixed stream given here posts
              // nothing, while the plain stream in the next row posts its id.
              client.OnStreamAdded(std::make_shared<owt::conference::RemoteMixedStream>("m", "mcu", "common",
                  owt::base::StreamSubscribeCapabilities {}, owt::base::StreamPublishSettings {}));
          },
          "" },
        { "stream added", [&] { client.OnStreamAdded(Stream("s2")); }, "added s2" },
        { "message received", [&] { client.OnMessageReceived(strokeText, from, to); }, "message 0 3 p1 p2" },
        { "statistics, the id first", [&] { client.OnStatsDelivered(nullptr, "session-1"); }, "stats session-1 none" },
        { "participant joined", [&] { client.OnParticipantJoined(std::make_shared<Participant>("p3", "", "", "", "")); },
          "joined p3" },
        { "server changed", [&] { client.OnServerChanged(s1, s2); }, "serverchanged one two" },
        { "server disconnected", [&] { client.OnServerDisconnected(); }, "disconnected" },
        { "room status", [&] { client.OnRoomStatusChange(s1, s2, s3, reason); }, "room one two three 4" },
        { "recording", [&] { client.OnRecordingNotify(s1, s2); }, "recording one two" },
        { "gateway stream", [&] { client.OnPexipStreamUpdate(s1, s2); }, "pexip one two" },
        { "ice changed", [&] { client.OnIceChanged(IceState::kFailed, "session-2"); }, "ice 4 session-2" },
        { "route changed", [&] { client.OnRouteChanged("session-3"); }, "route session-3" },
        { "reserved (default)", [&] { client.OnReserved(); }, "" },
        { "trace (the log, not the bus)", [&] { client.OnTraceMessage(7, s1, s2); }, "" },
        { "audio status", [&] { client.OnAudioStatusChange({ { 7, 90 }, { 8, 0 } }); }, "audio 2 90" },
        { "contributing sources (default)", [&] { client.OnCsrcChanged(1, nullptr); }, "" },
        { "server connected with the screen-cast flag", [&] { client.OnServerConnected(withCast); }, "connected 1" },
        { "server connected without it", [&] { client.OnServerConnected(withoutCast); }, "" },
        { "server reconnecting (default)", [&] { client.OnServerReconnecting(); }, "" },
        { "mixed stream ended (default)", [&] { mixed.OnEnded(); }, "" },
        { "mixed stream updated (default)", [&] { mixed.OnUpdated(); }, "" },
        { "mixed layout changed (nothing)", [&] { mixed.OnVideoLayoutChanged({ owt::conference::LayoutInfo {} }); }, "" },
        { "mixed active input (default)", [&] { mixed.OnActiveInputChanged(); }, "" },
        { "participant left, a copy", [&] { participant.OnLeft(leaving.get()); }, "left p9 ptid9 presenter dXNlcg== sip" },
        { "participant left without one (default)", [&] { participant.OnLeft(); }, "" },
    };
    for (const Row& r : rows) {
        r.call();
        // Draining after each call ties the arrivals to their row; comparing the whole list also
        // catches a topic posted twice.
        const std::vector<std::string> arrived = listeners.arrivals.Drain();
        if (*r.arrives)
            EXPECT_EQ(arrived, std::vector<std::string> { r.arrives }) << r.operation;
        else
            EXPECT_TRUE(arrived.empty()) << r.operation << ": " << (arrived.empty() ? "" : arrived[0]);
    }

    EXPECT_TRUE(boxes.Boxes().empty()) << "a listener's types differ from the post's";
    // The trace row is the source of the only standard output. The call passes 7, "one", "two",
    // and the line prints the number, then the third argument, then the second.
    EXPECT_EQ(output.Stdout(), "7 : two : one\n");
    ASSERT_TRUE(leftCopy);
    // OnLeft gets a bare pointer, while the topic carries a shared one to a separate object, so
    // listeners do not depend on how long the caller keeps the original.
    EXPECT_NE(leftCopy.get(), leaving.get());
    // Changes the original after the post; the copy keeps the ptid it had when the participant
    // left.
    leaving->SetPtid("ptid-later");
    EXPECT_EQ(leftCopy->Ptid(), "ptid9");
}

TEST(ConferenceObserver, AMessageThatIsNotAnAnnotationTextIsDroppedWithOneLineWithoutItsText)
{
    testsupport::OutputCapture output;
    Listeners listeners;
    // Writes a fixed word, since here it matters only whether the topic arrives.
    listeners.On(topic::kMessageReceived,
        [&](const netZelvo::annotation::Manager&, const std::string&, const std::string&) {
            listeners.arrivals.Add("message");
        });
    ConferenceDBObserver observer;
    std::string from = "p1", to = "p2";
    // The first text is no encoding at all; the second is the encoding of a default message with
    // two characters too many, so a good beginning is not enough.
    for (std::string text : { std::string("secret words!"), netZelvo::annotation::EncodeAnnotationText({}) + "QQ" }) {
        // Empties the capture so that the count below covers this text alone.
        output.Clear();
        observer.OnMessageReceived(text, from, to);
        EXPECT_TRUE(listeners.arrivals.Drain().empty()) << text;
        const std::string debug = output.Debug();
        // One newline stands for one log line: the drop is reported, and reported once.
        EXPECT_EQ(std::count(debug.begin(), debug.end(), '\n'), 1) << debug;
        // The log line must not repeat the received text, which is somebody's message.
        EXPECT_EQ(debug.find(text), std::string::npos) << debug;
    }
    // The empty text is a message of defaults: a pLine, handed on.
    std::string empty;
    observer.OnMessageReceived(empty, from, to);
    EXPECT_EQ(listeners.arrivals.Drain(), std::vector<std::string> { "message" });
}

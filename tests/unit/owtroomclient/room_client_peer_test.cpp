// The room client with the real conference client against the npm socket.io
// server scripted as a room portal (tests/peers/socketio_peer.js): join,
// leave, room texts, observers, and completions that outlive the client.
#include "owtroomclient/room_client.h"
#include "owtroomclient/room_settings.h"

#include "tests/support/capture.h"
#include "tests/support/wait.h"
#include "platform/netkit/base64.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include "platform/rtc/task_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using owt::conference::ConferenceInfo;
using testpeer::SocketIoPeer;

std::string Base64(const std::string& bytes) { return netkit::Base64Encode(bytes); }

std::string QueueName()
{
    auto* q = rtc::TaskQueue::Current();
    return q ? q->name() : std::string("other");
}

// What the callbacks and observers saw, in order, with what standard output
// held at that moment.
class Record {
public:
    void Add(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        m_cv.notify_all();
    }
    bool WaitFor(size_t n, std::chrono::milliseconds timeout = 30s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_lines.size() >= n; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

class JoinObserver : public owt::conference::ConferenceClientObserver {
public:
    void OnMessageReceived(std::string& m, std::string& f, std::string&) override { record.Add("text " + m + " " + f); }
    void OnServerDisconnected() override { record.Add("disconnected"); }
    Record record;
};

class RoomClientPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Json::Value cmd;
        cmd["cmd"] = "reply";
        cmd["event"] = "login";
        cmd["args"].append("ok");
        cmd["args"].append(testpeer::Parse(R"({"id":"p1","user":"dXNlcjE=","role":"presenter",
            "room":{"id":"room-9","participants":[{"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1"}],
            "streams":[]}})"));
        peer.Command(cmd);
        room->CreateConferenceClient();
    }

    std::string Token() const { return Base64(R"({"host":"localhost:)" + std::to_string(peer.Port()) + "\"}"); }

    RoomClient::JoinCallback Joined(Record& record)
    {
        return [&record](std::shared_ptr<ConferenceInfo> info) {
            record.Add("joined " + (info ? info->id : std::string("-")) + " @" + QueueName());
        };
    }
    RoomClient::FailureCallback Failed(Record& record)
    {
        return [&record, this](std::unique_ptr<owt::base::Exception> e) {
            record.Add("failed " + (e ? e->Message() : std::string("-")) + " @" + QueueName() + " | " + output.Stdout());
        };
    }
    void Join()
    {
        Record record;
        room->Join(Token(), Joined(record), Failed(record));
        ASSERT_TRUE(record.WaitFor(1));
        ASSERT_EQ(record.Lines()[0], "joined room-9 @ConferenceClientEventQueue");
    }
    void Emit(const char* name, const char* json)
    {
        Json::Value cmd;
        cmd["cmd"] = "emit";
        cmd["name"] = name;
        cmd["args"].append(testpeer::Parse(json));
        peer.Command(cmd);
    }

    testsupport::OutputCapture output;
    clienttest::TrustTestCa trust; // before the peer: the portal is on TLS
    SocketIoPeer peer { clienttest::TlsPortalArgs() };
    // Before the room client, so it outlives the conference client's notices.
    JoinObserver notices;
    std::shared_ptr<RoomClient> room = std::make_shared<RoomClient>();
};

TEST_F(RoomClientPeer, AJoinStoresTheRoomAndASecondJoinDropsItFirst)
{
    Join();
    auto info = room->GetConferenceInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "room-9");
    ASSERT_TRUE(peer.WaitEvent("login"));

    // Already joined: the conference client refuses, after the information went.
    Record second;
    output.Clear();
    room->Join(Token(), Joined(second), Failed(second));
    EXPECT_FALSE(room->GetConferenceInfo());
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(second.Lines()[0], "failed Already connected to conference server. @ConferenceClientEventQueue | "
                                 "owt: join fail for (Already connected to conference server.).\n");
}

TEST_F(RoomClientPeer, ARefusedLoginPrintsTheReasonAndCallsTheFailure)
{
    Json::Value cmd;
    cmd["cmd"] = "reply";
    cmd["event"] = "login";
    cmd["args"].append("error");
    cmd["args"].append("room is locked");
    peer.Command(cmd);
    Record record;
    room->Join(Token(), Joined(record), Failed(record));
    ASSERT_TRUE(record.WaitFor(1));
    // The conference client reports a refusal in its own words, from its
    // signalling thread; the line is printed before the failure is called.
    const std::string line = record.Lines()[0];
    EXPECT_EQ(line.rfind("failed Received error message from server. @", 0), 0u) << line;
    EXPECT_NE(line.find(" | owt: join fail for (Received error message from server.).\n"), std::string::npos) << line;
    EXPECT_FALSE(room->GetConferenceInfo());
}

TEST_F(RoomClientPeer, LeaveLogsOutThenCallsTheSuccessThenPrints)
{
    room->AddObserver(notices);
    Join();
    output.Clear();
    Record record;
    room->Leave([&] { record.Add("left @" + QueueName() + " | " + output.Stdout()); }, Failed(record));
    EXPECT_FALSE(room->GetConferenceInfo()) << "dropped when the request goes out";
    ASSERT_TRUE(record.WaitFor(1));
    // The callback came before the line.
    EXPECT_EQ(record.Lines()[0], "left @ConferenceClientEventQueue | ");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return output.Stdout() == "owt: leave success.\n"; }, 10s)) << output.Stdout();
    ASSERT_TRUE(peer.WaitEvent("logout"));
    // The conference client counts as connected until its disconnect notice,
    // which comes on the signalling thread and may come after the success.
    ASSERT_TRUE(notices.record.WaitFor(1));
    EXPECT_EQ(notices.record.Lines(), (std::vector<std::string> { "disconnected" }));

    // Left already: the conference client refuses, which is printed and reported.
    Record again;
    output.Clear();
    room->Leave([&] { again.Add("left"); }, Failed(again));
    ASSERT_TRUE(again.WaitFor(1));
    EXPECT_EQ(again.Lines()[0], "failed Conference server is not connected. @ConferenceClientEventQueue | "
                                "owt: leave fail for (Conference server is not connected.).\n");
    room->RemoveObserver(notices);
}

TEST_F(RoomClientPeer, ARoomTextReachesThePortalWithItsReceiverAndObserversAreKeptOnce)
{
    JoinObserver observer;
    room->AddObserver(observer);
    room->AddObserver(observer);
    Join();
    room->SendMessage("hello", "p2");
    room->SendMessage("to all", "");
    auto text = peer.WaitEvent("text");
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["args"][0]["to"].asString(), "p2");
    EXPECT_EQ((*text)["args"][0]["message"].asString(), "hello");
    text = peer.WaitEvent("text");
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["args"][0]["to"].asString(), "all");

    // Both texts come on the signalling thread in order; a doubled entry would
    // deliver each twice, back to back.
    Emit("text", R"({"from":"p4","message":"hi","to":"p1"})");
    Emit("text", R"({"from":"p4","message":"last","to":"p1"})");
    ASSERT_TRUE(observer.record.WaitFor(2));
    EXPECT_EQ(observer.record.Lines(), (std::vector<std::string> { "text hi p4", "text last p4" }));
    room->RemoveObserver(observer);
}

TEST_F(RoomClientPeer, AJoinThatOutlivesItsClientDoesNothing)
{
    peer.Command(R"({"cmd":"hold","event":"login"})");
    Record record;
    room->Join(Token(), Joined(record), Failed(record));
    ASSERT_TRUE(peer.WaitFor([](const Json::Value& v) { return v["type"] == "held"; }, 30000));
    // The model lets its room client go with the join still out; the
    // conference client lives on (the test holds it) and completes the join.
    auto conference = room->GetConferenceClient();
    std::weak_ptr<RoomClient> weak = room;
    room.reset();
    EXPECT_TRUE(weak.expired());
    peer.Command(R"({"cmd":"release","event":"login","order":[0]})");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return conference->RoomInformation() != nullptr; }, 30s));
    // The leave's result comes on the same queue after the join's.
    Record marker;
    conference->Leave([&] { marker.Add("left"); }, [&](std::unique_ptr<owt::base::Exception>) { marker.Add("failed"); });
    ASSERT_TRUE(marker.WaitFor(1));
    EXPECT_EQ(marker.Lines()[0], "left");
    EXPECT_TRUE(record.Lines().empty());
    EXPECT_EQ(output.Stdout(), "");
}

} // namespace

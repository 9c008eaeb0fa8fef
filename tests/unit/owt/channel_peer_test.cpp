// The signalling channel against the npm socket.io 4.8 server scripted as a room portal
// (tests/peers/socketio_peer.js).

#include "owt/sdk/conference/conferencesocketsignalingchannel.h"
#include "tests/support/capture.h"
#include "tests/unit/owt/client_support.h"
#include "tests/unit/owt/recording_observer.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <gtest/gtest.h>

using owt::base::Exception;
using owt::conference::ConferenceSocketSignalingChannel;
using sio::message;
using testpeer::RecordingObserver;
using testpeer::Signal;
using testpeer::SocketIoPeer;

namespace {

using clienttest::Base64;

// A failure call-back's report, waited for from the test thread.
struct Outcome {
    // Result is meaningful only after this has been raised, since type 0 is also the value before
    // any call-back.
    Signal done;
    std::mutex mutex;
    int type = 0; // 0: success
    std::string text;

    std::function<void()> Success()
    {
        // Leaves type at 0, which is how the tests recognise success.
        return [this] { done.Notify(); };
    }
    ConferenceSocketSignalingChannel::FailureCallback Failure()
    {
        return [this](std::unique_ptr<Exception> e) {
            {
                // Type and text are stored before the signal is raised and outside its call, so a
                // test woken by done reads the finished pair.
                std::lock_guard lock(mutex);
                type = static_cast<int>(e->Type());
                text = e->Message();
            }
            done.Notify();
        };
    }
    std::pair<int, std::string> Result()
    {
        // Copies both values under one lock, so they belong to the same call-back.
        std::lock_guard lock(mutex);
        return {type, text};
    }
};

class SignalingChannelPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConferenceSocketSignalingChannel::Settings settings;
        settings.reconnect_delay_ms = 10;
        // Held by the hook, not the fixture: the channel's refresh thread can
        // still be starting as the test ends, and the thread keeps the channel.
        settings.refresh_wait = [refresh = m_refresh](std::chrono::milliseconds delay) {
            // The channel calls this hook from its refresh thread while the test reads and sets
            // the same fields.
            std::lock_guard lock(refresh->mutex);
            refresh->delays.push_back(delay.count());
            // Replaces the delay the channel asked for, so a test can record 200000 ms and still
            // see refreshes every 20 ms.
            return refresh->wait;
        };
        channel = std::make_shared<ConferenceSocketSignalingChannel>(settings);
        channel->AddObserver(observer);
    }
    void TearDown() override
    {
        channel->Disconnect(nullptr, nullptr); // ends the refresh thread
        // Closing before the reference is dropped keeps late call-backs from reaching the observer
        // and locals of a test that is over.
        channel->CloseSocketSync();
        channel.reset();
    }

    std::string Token() { return Base64("{\"host\":\"localhost:" + std::to_string(peer.Port()) + "\"}"); }

    // Connects and waits for the login reply; answers the room data.
    message::ptr Join()
    {
        Signal joined;
        message::ptr room;
        channel->Connect(
            Token(),
            [&](message::ptr data) {
                // Stored before the signal, so the room is set by the time the wait below returns.
                room = data;
                joined.Notify();
            },
            [&](std::unique_ptr<Exception> e) { ADD_FAILURE() << "join failed: " << e->Message(); });
        // The failure call-back does not raise the signal, so a refused join fails twice: there
        // with its message and here when the wait runs out. The returned room is then null.
        EXPECT_TRUE(joined.WaitCount(1));
        return room;
    }

    std::vector<int64_t> RefreshDelays()
    {
        std::lock_guard lock(m_refresh->mutex);
        return m_refresh->delays;
    }
    // Must be called before Join. The channel asks the hook for a wait once, when its refresh
    // thread starts, so a later change has no effect.
    void SetRefreshWait(std::chrono::milliseconds wait)
    {
        std::lock_guard lock(m_refresh->mutex);
        m_refresh->wait = wait;
    }

    clienttest::TrustTestCa trust; // before the peer: the portal is on TLS
    SocketIoPeer peer { clienttest::TlsPortalArgs() };
    RecordingObserver observer;
    std::shared_ptr<ConferenceSocketSignalingChannel> channel;

private:
    // What the refresh hook saw, and the wait it answers.
    struct RefreshHook {
        std::mutex mutex;
        std::vector<int64_t> delays;
        // The long default keeps refresh requests out of the tests that are not about them.
        std::chrono::milliseconds wait { std::chrono::hours(1) };
    };
    // The hook in the channel's settings shares ownership, so this state can outlive the fixture.
    std::shared_ptr<RefreshHook> m_refresh = std::make_shared<RefreshHook>();
};

} // namespace

TEST_F(SignalingChannelPeer, LoginSendsTokenAndUserAgentAndHandsBackTheRoom)
{
    auto room = Join();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->StringAt("id"), "p1");
    EXPECT_EQ(room->Find("room")->StringAt("id"), "room-1");

    auto login = peer.WaitEvent("login");
    ASSERT_TRUE(login);
    const Json::Value& body = (*login)["args"][0];
    EXPECT_EQ(body["token"].asString(), Token());
    EXPECT_EQ(body["protocol"].asString(), "1.0");
    // Compared as parsed JSON, so key order and spacing on the wire do not matter, but a missing
    // or additional field fails.
    Json::Value agent = testpeer::Parse(R"({"sdk":{"type":"C++","version":"4.1"},
        "os":{"name":"Windows NT","version":"Unknown"},"runtime":{"name":"WebRTC","version":"67"}})");
    EXPECT_EQ(body["userAgent"], agent);
    // The login has to ask for an acknowledgement, because the room data comes back in it.
    EXPECT_TRUE((*login)["ack"].asBool());
}

// The room token, tickets and SDP fingerprints travel this channel: TLS with
// chain and host name checked unless the token's host says "http://".
TEST(SignalingChannelScheme, TlsUnlessTheHostSaysHttp)
{
    clienttest::TrustTestCa trust;
    SocketIoPeer secure { clienttest::TlsPortalArgs() };
    // Started without the TLS arguments, so it speaks plain HTTP.
    SocketIoPeer plain;
    const std::string tls = std::to_string(secure.Port());
    const std::string http = std::to_string(plain.Port());
    struct Row {
        const char* what;
        std::string host;
        // The server listening on the row's port; it is asked afterwards whether a login arrived.
        SocketIoPeer* portal;
        bool joins;
    } rows[] = {
        { "no scheme", "localhost:" + tls, &secure, true },
        { "https://", "https://localhost:" + tls, &secure, true },
        { "HTTPS:// in capitals", "HTTPS://localhost:" + tls, &secure, true },
        { "HTTP:// says plain", "HTTP://127.0.0.1:" + http, &plain, true },
        { "no scheme at a plain portal", "127.0.0.1:" + http, &plain, false },
        { "a name the certificate does not hold", "127.0.0.1:" + tls, &secure, false },
    };
    for (const Row& row : rows) {
        ConferenceSocketSignalingChannel::Settings settings;
        settings.reconnect_delay_ms = 10;
        auto channel = std::make_shared<ConferenceSocketSignalingChannel>(settings);
        Outcome outcome;
        // Passing the host through the JSON writer adds the quotes and any escaping it needs.
        const std::string token = Base64("{\"host\":" + testpeer::Compact(Json::Value(row.host)) + "}");
        channel->Connect(
            token, [&](message::ptr) { outcome.done.Notify(); }, outcome.Failure());
        // The long limit leaves room for the failing rows, whose report comes only once the
        // channel has given up connecting.
        ASSERT_TRUE(outcome.done.WaitCount(1, 60000)) << row.what;
        EXPECT_EQ(outcome.Result().first == 0, row.joins) << row.what << ": " << outcome.Result().second;
        // A joining row may take up to five seconds. For a failing row 200 ms is enough to look
        // for a login that should not be there, as the channel has already reported failure.
        auto login = row.portal->WaitEvent("login", row.joins ? 5000 : 200);
        EXPECT_EQ(login.has_value(), row.joins) << row.what;
        if (login)
            EXPECT_EQ((*login)["args"][0]["token"].asString(), token) << row.what;
        channel->Disconnect(nullptr, nullptr);
        channel->CloseSocketSync();
    }
}

TEST_F(SignalingChannelPeer, LoginErrorsAreReportedOnce)
{
    // Whatever the server says, the caller gets one of two fixed texts: a status other than "ok"
    // counts as an error message, while "ok" without room data and an empty list count as unknown.
    struct Case {
        const char* reply;
        const char* text;
    } cases[] = {
        {R"(["error","room is closed"])", "Received error message from server."},
        {R"(["timeout","slow"])", "Received error message from server."},
        {R"(["ok"])", "Received unknown message from server."},
        {R"([])", "Received unknown message from server."},
    };
    for (const auto& c : cases) {
        // Each case gets its own channel with default settings; the fixture's channel stays
        // unconnected in this test.
        auto channel2 = std::make_shared<ConferenceSocketSignalingChannel>();
        Json::Value cmd;
        cmd["cmd"] = "reply";
        cmd["event"] = "login";
        cmd["args"] = testpeer::Parse(c.reply);
        // The reply has to be scripted before Connect, since the server answers the login as soon
        // as it arrives.
        peer.Command(cmd);
        Outcome outcome;
        channel2->Connect(
            Token(), [&](message::ptr) { outcome.done.Notify(); }, outcome.Failure());
        ASSERT_TRUE(outcome.done.WaitCount(1)) << c.reply;
        EXPECT_EQ(outcome.Result(), std::make_pair(3004, std::string(c.text))) << c.reply;
        channel2->CloseSocketSync();
        // Counted after the close, when a second report from the teardown would have shown up.
        EXPECT_EQ(outcome.done.Count(), 1);
    }
}

TEST_F(SignalingChannelPeer, OutOfOrderAcksCompleteTheirOwnMessages)
{
    Join();
    // Without the hold each message would be acknowledged on arrival, and the replies could not be
    // put out of order.
    peer.Command(R"({"cmd":"hold","event":"text"})");
    Outcome first, second, third;
    channel->SendCustomMessage("one", "", first.Success(), first.Failure());
    // Custom messages may also be lists of integers, negative ones included; the wire check below
    // expects [2,-2].
    channel->SendCustomMessage(std::vector<int64_t>{2, -2}, "p2", second.Success(), second.Failure());
    channel->SendCustomMessage("three", "p3", third.Success(), third.Failure());
    ASSERT_TRUE(peer.WaitFor([](const Json::Value& v) { return v["type"] == "held" && v["count"] == 3; }, 5000,
                             false));
    // Second first, then the first (negative), then the third.
    peer.Command(R"({"cmd":"release","event":"text","order":[1,0,2],
                     "replies":[["ok"],["error","not allowed"],["success"]]})");
    ASSERT_TRUE(first.done.WaitCount(1));
    ASSERT_TRUE(second.done.WaitCount(1));
    ASSERT_TRUE(third.done.WaitCount(1));
    // Only the first message may see the refusal. Matching replies by order of arrival would have
    // given it the "ok" meant for the second.
    EXPECT_EQ(first.Result(), std::make_pair(3004, std::string("Negative acknowledgment from server.")));
    EXPECT_EQ(second.Result().first, 0);
    // The third was answered with "success", which has to count as positive just like "ok".
    EXPECT_EQ(third.Result().first, 0);

    // What went on the wire, read by the server.
    auto one = peer.WaitEvent("text");
    auto two = peer.WaitEvent("text");
    auto three = peer.WaitEvent("text");
    ASSERT_TRUE(one && two && three);
    // An empty receiver is sent as "all".
    EXPECT_EQ((*one)["args"][0], testpeer::Parse(R"({"to":"all","message":"one"})"));
    EXPECT_EQ((*two)["args"][0], testpeer::Parse(R"({"to":"p2","message":[2,-2]})"));
    EXPECT_EQ((*three)["args"][0], testpeer::Parse(R"({"to":"p3","message":"three"})"));
}

TEST_F(SignalingChannelPeer, NegativeAndMalformedAcksGiveTheirFailureCodes)
{
    // All the cases share this one session, so a malformed reply must not end it: the cases after
    // it still need the connection.
    Join();
    struct Case {
        const char* event;
        const char* reply;
        int type;
        // The expected failure text or, in the row with type 0, the id the server assigned.
        const char* text;
    } cases[] = {
        {"stream-control", R"(["error","bad stream"])", 3004, "Negative acknowledgment from server."},
        {"stream-control", R"([7])", 3004, "Received unknown message from server."},
        {"stream-control", R"([])", 3004, "Received unknown message from server."},
        {"publish", R"(["error","no room"])", 3005, "no room"},
        {"publish", R"([3,"x"])", 3004, "Received unkown message from server."},
        {"publish", R"(["busy","x"])", 3004, "Ack for initializing message is not expected."},
        // Short lists are unknown messages, never read past their end.
        {"publish", R"([])", 3004, "Received unkown message from server."},
        {"publish", R"(["ok"])", 3004, "Received unkown message from server."},
        {"publish", R"(["error"])", 3004, "Received unkown message from server."},
        {"publish", R"(["ok",{"id":"pub-7"}])", 0, "pub-7"},
    };
    // The two requests treat a refusal differently. Publishing passes on the server's own text
    // with type 3005, so "no room" arrives unchanged, while stream control answers type 3004 with
    // a fixed text.
    for (const auto& c : cases) {
        Json::Value cmd;
        cmd["cmd"] = "reply";
        cmd["event"] = c.event;
        cmd["args"] = testpeer::Parse(c.reply);
        peer.Command(cmd);
        Outcome outcome;
        std::string id;
        // Publishing has a success call-back that takes the assigned id, so it cannot use
        // Outcome::Success and stores the id itself.
        if (std::string(c.event) == "publish") {
            channel->SendInitializationMessage(
                message::MakeObject(), "camera", "",
                [&](std::string assigned) {
                    id = assigned;
                    outcome.done.Notify();
                },
                outcome.Failure());
        } else {
            // The second argument travels as "data" and the third as "operation", as the wire
            // check at the end shows.
            channel->SendStreamControlMessage("s1", "audio", "pause", outcome.Success(), outcome.Failure());
        }
        ASSERT_TRUE(outcome.done.WaitCount(1)) << c.event << " " << c.reply;
        if (c.type == 0) {
            EXPECT_EQ(id, c.text);
        } else {
            EXPECT_EQ(outcome.Result(), std::make_pair(c.type, std::string(c.text))) << c.event << " " << c.reply;
        }
    }
    auto control = peer.WaitEvent("stream-control");
    ASSERT_TRUE(control);
    EXPECT_EQ((*control)["args"][0], testpeer::Parse(R"({"id":"s1","operation":"pause","data":"audio"})"));
}

TEST_F(SignalingChannelPeer, TheNineRoomEventsReachTheObserver)
{
    Join();
    const char* events[][2] = {
        {"stream", R"({"status":"add","id":"s1","data":{"id":"s1","media":{}}})"},
        {"stream", R"({"status":"update","id":"s1","data":{"field":"audio.status","value":"inactive"}})"},
        {"stream", R"({"status":"update","id":"s1","data":"not an object"})"},
        {"stream", R"({"status":"remove","id":"s1"})"},
        {"stream", R"({"status":"add","id":5,"data":{}})"}, // id not a string: ignored
        {"text", R"({"from":"p2","message":"hello"})"},
        {"text", R"({"from":"p2","message":"psst","to":"p1"})"},
        {"participant", R"({"action":"join","data":{"id":"p3","user":"carol"}})"},
        {"participant", R"({"action":"leave","data":"p3"})"},
        {"participant", R"({"action":"join","data":{"id":3}})"}, // ignored
        {"progress", R"({"id":"sess","status":"soac","data":{"type":"answer"}})"},
        {"drop", R"({"participant":"p1","origin":"host"})"},
        {"room", R"({"status":"closing","operates":"host","data":"bye","deleteReason":"12"})"},
        {"room", R"({"status":"open"})"},
        {"recording", R"({"id":"rec1","status":"started"})"},
        {"pexip", R"({"stream":"px1","status":"on"})"},
        {"connection_failed", R"({"streamId":"s9"})"},
    };
    // Events are emitted one after another on one connection, so the observer's calls can be
    // compared as an ordered list.
    for (const auto& e : events) {
        Json::Value cmd;
        cmd["cmd"] = "emit";
        cmd["name"] = e[0];
        cmd["args"].append(testpeer::Parse(e[1]));
        peer.Command(cmd);
    }
    std::vector<std::string> expected = {
        R"(OnStreamAdded {"id":"s1","media":{}})",
        R"(OnStreamUpdated {"event":{"field":"audio.status","value":"inactive"},"id":"s1"})",
        R"(OnStreamUpdated {"id":"s1"})",
        R"(OnStreamRemoved {"id":"s1"})",
        "OnCustomMessage p2|hello|me",
        "OnCustomMessage p2|psst|p1",
        R"(OnUserJoined {"id":"p3","user":"carol"})",
        R"(OnUserLeft "p3")",
        R"(OnSignalingMessage {"data":{"type":"answer"},"id":"sess","status":"soac"})",
        "OnDrop p1|host",
        "OnRoomStatus bye|closing|host|12",
        "OnRoomStatus |open||-1",
        "OnRecording rec1|started",
        "OnPexipStreamUpdate px1|on",
        R"(OnStreamError {"streamId":"s9"})",
    };
    // The last event emitted is a valid one, so by the time its call arrives a wrongly accepted
    // earlier event would already be in the list.
    ASSERT_TRUE(observer.WaitCalls(static_cast<int>(expected.size())));
    EXPECT_EQ(observer.Calls(), expected);
}

TEST_F(SignalingChannelPeer, ReconnectsWithTheTicketAndResendsWhatWasQueued)
{
    // Started before Join, so the check at the end also covers what is logged when the ticket
    // first arrives with the login reply.
    testsupport::OutputCapture capture;
    Join();
    ASSERT_TRUE(peer.WaitEvent("login"));
    peer.Command(R"({"cmd":"hold","event":"text"})");
    Outcome pending;
    channel->SendCustomMessage("queued", "", pending.Success(), pending.Failure());
    ASSERT_TRUE(peer.WaitType("held"));
    // The held acknowledgement dies with the transport.
    peer.Command(R"({"cmd":"release","event":"text","order":[]})");
    peer.Command(R"({"cmd":"drop"})");

    auto relogin = peer.WaitEvent("relogin");
    ASSERT_TRUE(relogin);
    // The ticket the portal hands out, rebuilt from its JSON. Its validity runs from 0 to 600000
    // ms.
    std::string ticket = Base64(R"({"participantId":"p1","notBefore":0,"notAfter":600000})");
    // The ticket is the argument itself, a plain string, whereas the login sends an object.
    EXPECT_EQ((*relogin)["args"][0].asString(), ticket);
    auto resent = peer.WaitEvent("text");
    ASSERT_TRUE(resent);
    EXPECT_EQ((*resent)["args"][0]["message"].asString(), "queued");
    ASSERT_TRUE(pending.done.WaitCount(1));
    EXPECT_EQ(pending.Result().first, 0);
    EXPECT_EQ(observer.CountOf("OnServerReconnecting"), 1u);
    // A recovered session is no ending: the observer hears of the reconnection only.
    EXPECT_EQ(observer.CountOf("OnServerDisconnected"), 0u);
    // The room token is used once; coming back goes through the ticket and not through a second
    // login.
    EXPECT_EQ(peer.Count([](const Json::Value& v) { return v["name"] == "login"; }, 1), 1u);
    EXPECT_EQ(capture.Debug().find(ticket), std::string::npos) << "the ticket is not logged";
}

TEST_F(SignalingChannelPeer, GivesUpAfterSevenFailedReconnections)
{
    Join();
    peer.Command(R"({"cmd":"hold","event":"text"})");
    Outcome pending, reentrant;
    // A failure call-back may call into the channel: it runs after the queue lock is released.
    channel->SendCustomMessage("lost", "", pending.Success(), [&](std::unique_ptr<Exception> e) {
        // Calls the channel from within its own failure call-back, with a null success call-back.
        channel->SendCustomMessage("from the failure", "", nullptr, reentrant.Failure());
        // Reported only after the nested send has returned, so the wait below also proves that the
        // nested call did not block.
        pending.Failure()(std::move(e));
    });
    ASSERT_TRUE(peer.WaitType("held"));
    // This ends the live connection as well as turning away new ones, so no separate drop is
    // needed.
    peer.Command(R"({"cmd":"refuse"})");

    ASSERT_TRUE(pending.done.WaitCount(1, 10000));
    EXPECT_EQ(pending.Result(), std::make_pair(3007, std::string("Failed to delivery message.")));
    // Seven reconnecting notices and the final disconnected one make eight.
    ASSERT_TRUE(observer.WaitCalls(8, 10000));
    auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnServerReconnecting"), 7);
    EXPECT_EQ(calls.back(), "OnServerDisconnected");
}

TEST_F(SignalingChannelPeer, RefreshesTheTicketAtAThirdOfItsValidity)
{
    testsupport::OutputCapture capture;
    // Set before Join, because the wait is read when the refresh thread starts.
    SetRefreshWait(std::chrono::milliseconds(20));
    Join();
    ASSERT_TRUE(peer.WaitEvent("refreshReconnectionTicket"));
    // A second request shows that refreshing goes on after the first answer.
    ASSERT_TRUE(peer.WaitEvent("refreshReconnectionTicket"));
    // One thread, started with the first ticket's delay; later tickets do not restart it.
    EXPECT_EQ(RefreshDelays(), std::vector<int64_t>{200000});
    // A third of the ticket's 600000 ms is 200000 ms, printed as 200 seconds. The hook shortens
    // the real wait but not the delay that is reported.
    EXPECT_NE(capture.Stdout().find("Reconnection ticket will expire in: 200seconds\n"), std::string::npos);
    EXPECT_NE(capture.Stdout().find("RefreshReconnectionTicket....\n"), std::string::npos);
}

TEST_F(SignalingChannelPeer, LogoutEndsTheConnection)
{
    Join();
    Signal disconnected;
    channel->Disconnect([&] { disconnected.Notify(); }, [](std::unique_ptr<Exception> e) {
        ADD_FAILURE() << "logout failed: " << e->Message();
    });
    // The server must be told of the logout before the connection goes away.
    ASSERT_TRUE(peer.WaitEvent("logout"));
    ASSERT_TRUE(disconnected.WaitCount(1));
    ASSERT_TRUE(observer.WaitCalls(1));
    // The exact list also rules out a reconnecting notice: a connection ended by logout is not
    // taken for a lost one.
    EXPECT_EQ(observer.Calls(), std::vector<std::string>{"OnServerDisconnected"});
    ASSERT_TRUE(peer.WaitType("disconnect"));
    channel->CloseSocketSync();
    // Closing the socket after a finished logout must not report it a second time.
    EXPECT_EQ(disconnected.Count(), 1);
}

TEST_F(SignalingChannelPeer, DropStopsReconnection)
{
    Join();
    peer.Command(R"({"cmd":"emit","name":"drop","args":[{"participant":"p1"}]})");
    // Waits until the channel has handled the drop message; cutting the transport earlier could
    // start an ordinary reconnection.
    ASSERT_TRUE(observer.WaitCalls(1));
    peer.Command(R"({"cmd":"drop"})");
    ASSERT_TRUE(peer.WaitType("disconnect"));
    // No reconnection: the socket closed and nothing else follows.
    Outcome late;
    channel->SendCustomMessage("after drop", "", late.Success(), late.Failure());
    channel->CloseSocketSync();
    // Read after CloseSocketSync, so a reconnection started by the lost transport would already
    // have been counted.
    EXPECT_EQ(observer.CountOf("OnServerReconnecting"), 0u);
    // The one connection is the one Join made.
    EXPECT_EQ(peer.Count([](const Json::Value& v) { return v["type"] == "connect"; }, 1), 1u);
}

// Every way a signalling connection can end, walked against the npm socket.io 4.8 server
// scripted as a room portal (tests/peers/socketio_peer.js). Each send, Connect and Disconnect
// must end with exactly one of its call-backs, and the server must never receive one message
// twice on one connection.

#include "owt/sdk/conference/conferencesocketsignalingchannel.h"
#include "tests/unit/owt/client_support.h"
#include "tests/unit/owt/recording_observer.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <gtest/gtest.h>

#include <map>

using owt::base::Exception;
using owt::conference::ConferenceSocketSignalingChannel;
using sio::message;
using testpeer::RecordingObserver;
using testpeer::Signal;
using testpeer::SocketIoPeer;

namespace {

constexpr int kEndMs = 15000; // the slowest ending: seven refused reconnections under TSan

using clienttest::Base64;

// Both call-backs of one operation, counted.
class Tally {
public:
    // The returned call-backs hold a bare pointer to this Tally, so it must keep its address and
    // outlive the channel that may still call them.
    ConferenceSocketSignalingChannel::SuccessCallback Success()
    {
        return [this] { Add("ok"); };
    }
    std::function<void(message::ptr)> JoinSuccess()
    {
        return [this](message::ptr) { Add("ok"); };
    }
    ConferenceSocketSignalingChannel::FailureCallback Failure()
    {
        // Type and text are joined by one space, the form of kUndelivered and kNotConnected below:
        // type 3007 gives "3007 Failed to delivery message.".
        return [this](std::unique_ptr<Exception> e) {
            Add(std::to_string(static_cast<int>(e->Type())) + " " + e->Message());
        };
    }
    // Returns at the first call. A second one is not waited for and shows only in a later Report,
    // for instance as "ok + ok".
    bool WaitOne(int timeout_ms = kEndMs) { return m_signal.WaitCount(1, timeout_ms); }
    // "ok", or the failure's type and text; several calls joined by " + ", none as "none".
    std::string Report()
    {
        std::lock_guard lock(m_mutex);
        if (m_calls.empty())
            return "none";
        std::string report = m_calls[0];
        for (size_t i = 1; i < m_calls.size(); ++i)
            report += " + " + m_calls[i];
        return report;
    }

private:
    void Add(std::string call)
    {
        {
            // The inner scope stores the call and frees the mutex before the signal is raised, so
            // a test thread woken by WaitOne finds the call in Report.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_signal.Notify();
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    Signal m_signal;
};

const std::string kOk = "ok";
const std::string kUndelivered = "3007 Failed to delivery message.";
const std::string kNotConnected = "3007 Socket.IO is not connected.";

// One channel against one fresh peer. The tallies and the observer are declared before the
// channel, so a destructor's call-backs still find them.
struct Ride {
    clienttest::TrustTestCa trust; // before the peer: the portal is on TLS
    SocketIoPeer peer { clienttest::TlsPortalArgs() };
    RecordingObserver observer;
    Tally join, disconnect, late_disconnect, late_send;
    // Keyed by message text. Map nodes do not move, so call-backs into earlier tallies stay valid
    // as sends are added. Sending one text twice in a ride would merge both results in one tally.
    std::map<std::string, Tally> sends;
    bool disconnect_called = false;
    std::shared_ptr<ConferenceSocketSignalingChannel> channel;

    explicit Ride(unsigned reconnect_delay_ms = 10)
    {
        ConferenceSocketSignalingChannel::Settings settings;
        settings.reconnect_delay_ms = reconnect_delay_ms;
        // An hour's wait keeps ticket refreshes from adding their own events to what the server
        // receives during a ride.
        settings.refresh_wait = [](std::chrono::milliseconds) { return std::chrono::hours(1); };
        channel = std::make_shared<ConferenceSocketSignalingChannel>(settings);
        channel->AddObserver(observer);
    }

    std::string Token() { return Base64("{\"host\":\"localhost:" + std::to_string(peer.Port()) + "\"}"); }
    void Connect() { channel->Connect(Token(), join.JoinSuccess(), join.Failure()); }
    // A failed ASSERT returns from Join alone, and the ending that called it runs on; the test
    // loop finds out through HasFatalFailure.
    void Join()
    {
        Connect();
        ASSERT_TRUE(join.WaitOne(5000));
        ASSERT_EQ(join.Report(), kOk);
    }
    void Send(const std::string& text)
    {
        Tally& t = sends[text];
        channel->SendCustomMessage(text, "", t.Success(), t.Failure());
    }
    void Disconnect()
    {
        disconnect_called = true;
        channel->Disconnect(disconnect.Success(), disconnect.Failure());
    }
    // Sends one message that the server receives and never answers.
    void SendHeld(const std::string& text)
    {
        // The hold must be in place before the send, or the server could acknowledge the message
        // at once and nothing would be left in flight.
        peer.Command(R"({"cmd":"hold","event":"text"})");
        Send(text);
        ASSERT_TRUE(peer.WaitType("held"));
    }
    // Drops the held acknowledgements: the server will not answer on this connection.
    void ForgetHeld() { peer.Command(R"({"cmd":"release","event":"text","order":[]})"); }
    // WaitCalls counts calls of every name, so this waits for one more call of any kind and then
    // recounts the wanted one. The 100 ms slices cover a call that slips in between the two reads.
    // A time-out is silent: callers compare the exact count later.
    void WaitObserved(const std::string& call, size_t n)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndMs);
        while (observer.CountOf(call) < n && std::chrono::steady_clock::now() < deadline)
            observer.WaitCalls(static_cast<int>(observer.Calls().size()) + 1, 100);
    }
    // How often the server received the text; waits for at_least of them first.
    size_t Received(const std::string& text, size_t at_least = 0)
    {
        return peer.Count([&](const Json::Value& v) {
            return v["type"] == "event" && v["name"] == "text" && v["args"][0]["message"] == text;
        }, at_least);
    }
    // The first connection counts too, so a session that reconnected once gives 2.
    size_t Connections(size_t at_least = 0)
    {
        return peer.Count([](const Json::Value& v) { return v["type"] == "connect"; }, at_least);
    }
};

// One row of the table: how to end the connection, then the exact reports and notice counts
// expected once everything is over.
struct Ending {
    const char* name;
    std::function<void(Ride&)> run; // brings the connection to its end
    std::string join;
    std::map<std::string, std::string> sends; // message -> its report
    std::string disconnect;                   // "" when the ending calls no Disconnect
    // Compared after the late Disconnect, so the notice which that call causes is included: the
    // row that reconnects successfully expects 1 although its own ending leaves the session alive.
    size_t server_disconnected;
    size_t reconnecting;
    bool destroyed = false; // the ending destroys the channel itself
    // After the ending: a Disconnect's report (a send after it always fails at once).
    std::string late_disconnect = kNotConnected;
    // Raised only where an ending has to act between two attempts; elsewhere 10 ms keeps the
    // retries short.
    unsigned reconnect_delay_ms = 10;
};

} // namespace

TEST(SignalingChannelEndings, EverySendConnectAndDisconnectEndsOnceWhicheverWayTheConnectionEnds)
{
    const Ending endings[] = {
        {"server never reached",
         [](Ride& r) {
             // Refusing before Connect means that no session ever exists, so the row expects
             // neither a reconnecting nor a disconnected notice.
             r.peer.Command(R"({"cmd":"refuse"})");
             r.Connect();
             r.Send("while connecting");
         },
         kNotConnected, {{"while connecting", kUndelivered}}, "", 0, 0},
        {"logout",
         [](Ride& r) {
             r.Join();
             // Leaves one message unacknowledged, so that the logout has to fail it and not just
             // forget it.
             r.SendHeld("unanswered");
             r.Disconnect();
         },
         kOk, {{"unanswered", kUndelivered}}, kOk, 1, 0},
        {"drop message",
         [](Ride& r) {
             r.Join();
             r.SendHeld("unanswered");
             r.peer.Command(R"({"cmd":"emit","name":"drop","args":[{"participant":"p1","origin":"host"}]})");
             // The channel must have handled the drop message before the transport is cut.
             // Otherwise the loss would look like an ordinary one and start a reconnection, where
             // the row expects none.
             r.WaitObserved("OnDrop", 1);
             r.peer.Command(R"({"cmd":"drop"})");
         },
         kOk, {{"unanswered", kUndelivered}}, "", 1, 0},
        {"transport lost, then reconnected",
         [](Ride& r) {
             r.Join();
             r.SendHeld("in flight");
             r.ForgetHeld();
             // Held before the transport is cut, so the re-login cannot finish before "during
             // relogin" has been sent.
             r.peer.Command(R"({"cmd":"hold","event":"relogin"})");
             r.peer.Command(R"({"cmd":"drop"})");
             // From here the new transport is up but the session is not restored, which is the
             // moment the next send is meant to hit.
             ASSERT_TRUE(r.peer.WaitFor([](const Json::Value& v) { return v["type"] == "held" && v["name"] == "relogin"; }));
             r.Send("during relogin");
             r.peer.Command(R"({"cmd":"release","event":"relogin","order":[0]})");
             ASSERT_TRUE(r.sends["in flight"].WaitOne());
             ASSERT_TRUE(r.sends["during relogin"].WaitOne());
             // Sent on the new connection once, after the re-login reply.
             EXPECT_EQ(r.Received("during relogin", 1), 1u);
             // One copy went out on the lost connection and one on the new one, so two in total is
             // right here.
             EXPECT_EQ(r.Received("in flight", 2), 2u) << "once per connection";
         },
         kOk, {{"in flight", kOk}, {"during relogin", kOk}}, "", 1, 1, false, kOk},
        {"transport lost for good",
         [](Ride& r) {
             r.Join();
             r.SendHeld("unanswered");
             r.peer.Command(R"({"cmd":"refuse"})");
             // After the first notice the channel is between attempts, so the next send is made
             // with no connection to carry it.
             r.WaitObserved("OnServerReconnecting", 1);
             r.Send("while reconnecting");
         },
         kOk, {{"unanswered", kUndelivered}, {"while reconnecting", kUndelivered}}, "", 1, 7},
        {"disconnect while reconnecting",
         [](Ride& r) {
             r.Join();
             r.SendHeld("unanswered");
             r.peer.Command(R"({"cmd":"refuse"})");
             // With a 2000 ms delay the Disconnect below lands before a second attempt, which is
             // why the row expects one notice and not seven.
             r.WaitObserved("OnServerReconnecting", 1);
             r.Send("while reconnecting");
             r.Disconnect(); // within the two seconds before the next attempt
         },
         kOk, {{"unanswered", kUndelivered}, {"while reconnecting", kUndelivered}}, kOk, 1, 1, false, kNotConnected,
         2000},
        {"namespace disconnect",
         [](Ride& r) {
             r.Join();
             r.SendHeld("unanswered");
             // The server ends the session on purpose here, so unlike a cut transport it must not
             // lead to a reconnection.
             r.peer.Command(R"({"cmd":"disconnect"})");
         },
         kOk, {{"unanswered", kUndelivered}}, "", 1, 0},
        {"server closed",
         [](Ride& r) {
             r.Join();
             r.SendHeld("unanswered");
             // Seen from the channel this is a plain loss, so it tries all seven reconnections
             // before it reports the end.
             r.peer.Command(R"({"cmd":"shutdown"})");
         },
         kOk, {{"unanswered", kUndelivered}}, "", 1, 7},
        {"relogin refused",
         [](Ride& r) {
             r.Join();
             // The refusal is scripted first; the hold below only delays it until "during relogin"
             // has been sent.
             r.peer.Command(R"({"cmd":"reply","event":"relogin","args":["error","bad ticket"]})");
             r.SendHeld("in flight");
             r.ForgetHeld();
             r.peer.Command(R"({"cmd":"hold","event":"relogin"})");
             r.peer.Command(R"({"cmd":"drop"})");
             ASSERT_TRUE(r.peer.WaitFor([](const Json::Value& v) { return v["type"] == "held" && v["name"] == "relogin"; }));
             r.Send("during relogin");
             r.peer.Command(R"({"cmd":"release","event":"relogin","order":[0]})");
             ASSERT_TRUE(r.sends["during relogin"].WaitOne());
             // Messages wait for the re-login reply, so a refused re-login means this one never
             // reaches the server.
             EXPECT_EQ(r.Received("during relogin"), 0u);
             EXPECT_EQ(r.Connections(2), 2u) << "no reconnection after the refusal";
         },
         kOk, {{"in flight", kUndelivered}, {"during relogin", kUndelivered}}, "", 1, 1},
        {"destroyed while connecting",
         [](Ride& r) {
             r.peer.Command(R"({"cmd":"hold","event":"login"})");
             r.Connect();
             ASSERT_TRUE(r.peer.WaitEvent("login"));
             r.SendHeld("before the login reply");
             // Login and send are both pending when the ride gives up its channel, so the
             // destructor has to fail each of them. Connect then reports the undelivered text and
             // not the "not connected" one.
             r.channel.reset();
         },
         kUndelivered, {{"before the login reply", kUndelivered}}, "", 0, 0, true},
    };

    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        Ride r(e.reconnect_delay_ms);
        e.run(r);
        // An ASSERT inside an ending leaves only its lambda, so the failure has to be looked for
        // here before the remaining checks run.
        if (::testing::Test::HasFatalFailure())
            return;

        EXPECT_TRUE(r.join.WaitOne()) << "Connect never called back";
        for (auto& [text, tally] : r.sends)
            EXPECT_TRUE(tally.WaitOne()) << "no call-back for \"" << text << "\"";
        if (r.disconnect_called) {
            EXPECT_TRUE(r.disconnect.WaitOne()) << "Disconnect never called back";
        }
        // The end has been told (or the session lives on, to be ended by the Disconnect below).
        if (e.late_disconnect == kNotConnected)
            r.WaitObserved("OnServerDisconnected", e.server_disconnected);

        if (!e.destroyed) {
            Tally& late_disconnect = r.late_disconnect;
            r.channel->Disconnect(late_disconnect.Success(), late_disconnect.Failure());
            EXPECT_TRUE(late_disconnect.WaitOne());
            EXPECT_EQ(late_disconnect.Report(), e.late_disconnect);
            // Needed for the session that was still alive until this Disconnect. For the other
            // rows the count is already reached and this returns at once.
            r.WaitObserved("OnServerDisconnected", e.server_disconnected);
            r.channel->SendCustomMessage("after the end", "", r.late_send.Success(), r.late_send.Failure());
            // Read without waiting: the failure has to arrive before SendCustomMessage returns.
            EXPECT_EQ(r.late_send.Report(), kUndelivered) << "a send after the end fails at once";
            r.channel->CloseSocketSync();
            r.channel.reset();
        }

        // Nothing is left that could call back: every count is final.
        EXPECT_EQ(r.join.Report(), e.join);
        for (auto& [text, tally] : r.sends) {
            auto expected = e.sends.find(text);
            // Fatal, because the next line dereferences the iterator.
            ASSERT_NE(expected, e.sends.end()) << text;
            EXPECT_EQ(tally.Report(), expected->second) << text;
        }
        // The loop above only visits messages that were sent; this catches a row that expects one
        // its ending never sent.
        EXPECT_EQ(r.sends.size(), e.sends.size());
        EXPECT_EQ(r.disconnect.Report(), e.disconnect.empty() ? "none" : e.disconnect);
        // WaitObserved only proves a minimum, so surplus notices are caught by these exact
        // comparisons.
        EXPECT_EQ(r.observer.CountOf("OnServerDisconnected"), e.server_disconnected);
        EXPECT_EQ(r.observer.CountOf("OnServerReconnecting"), e.reconnecting);

        // What the server received, per connection: no message twice.
        std::map<std::string, int> received;
        // Count serves as a visitor here: the predicate collects and matches nothing. The key
        // starts with the connection's sid, so a message resent after a reconnection gets a key of
        // its own, while a repeat on one connection raises its count to 2.
        r.peer.Count([&](const Json::Value& v) {
            if (v["type"] == "event")
                ++received[v["sid"].asString() + " " + v["name"].asString() + " " + testpeer::Compact(v["args"])];
            return false;
        });
        for (const auto& [key, n] : received)
            EXPECT_EQ(n, 1) << key;
        EXPECT_EQ(r.Received("after the end"), 0u);
    }
}

TEST(SignalingChannelEndings, ASecondConnectWhileLoggingInAnswersTheFirstOnce)
{
    Ride r;
    r.peer.Command(R"({"cmd":"hold","event":"login"})");
    r.Connect();
    ASSERT_TRUE(r.peer.WaitEvent("login"));
    Tally second;
    r.channel->Connect(r.Token(), second.JoinSuccess(), second.Failure());
    ASSERT_TRUE(r.join.WaitOne());
    // A count of 2 shows that both login requests have reached the server and are waiting.
    ASSERT_TRUE(r.peer.WaitFor([](const Json::Value& v) { return v["type"] == "held" && v["count"] == 2; }));
    // Order counts from 0, so only the second login is answered. The first Connect must therefore
    // have been ended by the channel itself.
    r.peer.Command(R"({"cmd":"release","event":"login","order":[1]})");
    ASSERT_TRUE(second.WaitOne());
    r.channel->CloseSocketSync();
    r.channel.reset();

    EXPECT_EQ(r.join.Report(), kUndelivered);
    EXPECT_EQ(second.Report(), kOk);
    // Neither the replaced connection nor CloseSocketSync may produce an observer call, unlike
    // Disconnect, which does lead to OnServerDisconnected.
    EXPECT_EQ(r.observer.Calls(), std::vector<std::string>{}) << "the owner closed it: no notice";
}

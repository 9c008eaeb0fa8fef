// The conference peer connection channel against a scripted media server: the
// signalling channel's sends are recorded, each offer goes to a werift peer
// (tests/peers/webrtc_peer.js) and our candidates to its addIceCandidate; the
// test hands werift's answer and "success" to the channel as the client's
// routing would.

#include "owt/sdk/base/localstream.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "owt/sdk/conference/conferencepeerconnectionchannel.h"
#include "tests/unit/owt/log_lines.h"
#include "tests/unit/platform/rtc/peer/werift_peer.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {

using namespace std::chrono_literals;
using owt::base::Exception;
using owt::conference::ConferencePeerConnectionChannel;
using owt::conference::ConferencePeerConnectionChannelObserver;
using owt::conference::ConferenceSocketSignalingChannel;
using IceState = ConferencePeerConnectionChannelObserver::IceConnectionState;
using testpeer::json;

// An upper limit, not a delay: the condition waits below return as soon as what they look for is
// there. Steps known to be quicker or slower pass a limit of their own, such as 1s or 60s.
constexpr auto kDeadline = 20s;

// Walks the message tree recursively and rebuilds it as JSON, so that the tests can compare a
// whole body with == and failures can print it. The result shares nothing with the message, which
// may change or go away afterwards.
json ToJson(const sio::message::ptr& m)
{
    // Has to come before Kind(), which would dereference the null pointer. This also covers null
    // members met in the recursion.
    if (!m)
        return nullptr;
    switch (m->Kind()) {
    case sio::message::flag::object: {
        json o = json::object();
        for (auto& [k, v] : m->GetMap())
            o[k] = ToJson(v);
        return o;
    }
    case sio::message::flag::array: {
        json a = json::array();
        for (auto& v : m->GetVector())
            a.push_back(ToJson(v));
        return a;
    }
    case sio::message::flag::string:
        return m->GetString();
    case sio::message::flag::integer:
        return m->GetInt();
    case sio::message::flag::double_:
        return m->GetDouble();
    case sio::message::flag::boolean:
        return m->GetBool();
    // Kinds without a case of their own end up as JSON null, so in the record they look the same
    // as a null message.
    default:
        return nullptr;
    }
}

// The way back, for messages handed to the channel as if the server had sent them. JSON types
// carry over, so {"type", 3} becomes an object with an integer member, which lets a test send a
// field of the wrong type.
sio::message::ptr FromJson(const json& j)
{
    if (j.is_object()) {
        auto o = sio::message::MakeObject();
        for (auto& [k, v] : j.items())
            o->Set(k, FromJson(v));
        return o;
    }
    if (j.is_string())
        return sio::message::MakeString(j.get<std::string>());
    if (j.is_boolean())
        return sio::message::MakeBool(j.get<bool>());
    if (j.is_number_integer())
        return sio::message::MakeInt(j.get<int64_t>());
    // Arrays and fractional numbers have no branch above and end here too. The bodies in these
    // tests hold strings and integers inside an object; a test that needs more must add a branch,
    // or its value turns into a null message.
    return sio::message::MakeNull();
}

// Plays the media server: records every send; offers and candidates go to werift.
class ScriptedSignaling : public ConferenceSocketSignalingChannel {
public:
    void SendInitializationMessage(sio::message::ptr options, std::string publish_label, std::string subscribe_label,
                                   std::function<void(std::string)> on_success, FailureCallback) override
    {
        Record({{"init", ToJson(options)}, {"publish", publish_label}, {"subscribe", subscribe_label}});
        // The channel passes an empty label for the direction it does not use, so an empty publish
        // label means a subscription. These fixed ids come back in later sends and in the notices,
        // as in "ice:2:pub-1".
        const std::string id = publish_label.empty() ? "sub-1" : "pub-1";
        // Answers from another queue, so the call-back does not run inside the channel's own call.
        // The call-back and the id are captured by value because the arguments are gone by the
        // time the task runs.
        m_acks.PostTask([on_success, id] { on_success(id); });
    }
    // Records the body, then forwards it if a peer is attached. Neither call-back is called.
    // Without a peer the offer stays unanswered, which the tests of a request in its waiting state
    // rely on.
    void SendSdp(sio::message::ptr message, SuccessCallback, FailureCallback) override
    {
        json body = ToJson(message);
        Record({{"soac", body}});
        if (!werift)
            return;
        const auto& signaling = body["signaling"];
        if (signaling["type"] == "offer") {
            werift->Send({{"offer", signaling["sdp"]}});
        } else if (signaling["type"] == "candidate") {
            json c = signaling["candidate"];
            // The channel sends "a=candidate:..." while werift is given "candidate:...", so the
            // two characters "a=" are cut off. The cut is made on a copy; the recorded body keeps
            // the prefix, which a test checks later.
            c["candidate"] = c["candidate"].get<std::string>().substr(2);
            werift->Send({{"candidate", c}});
        }
    }
    // Succeeds at once on the caller's thread. Recording comes first, so a test that has seen the
    // request finish finds the event in Sent() without another wait.
    void SendStreamEvent(const std::string& event, const std::string& id, SuccessCallback on_success,
                         FailureCallback) override
    {
        Record({{"event", event}, {"id", id}});
        // Calling an empty std::function would throw, hence the check.
        if (on_success)
            on_success();
    }
    // The id is stored under "stream-control", and under "subscription-control" in the next
    // method. The key alone thus tells which of the two calls the channel chose, and Of() can pick
    // them apart.
    void SendStreamControlMessage(const std::string& id, const std::string& data, const std::string& operation,
                                  SuccessCallback on_success, FailureCallback) override
    {
        Record({{"stream-control", id}, {"data", data}, {"operation", operation}});
        if (on_success)
            on_success();
    }
    void SendSubscriptionControlMessage(const std::string& id, const std::string& data, const std::string& operation,
                                        SuccessCallback on_success, FailureCallback) override
    {
        Record({{"subscription-control", id}, {"data", data}, {"operation", operation}});
        if (on_success)
            on_success();
    }

    // Returns a copy taken under the lock, so a test can index and loop over it while the channel
    // goes on sending.
    std::vector<json> Sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    // Tests the predicate at once and again after each Record(), and returns false at the
    // deadline. The predicate runs with m_mutex held, so it must use its argument: calling Sent()
    // from inside it would lock the same mutex a second time.
    bool WaitFor(const std::function<bool(const std::vector<json>&)>& pred)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return pred(m_sent); });
    }

    // Not owned. A test sets it before the channel starts to send and clears it before its local
    // peer goes away, since the fixture's signalling object lives longer than the peer.
    testpeer::WeriftPeer* werift { nullptr };

private:
    void Record(json j)
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(std::move(j));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<json> m_sent;
    // Declared last and so destroyed first: an ack that is still running can lead to another send,
    // which needs the mutex and the list above.
    rtc::TaskQueue m_acks { "ScriptedServerAcks" };
};

// Records every notice with whether it ran on the event queue.
class Notices : public ConferencePeerConnectionChannelObserver {
public:
    // Keeps a reference, so the queue has to outlive this object.
    explicit Notices(rtc::TaskQueue& queue) : m_queue(queue) {}
    void OnStreamError(std::shared_ptr<owt::base::Stream>, std::shared_ptr<const Exception> e) override
    {
        Add("error:" + e->Message());
    }
    void OnIceConnectionChanged(IceState state, const std::string& id) override
    {
        // The state is written as its number, so state 2 for session "pub-1" gives "ice:2:pub-1".
        // All kinds of notice share one list, which is what lets a test check their order against
        // each other.
        Add("ice:" + std::to_string(int(state)) + ":" + id);
    }
    void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport>, const std::string&) override {}
    void OnRouteChanged(const std::string&) override {}
    void OnCsrcChanged(const uint32_t*, uint8_t count, uint8_t, const std::string& id,
                       const std::vector<owt::conference::CsrcEntry>*) override
    {
        // std::to_string takes the uint8_t as an integer, so a count of 30 reads "30" and not a
        // character.
        Add("csrc:" + std::to_string(count) + ":" + id);
    }
    void OnTraceMessage(uint8_t, const std::string&, const std::string&) override {}

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Searches all lines so far, so a notice that came before the call counts as well. It says
    // nothing about order; use Lines() for that.
    bool WaitFor(const std::string& line, std::chrono::seconds deadline = kDeadline)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline,
            [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }
    // Atomic because Add() raises it before taking the lock, while the test thread reads it
    // directly.
    std::atomic<int> off_queue { 0 };

private:
    void Add(const std::string& line)
    {
        // rfind with position 0 is a "starts with" test. CSRC notices are left out of the thread
        // check; error and ICE notices must run on the event queue.
        if (!m_queue.IsCurrent() && line.rfind("csrc", 0) != 0)
            ++off_queue;
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    rtc::TaskQueue& m_queue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Results of one request's call-backs; `queue` is where they must run.
struct Outcome {
    explicit Outcome(rtc::TaskQueue& q) : queue(q) {}
    // The call-backs of this struct capture `this`, so an Outcome must stay alive until its
    // request can no longer call back. "ok:", "done" and "fail:" keep the kinds of result apart in
    // the one list.
    std::function<void(std::string)> Success()
    {
        return [this](std::string id) { Set("ok:" + id); };
    }
    std::function<void()> Done()
    {
        return [this] { Set("done"); };
    }
    ConferencePeerConnectionChannel::FailureCallback Failure()
    {
        return [this](std::unique_ptr<Exception> e) { Set("fail:" + e->Message()); };
    }
    // Gives the first result without removing it, so later ones do not change the answer and All()
    // still shows them. On a timeout it returns "", which matches none of the expected texts, so
    // the comparison fails instead of the test hanging.
    std::string Wait(std::chrono::milliseconds deadline = kDeadline)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, deadline, [&] { return !results.empty(); });
        return results.empty() ? "" : results.front();
    }
    std::vector<std::string> All()
    {
        std::lock_guard lock(mutex);
        return results;
    }
    // Notes a call on the wrong thread but still stores the result, so a test can report the text
    // and the thread separately.
    void Set(const std::string& r)
    {
        if (!queue.IsCurrent())
            ++off_queue;
        std::lock_guard lock(mutex);
        results.push_back(r);
        changed.notify_all();
    }
    rtc::TaskQueue& queue;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> results;
    std::atomic<int> off_queue { 0 };
};

// Lets the event queue run what was posted before.
void Drain(rtc::TaskQueue& queue)
{
    std::promise<void> done;
    // Tasks run in the order posted, so once this one runs, those posted earlier have run too.
    // Work that those tasks post themselves lands behind it and is not covered.
    queue.PostTask([&] { done.set_value(); });
    done.get_future().wait_for(kDeadline);
}

// Fixture of the tests below: each test gets a fresh signalling record and event queue, and makes
// its channels as locals, which go away before the fixture does.
class ConferenceChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        webrtc::SetLocalAddresses({"127.0.0.1"});
        // VP8 is the one codec asked for; the publication test expects it as the first payload
        // type of the offer's video section.
        settings.video.emplace_back(owt::base::VideoCodecSpec(owt::base::VideoCodec::kVp8, ""), 800, false);
    }
    // Channels made here share the fixture's signalling object, so the sends of several channels
    // land in one record. With join_hub the channel takes part in the CSRC hub, which the CSRC
    // tests need.
    std::shared_ptr<ConferencePeerConnectionChannel> MakeChannel(bool join_hub = false)
    {
        return ConferencePeerConnectionChannel::Create(settings, signaling, queue, 0, join_hub);
    }
    // A local stream with video and, unless `audio` is false, audio, which uses placeholder frames
    // in place of a camera.
    std::shared_ptr<owt::base::LocalStream> Placeholder(bool audio = true)
    {
        owt::base::LocalCameraStreamParameters p(audio, true);
        p.SetPlaceholder();
        int code = 0;
        auto stream = owt::base::LocalCameraStream::Create(p, code);
        // The publication test expects to find exactly this in the "attributes" of the init body.
        stream->SetAttributes({{"role", "presenter"}});
        // Placeholder frames start with the first rate set.
        const uint16_t fps = 15;
        stream->SetSourceFormat(nullptr, nullptr, &fps);
        return stream;
    }

    owt::base::PeerConnectionChannelSettings settings;
    std::shared_ptr<ScriptedSignaling> signaling { std::make_shared<ScriptedSignaling>() };
    std::shared_ptr<rtc::TaskQueue> queue { std::make_shared<rtc::TaskQueue>("ConferenceClientEventQueue") };
};

// Each kind of send has a key of its own ("init", "soac", "event" and the two controls), so
// filtering by key keeps one kind in its sending order. The result holds copies, so it stays valid
// after a temporary from Sent() is gone.
std::vector<json> Of(const std::vector<json>& sent, const std::string& key)
{
    std::vector<json> out;
    for (auto& j : sent)
        if (j.contains(key))
            out.push_back(j);
    return out;
}

// Takes one publication through its whole life: init body, offer, answer, candidates, ICE, ready,
// media, statistics, a control, and the loss of the server. The steps build on each other, so a
// check moved earlier may look at something that has not happened yet.
TEST_F(ConferenceChannel, APublicationOffersVp8FirstHoldsCandidatesUntilStableAndSucceedsOnceAfterReady)
{
    // Declared before the channel and so destroyed after it.
    testpeer::WeriftPeer werift;
    signaling->werift = &werift;
    // The media layer logs each candidate as it hands it to the channel: the library's order.
    testsupport::LogLines layer;
    auto channel = MakeChannel();
    Notices notices(*queue);
    channel->AddObserver(notices);
    channel->AddObserver(notices); // logged and ignored
    Outcome outcome(*queue);
    owt::base::PublishOptions options;
    // Appears as "muted": true in the video part of the init body, while the audio part, not
    // muted, has no such key.
    options.camera_muted = true;
    auto stream = Placeholder();
    channel->Publish(stream, options, outcome.Success(), outcome.Failure());

    // The body the server reads.
    ASSERT_TRUE(signaling->WaitFor([](auto& s) { return !Of(s, "init").empty(); }));
    auto init = Of(signaling->Sent(), "init")[0];
    EXPECT_EQ(init["init"]["attributes"], json({{"role", "presenter"}}));
    EXPECT_EQ(init["init"]["media"]["audio"], json({{"source", "mic"}}));
    EXPECT_EQ(init["init"]["media"]["video"], json({{"source", "camera"}, {"muted", true}}));
    EXPECT_EQ(init["publish"], stream->MediaStream()->id());
    EXPECT_EQ(init["subscribe"], "");

    auto answer = werift.WaitFor("answer", kDeadline);
    ASSERT_TRUE(answer) << "werift gave no answer";
    // No wait is needed for the offer: SendSdp records it before handing it to werift, and werift
    // has already answered.
    auto sent = signaling->Sent();
    auto soac = Of(sent, "soac");
    ASSERT_FALSE(soac.empty());
    EXPECT_EQ(soac[0]["soac"]["id"], "pub-1");
    EXPECT_EQ(soac[0]["soac"]["signaling"]["type"], "offer");
    std::smatch m;
    const std::string offer = soac[0]["soac"]["signaling"]["sdp"];
    // Captures the first payload type of the video section, the preferred one. In "m=video 9
    // UDP/TLS/RTP/SAVPF 96 97" that is 96, and the next check then wants "a=rtpmap:96 VP8/90000".
    ASSERT_TRUE(std::regex_search(offer, m, std::regex("m=video \\d+ \\S+ (\\d+)")));
    EXPECT_TRUE(std::regex_search(offer, std::regex("a=rtpmap:" + m.str(1) + " VP8/90000"))) << offer;
    // Before the answer every candidate is held.
    EXPECT_EQ(soac.size(), 1u);

    // Werift's answer; then candidates go out, in the order the library made them.
    channel->OnSignalingMessage(FromJson({{"type", "answer"}, {"sdp", (*answer)["answer"]}}));
    // Two means the offer and at least one candidate.
    ASSERT_TRUE(signaling->WaitFor([](auto& s) { return Of(s, "soac").size() >= 2; }));
    ASSERT_TRUE(werift.WaitFor("added", kDeadline)) << "werift took no candidate";
    // Cuts off "a=" again so that the texts can be compared with those the media layer logged.
    auto sent_candidates = [](const std::vector<json>& sent) {
        std::vector<std::string> out;
        for (auto& c : Of(sent, "soac"))
            if (c["soac"]["signaling"]["type"] == "candidate")
                out.push_back(c["soac"]["signaling"]["candidate"]["candidate"].get<std::string>().substr(2));
        return out;
    };
    // Every candidate the layer made goes out, in its order (each one made sends one).
    const auto made = [&] { return layer.After("ICE candidate to the observer: "); };
    // Compares whole lists, so a missing, extra or misplaced candidate fails. made() is read anew
    // at each check because gathering may still be going on after the first candidates went out.
    EXPECT_TRUE(signaling->WaitFor([&](auto& s) { return sent_candidates(s) == made(); }))
        << ::testing::PrintToString(sent_candidates(signaling->Sent())) << " against "
        << ::testing::PrintToString(made());
    for (auto& c : Of(signaling->Sent(), "soac")) {
        if (c["soac"]["signaling"]["type"] != "candidate")
            continue;
        auto& inner = c["soac"]["signaling"]["candidate"];
        EXPECT_EQ(inner["candidate"].get<std::string>().rfind("a=candidate:", 0), 0u);
        EXPECT_TRUE(inner["sdpMLineIndex"].is_number_integer());
        EXPECT_TRUE(inner["sdpMid"].is_string());
    }
    // Connected (2) or completed (3), as the layer reports it.
    ASSERT_TRUE(notices.WaitFor("ice:2:pub-1") || notices.WaitFor("ice:3:pub-1", 1s))
        << "ICE did not connect: " << ::testing::PrintToString(notices.Lines());

    // "success": the publish call-back, once, on the event queue, with the server's id.
    EXPECT_EQ(outcome.All().size(), 0u);
    channel->OnSignalingMessage(sio::message::MakeString("success"));
    channel->OnSignalingMessage(sio::message::MakeString("success"));
    EXPECT_EQ(outcome.Wait(), "ok:pub-1");
    // Wait() returned on the first result. A second call-back from the repeated "success" could
    // still be queued, so the queue is emptied before counting.
    Drain(*queue);
    EXPECT_EQ(outcome.All().size(), 1u);
    EXPECT_EQ(outcome.off_queue, 0);
    // A later "failure" after ICE does nothing.
    channel->OnSignalingMessage(sio::message::MakeString("failure"));
    Drain(*queue);
    EXPECT_EQ(outcome.All().size(), 1u);

    // RTP reaches werift once its side of DTLS is done (seconds later under load).
    ASSERT_TRUE(werift.WaitForState("connected")) << "werift's DTLS did not finish";
    auto stats = werift.WaitForStats([](const json& s) { return s["stats"]["video"]["packets"] > 10; }, kDeadline);
    EXPECT_GT(stats["stats"]["video"]["packets"].get<int>(), 10) << stats.dump();

    // Statistics: send records for a publication.
    std::promise<std::shared_ptr<owt::base::ConnectionStats>> got;
    channel->GetConnectionStats([&](std::shared_ptr<owt::base::ConnectionStats> s) { got.set_value(s); }, nullptr);
    auto f = got.get_future();
    // Waits with a limit before get(), which would block forever if the call-back never came.
    ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    auto report = f.get();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->video_sender_reports.empty());
    EXPECT_TRUE(report->video_receiver_reports.empty());

    // Controls of a publication.
    Outcome control(*queue);
    channel->PauseVideo(control.Done(), control.Failure());
    // Read with no wait in between: the control message has to be sent before PauseVideo returns.
    auto c = Of(signaling->Sent(), "stream-control");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], json({{"stream-control", "pub-1"}, {"data", "video"}, {"operation", "pause"}}));

    // The server goes away: 5, then the stream error (the channel unpublishes), then 4.
    werift.Kill();
    // Needs more than kDeadline: nothing is said through signalling, so the channel must find out
    // by itself that the peer is gone.
    ASSERT_TRUE(notices.WaitFor("ice:4:pub-1", 60s)) << ::testing::PrintToString(notices.Lines());
    auto lines = notices.Lines();
    // At least one connected or completed line and the three of the ending. This also keeps the
    // end() - 3 below within the list.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0] == "ice:2:pub-1" || lines[0] == "ice:3:pub-1") << lines[0];
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    std::vector<std::string> expected { "ice:5:pub-1", "error:Stream connection closed unexpectedly.",
        "ice:4:pub-1" };
    EXPECT_EQ(tail, expected) << ::testing::PrintToString(lines);
    // Only the layer's states 2, 3 and 5 come before, each notice once (the observer was added twice).
    for (auto it = lines.begin(); it != lines.end() - 3; ++it)
        EXPECT_TRUE(*it == "ice:2:pub-1" || *it == "ice:3:pub-1" || *it == "ice:5:pub-1") << *it;
    // An observer registered twice would get each notice twice in a row, which shows up as equal
    // neighbours.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "called twice";
    EXPECT_EQ(notices.off_queue, 0);
    auto events = Of(signaling->Sent(), "event");
    // The test never calls Unpublish, so this one event comes from the channel's own handling of
    // the lost connection.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], json({{"event", "unpublish"}, {"id", "pub-1"}}));
    signaling->werift = nullptr;
}

// Each case must be refused with its own text. The check at the end covers both channels, which
// share one record: a request that is refused must not have reached the server.
TEST_F(ConferenceChannel, RequestsThatCannotBeMadeFailWithTheirTextsAndSendNothing)
{
    auto channel = MakeChannel();

    // Ended stream (on a channel of its own: Publish keeps the stream it was given).
    {
        auto ended = MakeChannel();
        auto stream = Placeholder(false);
        // The stream was made without audio, so taking out its video tracks leaves it with none,
        // which is what counts as ended here.
        for (auto& t : stream->MediaStream()->GetVideoTracks())
            stream->MediaStream()->RemoveTrack(t.get());
        Outcome o(*queue);
        ended->Publish(stream, {}, o.Success(), o.Failure());
        EXPECT_EQ(o.Wait(), "fail:Cannot publish ended stream.");
        EXPECT_EQ(o.off_queue, 0);
    }
    // Options the capabilities lack.
    owt::base::StreamSubscribeCapabilities caps;
    caps.video.resolutions = {{1280, 720}};
    caps.video.frame_rates = {30};
    auto remote = std::make_shared<owt::base::RemoteStream>("remote-1", "origin", caps, owt::base::StreamPublishSettings());
    {
        owt::conference::SubscribeOptions options;
        // 30 is among the offered frame rates but 640x480 is not among the resolutions, so the
        // size alone must cause the refusal.
        options.video.resolution = {640, 480};
        options.video.frame_rate = 30;
        Outcome o(*queue);
        channel->Subscribe(remote, options, o.Success(), o.Failure());
        EXPECT_EQ(o.Wait(), "fail:Unsupported subscribe option.");
    }
    // Without a stream: no statistics, and controls call neither call-back.
    {
        Outcome o(*queue);
        channel->GetConnectionStats(nullptr, o.Failure());
        EXPECT_EQ(o.Wait(), "fail:No stream associated with the session");
        Outcome c(*queue);
        channel->PlayAudio(c.Done(), c.Failure());
        // There is no result to wait for, so the queue is emptied before checking that neither
        // call-back was called.
        Drain(*queue);
        EXPECT_TRUE(c.All().empty());
    }
    // A wrong id.
    {
        Outcome o(*queue);
        // This channel has published and subscribed to nothing, so no id can match.
        channel->Unpublish("other", o.Done(), o.Failure());
        EXPECT_EQ(o.Wait(), "fail:Invalid stream to be unpublished.");
        Outcome u(*queue);
        channel->Unsubscribe("other", u.Done(), u.Failure());
        EXPECT_EQ(u.Wait(), "fail:Invalid stream to be unsubscribed.");
    }
    Drain(*queue);
    EXPECT_TRUE(signaling->Sent().empty()) << ::testing::PrintToString(signaling->Sent());
}

// No werift peer is attached, so the offer is never answered and the subscription stays in its
// waiting state while the later calls are tried on it.
TEST_F(ConferenceChannel, ASubscriptionBodyAndItsWaitingState)
{
    owt::base::StreamSubscribeCapabilities caps;
    caps.video.resolutions = {{1280, 720}};
    caps.video.frame_rates = {29.97, 30};
    caps.video.bitrate_multipliers = {0.5, 1.0};
    auto remote = std::make_shared<owt::base::RemoteStream>("remote-1", "origin", caps, owt::base::StreamPublishSettings());
    struct Row {
        double frame_rate;
        double multiplier;
        json parameters;
    };
    // Zero means not asked for and leaves the key out. 29.97 is sent as 29, cut and not rounded to
    // 30. A multiplier of 1.0 adds no "bitrate", while 0.5 becomes "x0.5".
    const Row rows[] = {
        {0, 0, json::object()},
        {29.97, 1.0, {{"framerate", 29}}},
        {30, 0.5, {{"framerate", 30}, {"bitrate", "x0.5"}}},
    };
    for (const auto& row : rows) {
        // A record of its own for each row, so the index [0] and the counts below refer to this
        // row's subscription.
        auto s = std::make_shared<ScriptedSignaling>();
        auto channel = ConferencePeerConnectionChannel::Create(settings, s, queue, 0, false);
        owt::conference::SubscribeOptions options;
        options.video.frame_rate = row.frame_rate;
        options.video.bitrate_multiplier = row.multiplier;
        Outcome o(*queue);
        channel->Subscribe(remote, options, o.Success(), o.Failure());
        ASSERT_TRUE(s->WaitFor([](auto& sent) { return !Of(sent, "init").empty(); }));
        auto init = Of(s->Sent(), "init")[0];
        EXPECT_EQ(init["init"]["media"]["audio"], json({{"from", "remote-1"}}));
        // "parameters" is there even when nothing was asked for, as an empty object.
        EXPECT_EQ(init["init"]["media"]["video"], json({{"from", "remote-1"}, {"parameters", row.parameters}}));
        EXPECT_EQ(init["subscribe"], "remote-1");
        EXPECT_EQ(init["publish"], "");

        // Still waiting: a second Subscribe and an Unsubscribe fail.
        ASSERT_TRUE(s->WaitFor([](auto& sent) { return !Of(sent, "soac").empty(); }));
        Outcome again(*queue);
        channel->Subscribe(remote, options, again.Success(), again.Failure());
        EXPECT_EQ(again.Wait(), "fail:Subscribing this stream.");
        Outcome u(*queue);
        channel->Unsubscribe("sub-1", u.Done(), u.Failure());
        EXPECT_EQ(u.Wait(), "fail:Cannot unsubscribe a stream during subscribing.");
        // The two refused calls added nothing to the record: still one init and no event.
        EXPECT_EQ(Of(s->Sent(), "init").size(), 1u);
        EXPECT_TRUE(Of(s->Sent(), "event").empty());
        // "failure" before ICE fails the request, once.
        channel->OnSignalingMessage(sio::message::MakeString("failure"));
        channel->OnSignalingMessage(sio::message::MakeString("failure"));
        EXPECT_EQ(o.Wait(), "fail:MCU internal error during connection establishment.");
        Drain(*queue);
        EXPECT_EQ(o.All().size(), 1u);
    }
}

// Leaves the publication waiting for its answer, feeds it messages it must ignore, then one that
// must fail it. The last step also shows that the request was still pending after the ignored
// ones.
TEST_F(ConferenceChannel, ServerMessagesOtherThanAnAnswerChangeNothing)
{
    auto channel = MakeChannel();
    Outcome outcome(*queue);
    channel->Publish(Placeholder(), {}, outcome.Success(), outcome.Failure());
    ASSERT_TRUE(signaling->WaitFor([](auto& s) { return !Of(s, "soac").empty(); }));
    // In order: two with an sdp but another type, one without a type, one without an sdp, one
    // whose type is a number, and an answer whose text is not SDP.
    const json ignored[] = {
        {{"type", "offer"}, {"sdp", "v=0"}},
        {{"type", "candidate"}, {"sdp", "candidate:1 1 udp 1 127.0.0.1 9 typ host"}},
        {{"sdp", "v=0"}},
        {{"type", "answer"}},
        {{"type", 3}, {"sdp", "v=0"}},
        {{"type", "answer"}, {"sdp", "not a description"}},
    };
    for (const auto& m : ignored)
        channel->OnSignalingMessage(FromJson(m));
    channel->OnSignalingMessage(nullptr);
    channel->OnSignalingMessage(sio::message::MakeInt(5));
    channel->OnSignalingMessage(sio::message::MakeString("other"));
    Drain(*queue);
    EXPECT_TRUE(outcome.All().empty());

    // An answer that parses but does not fit the offer.
    const std::string offer = Of(signaling->Sent(), "soac")[0]["soac"]["signaling"]["sdp"];
    // Keeps the session lines and the audio section, which still parse as SDP. This relies on
    // audio coming before video in the offer.
    const std::string bad = offer.substr(0, offer.find("m=video")); // one section for an offer of two
    channel->OnSignalingMessage(FromJson({{"type", "answer"}, {"sdp", bad}}));
    EXPECT_EQ(outcome.Wait(), "fail:Fail to set remote description.");
}

// Audio from werift with a CSRC list; "success" before (row 0) or after (row 1) the media.
TEST_F(ConferenceChannel, ASubscriptionSucceedsOnceWhicheverOfReadyAndMediaComesFirstAndPassesOnItsCsrcLists)
{
    // Has to run before the channels below join the hub, and is matched by Stop() after the loop,
    // once they are gone.
    owt::conference::CsrcHub::Get().Start();
    for (bool ready_first : {true, false}) {
        SCOPED_TRACE(ready_first ? "ready first" : "media first");
        testpeer::WeriftPeer werift({{"GENERATE_AUDIO", "400"}, {"GENERATE_CSRC", "7,8,9"}});
        auto s = std::make_shared<ScriptedSignaling>();
        s->werift = &werift;
        auto channel = ConferencePeerConnectionChannel::Create(settings, s, queue, 0, true);
        Notices notices(*queue);
        channel->AddObserver(notices);
        auto remote = std::make_shared<owt::base::RemoteStream>("remote-1", "origin",
            owt::base::StreamSubscribeCapabilities(), owt::base::StreamPublishSettings());
        // Turns "video" in the init body into plain false, and media is then judged by the audio
        // track alone.
        remote->SetHasVideo(false);
        Outcome outcome(*queue);
        channel->Subscribe(remote, {}, outcome.Success(), outcome.Failure());
        auto answer = werift.WaitFor("answer", kDeadline);
        ASSERT_TRUE(answer);
        auto init = Of(s->Sent(), "init")[0];
        EXPECT_EQ(init["init"]["media"]["video"], false);
        const std::string offer = Of(s->Sent(), "soac")[0]["soac"]["signaling"]["sdp"];
        EXPECT_TRUE(std::regex_search(offer, std::regex("a=recvonly"))) << offer;
        // The answer has not been applied yet, so no media can have arrived: "success" surely
        // comes first here.
        if (ready_first)
            channel->OnSignalingMessage(sio::message::MakeString("success"));
        channel->OnSignalingMessage(FromJson({{"type", "answer"}, {"sdp", (*answer)["answer"]}}));
        // The media arrives: the remote stream gets its audio track.
        auto has_media = [&] {
            auto* media = remote->MediaStream();
            return media && !media->GetAudioTracks().empty();
        };
        ASSERT_TRUE(testsupport::WaitUntil(has_media, 30s, 50ms));
        if (!ready_first) {
            // Gives a call-back that media alone had wrongly caused the time to run, so that the
            // emptiness check means something.
            Drain(*queue);
            EXPECT_TRUE(outcome.All().empty()) << "success before the server's ready";
            channel->OnSignalingMessage(sio::message::MakeString("success"));
        }
        EXPECT_EQ(outcome.Wait(), "ok:sub-1");
        channel->OnSignalingMessage(sio::message::MakeString("success"));
        Drain(*queue);
        EXPECT_EQ(outcome.All(), std::vector<std::string>{"ok:sub-1"});
        EXPECT_EQ(outcome.off_queue, 0);

        // The CSRC list reaches the observer with the session id.
        EXPECT_TRUE(notices.WaitFor("csrc:30:sub-1")) << ::testing::PrintToString(notices.Lines());

        // Statistics of a subscription are receive records.
        std::promise<std::shared_ptr<owt::base::ConnectionStats>> got;
        channel->GetConnectionStats([&](std::shared_ptr<owt::base::ConnectionStats> r) { got.set_value(r); }, nullptr);
        auto f = got.get_future();
        ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
        auto report = f.get();
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->audio_receiver_reports.empty());
        EXPECT_TRUE(report->audio_sender_reports.empty());

        // Controls of a subscription, then its end.
        Outcome control(*queue);
        channel->PlayAudioVideo(control.Done(), control.Failure());
        EXPECT_EQ(Of(s->Sent(), "subscription-control"),
            std::vector<json>{json({{"subscription-control", "sub-1"}, {"data", "av"}, {"operation", "play"}})});
        Outcome end(*queue);
        channel->Unsubscribe("sub-1", end.Done(), end.Failure());
        EXPECT_EQ(end.Wait(), "done");
        EXPECT_EQ(Of(s->Sent(), "event"), std::vector<json>{json({{"event", "unsubscribe"}, {"id", "sub-1"}})});
        // `notices` is declared after the channel and so destroyed before it; the channel must not
        // keep a reference to it.
        channel->RemoveObserver(notices);
        s->werift = nullptr;
    }
    owt::conference::CsrcHub::Get().Stop();
}

// A list for an SSRC the channel does not receive is skipped.
TEST_F(ConferenceChannel, ACsrcListForAnotherChannelsSsrcIsSkipped)
{
    auto channel = MakeChannel(true);
    Notices notices(*queue);
    channel->AddObserver(notices);
    owt::conference::CsrcData data {};
    data[15] = 7;
    // Calls the channel through the hub's observer interface, without a running hub. The channel
    // has no subscription, so 12345 cannot be an SSRC it receives.
    static_cast<owt::conference::CsrcHubObserver&>(*channel).onCsrcChanged(data.data(), 30, 1, 12345, nullptr);
    EXPECT_TRUE(notices.Lines().empty());
}

// An offer without an answer is enough here: the controls need the session id, not a connection.
TEST_F(ConferenceChannel, TheSixControlsSendStreamControlForAPublication)
{
    auto channel = MakeChannel();
    Outcome outcome(*queue);
    channel->Publish(Placeholder(), {}, outcome.Success(), outcome.Failure());
    // The offer goes out after the server's ack, so by now the channel knows the id "pub-1" that
    // the controls send.
    ASSERT_TRUE(signaling->WaitFor([](auto& s) { return !Of(s, "soac").empty(); }));
    using Op = void (ConferencePeerConnectionChannel::*)(ConferencePeerConnectionChannel::DoneCallback,
                                                         ConferencePeerConnectionChannel::FailureCallback);
    const std::tuple<Op, const char*, const char*> rows[] = {
        {&ConferencePeerConnectionChannel::PlayAudioVideo, "av", "play"},
        {&ConferencePeerConnectionChannel::PauseAudioVideo, "av", "pause"},
        {&ConferencePeerConnectionChannel::PlayAudio, "audio", "play"},
        {&ConferencePeerConnectionChannel::PauseAudio, "audio", "pause"},
        {&ConferencePeerConnectionChannel::PlayVideo, "video", "play"},
        {&ConferencePeerConnectionChannel::PauseVideo, "video", "pause"},
    };
    std::vector<json> expected;
    for (auto& [op, data, operation] : rows) {
        Outcome o(*queue);
        ((*channel).*op)(o.Done(), o.Failure());
        // Waiting for each call before making the next keeps the record in the order of the rows.
        EXPECT_EQ(o.Wait(), "done") << data << " " << operation;
        expected.push_back({{"stream-control", "pub-1"}, {"data", data}, {"operation", operation}});
    }
    // The script records a control before calling back, so all six are in by now. Comparing whole
    // lists also catches a control sent twice or out of order.
    EXPECT_EQ(Of(signaling->Sent(), "stream-control"), expected);
}

} // namespace

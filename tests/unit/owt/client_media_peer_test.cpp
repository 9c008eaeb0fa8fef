// The conference client publishing and subscribing against the scripted media
// server (tests/peers/socketio_peer.js --media: the room portal with a werift
// peer per session), its handles, the room's stream events, the channels'
// notices and the room snapshot of a re-login.

#include "owt/sdk/base/localstream.h"
#include "owt/sdk/conference/conferenceclient.h"
#include "owt/sdk/conference/conferencepublication.h"
#include "owt/sdk/conference/conferencesubscription.h"
#include "tests/unit/owt/client_support.h"
#include "tests/unit/owt/log_lines.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace owt::conference;
using clienttest::Base64;
using clienttest::EventLog;
using owt::base::TrackKind;
using testpeer::SocketIoPeer;

namespace {

// The limit for steps that depend on a negotiated session or on flowing media; refusals made by
// the client itself are given 5000 ms instead.
constexpr int kMediaMs = 30000;
// Matches the "@" and thread name that Failure::Callback puts at the end of its line. The strings
// it is joined to end in the space that comes before the "@".
const char* const kQueue = "@ConferenceClientEventQueue";

std::string Ticket(const std::string& json) { return Base64(json); }
// It has no "room" member, which is why the re-login test can use it again for its case without a
// snapshot.
const std::string kFirstTicket = Ticket(R"({"participantId":"p1","notBefore":0,"notAfter":600000})");

// Self, one guest, a forwarded camera stream and the mixed stream.
std::string Room()
{
    // The JSON is cut inside the quotes of "reconnectionTicket": the first raw string ends with
    // the opening quote and the next one starts with the closing quote. Base64 text needs no JSON
    // escaping, so the ticket can be put in as it is.
    return R"({"id":"p1","user":"dXNlcjE=","role":"presenter","reconnectionTicket":")" + kFirstTicket + R"(",
      "room":{"id":"room-8","participants":[
        {"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1"},
        {"id":"p2","user":"dXNlcjI=","role":"guest","ptid":"t2"}],
      "streams":[
        {"id":"cam","type":"forward","info":{"owner":"p2"},
         "media":{"audio":{"source":"mic","status":"active","format":{"codec":"opus","sampleRate":48000,"channelNum":2}},
                  "video":{"source":"camera","status":"active","format":{"codec":"vp8"},
                           "parameters":{"resolution":{"width":640,"height":480},"framerate":30}}}},
        {"id":"mix","type":"mixed","info":{"label":"common"},
         "media":{"audio":{"format":{"codec":"opus"}},"video":{"format":{"codec":"vp8"}}}}]}})";
}

// Every client notice the tests read, with the thread of the ones that are queued.
class Recorder : public clienttest::RecordingClientObserver {
public:
    void OnIceChanged(IceConnectionState state, std::string id) override
    {
        log.Add("ice " + std::to_string(int(state)) + " " + id);
    }
    void OnRouteChanged(std::string id) override { log.Add("route " + id); }
    void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport>, std::string id) override
    {
        log.Add("stats " + id);
    }
    void OnAudioStatusChange(std::unordered_map<uint16_t, uint16_t> status) override
    {
        // An unordered_map has no fixed iteration order. Sorting by key gives one spelling for a
        // given status, so that a test can wait for the exact line "audio-status 1=5 2=6".
        std::map<uint16_t, uint16_t> sorted(status.begin(), status.end());
        std::string line = "audio-status";
        for (auto& [k, v] : sorted)
            line += " " + std::to_string(k) + "=" + std::to_string(v);
        log.Add(line);
    }
    void OnCsrcChanged(uint32_t first, const std::vector<CsrcEntry>* entries) override
    {
        std::string line = "csrc " + std::to_string(first);
        // A null list is read as an empty one. The conditional yields a copy, which the loop keeps
        // alive until it ends. Entries that are zero in all three fields are left out of the line,
        // so "csrc 171 5:1:0 9:0:1" names just the two that were set.
        for (auto& e : entries ? *entries : std::vector<CsrcEntry>())
            if (e.id || e.flag_a || e.flag_b)
                line += " " + std::to_string(e.id) + ":" + std::to_string(e.flag_a) + ":" + std::to_string(e.flag_b);
        log.Add(line);
    }
    void OnServerConnected(std::unordered_map<std::string, bool>& flags) override
    {
        std::string line = "server-connected";
        // The map's order is not fixed, so a whole line can be compared only while a single flag
        // is delivered, as in "server-connected isHaveScreenCast=true".
        for (auto& [k, v] : flags)
            line += " " + k + "=" + (v ? "true" : "false");
        log.Add(line);
    }
};

// The fields are atomic because frames may be delivered on another thread while the test polls. It
// is attached by raw pointer and has to be detached before it goes out of scope.
struct FrameCounter : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    std::atomic<int> frames { 0 };
    std::atomic<int> width { 0 };
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        // Stored before the count goes up, so a test that has seen frames > 5 also sees a width.
        width = frame.width();
        ++frames;
    }
};

// Both bases declare the same three notices, and one override serves both. The same type can
// therefore be added to a publication or to a subscription. Kinds are logged as numbers: 1 for
// audio and 2 for video.
class HandleRecorder : public PublicationEventObserver, public SubscriptionEventObserver {
public:
    EventLog log;
    void OnEnded() override { log.Add("ended"); }
    void OnMute(TrackKind kind) override { log.Add("mute " + std::to_string(int(kind))); }
    void OnUnmute(TrackKind kind) override { log.Add("unmute " + std::to_string(int(kind))); }
};

class StreamUpdates : public ConferenceStreamUpdateObserver {
public:
    EventLog log;
    void OnStreamMuteOrUnmute(const std::string& id, TrackKind kind, bool muted) override
    {
        log.Add("mute " + id + " " + std::to_string(int(kind)) + " " + (muted ? "1" : "0"));
    }
    void OnStreamRemoved(const std::string& id) override { log.Add("removed " + id); }
};

class MixedRecorder : public RemoteMixedStreamObserver {
public:
    EventLog log;
    void OnActiveInputChanged() override { log.Add("active"); }
    void OnVideoLayoutChanged(std::vector<LayoutInfo> layout) override
    {
        // One bracket for each region: id, shape, left, top, width and height, then stream, fixed
        // or free, and name/uid/cid. The area stays text, so a half reads "1/2". A region without
        // a user ends in "//".
        std::string line = "layout";
        for (auto& r : layout)
            line += " [" + r.region_id + " " + r.shape + " " + r.left + "," + r.top + "," + r.width + ","
                    + r.height + " " + r.stream_id + " " + (r.fixed ? "fixed" : "free") + " " + r.user_name + "/"
                    + r.uid + "/" + r.cid + "]";
        log.Add(line);
    }
};

// One request's outcome: the handle or the failure, and the thread.
template <class Handle>
struct Result {
    // Set by whichever call-back runs. A second outcome for the same request would make set_value
    // throw, so a Result serves one request. The call-backs hold this, so the object must stay in
    // place until one of them has run.
    std::promise<void> done;
    std::shared_ptr<Handle> handle;
    std::string failure;
    std::string thread;
    std::function<void(std::shared_ptr<Handle>)> Success()
    {
        return [this](std::shared_ptr<Handle> h) {
            // The fields are written before set_value, which makes them visible to the thread that
            // waits on the future. Setting the promise first would let the test read them too
            // early.
            handle = h;
            thread = clienttest::ThreadName();
            done.set_value();
        };
    }
    ConferenceClient::FailureCallback Failure()
    {
        return [this](std::unique_ptr<owt::base::Exception> e) {
            failure = std::to_string(int(e->Type())) + " " + e->Message();
            thread = clienttest::ThreadName();
            done.set_value();
        };
    }
    bool Wait(int ms = kMediaMs)
    {
        // get_future may be called once for a promise, so Wait can be called once for a Result; a
        // second call throws.
        return done.get_future().wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
};

// A failure call-back's text, or "" when none came.
struct Failure {
    EventLog log;
    ConferenceClient::FailureCallback Callback()
    {
        return [this](std::unique_ptr<owt::base::Exception> e) {
            // Gives a line such as "3001 Session ended. @ConferenceClientEventQueue", so one
            // comparison checks the type, the text and the thread.
            log.Add(std::to_string(int(e->Type())) + " " + e->Message() + " @" + clienttest::ThreadName());
        };
    }
    std::string First()
    {
        if (!log.WaitFor(1))
            return "";
        return log.Lines()[0];
    }
};

// Waits for what another thread or the peer does; generous for a loaded machine.
bool Eventually(const std::function<bool()>& done, int ms = 30000)
{
    return testsupport::WaitUntil(done, std::chrono::milliseconds(ms), std::chrono::milliseconds(20));
}

// SetUp scripts the login reply, adds the observers and joins the room, so a test body starts with
// "cam" and "mix" listed. TearDown lets go of the client before the members are destroyed.
class ClientMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        webrtc::SetLocalAddresses({ "127.0.0.1" });
        // The reply has to be scripted before Join sends its login: first "ok", the
        // acknowledgement's status, then the room.
        Json::Value cmd;
        cmd["cmd"] = "reply";
        cmd["event"] = "login";
        cmd["args"].append("ok");
        cmd["args"].append(testpeer::Parse(Room()));
        peer.Command(cmd);
        client->AddObserver(observer);
        client->AddStreamUpdateObserver(updates);
        std::promise<void> joined;
        // The token is the Base64 form of a JSON object with the portal's host and port. There is
        // no failure call-back, so a refused join shows up as the ten-second wait below running
        // out.
        client->Join(Base64(R"({"host":"localhost:)" + std::to_string(peer.Port()) + "\"}"),
                     [&](std::shared_ptr<ConferenceInfo>) { joined.set_value(); }, nullptr);
        ASSERT_EQ(joined.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    void TearDown() override
    {
        // A test that called DropClient itself has left the pointer null, and there is nothing
        // more to do.
        if (client)
            DropClient();
    }

    // The client ends here, on this thread, once nothing else holds it. One
    // that a call-back still held would end a moment later on another, and its
    // publications' capturers would run on into the next test or the exit.
    void DropClient()
    {
        // The observers are members declared after the client and would be destroyed before it.
        // Taking them off here, while all are alive, means that the client ends without references
        // to them.
        client->RemoveStreamUpdateObserver(updates);
        client->RemoveObserver(observer);
        ASSERT_TRUE(Eventually([&] { return client.use_count() == 1; })) << "the client is still held elsewhere";
        // The weak pointer does not add to use_count. That it has expired right after reset shows
        // that the client was destroyed in that statement, on this thread.
        std::weak_ptr<ConferenceClient> weak = client;
        client.reset();
        EXPECT_TRUE(weak.expired());
    }
    // Makes a new stream on each call. A test that publishes the same stream again has to keep the
    // pointer, as the first test does to get "pub-1" and then "pub-2".
    static std::shared_ptr<owt::base::LocalStream> Placeholder()
    {
        owt::base::LocalCameraStreamParameters p(true, true);
        p.SetPlaceholder();
        int code = 0;
        auto stream = owt::base::LocalCameraStream::Create(p, code);
        const uint16_t fps = 15;
        stream->SetSourceFormat(nullptr, nullptr, &fps);
        return stream;
    }
    // Blocks until the request has an outcome. The checks are non-fatal, since a fatal one cannot
    // be used in a function that returns a value. The handle is null after a failure, which is why
    // callers assert on it.
    std::shared_ptr<ConferencePublication> Publish(std::shared_ptr<owt::base::LocalStream> stream)
    {
        Result<ConferencePublication> r;
        client->Publish(stream, {}, r.Success(), r.Failure());
        EXPECT_TRUE(r.Wait()) << "no publish outcome";
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.thread, "ConferenceClientEventQueue");
        return r.handle;
    }
    // Looks the stream up in the client's own list, so the id must be one the room holds at that
    // moment. Unlike Publish it does not check the thread; a test that cares uses Result directly.
    std::shared_ptr<ConferenceSubscription> Subscribe(const std::string& id)
    {
        Result<ConferenceSubscription> r;
        client->Subscribe(client->AddedStream(id), r.Success(), r.Failure());
        EXPECT_TRUE(r.Wait()) << "no subscribe outcome";
        EXPECT_EQ(r.failure, "");
        return r.handle;
    }
    void Emit(const std::string& name, const std::string& json)
    {
        Json::Value cmd;
        cmd["cmd"] = "emit";
        cmd["name"] = name;
        cmd["args"].append(testpeer::Parse(json));
        peer.Command(cmd);
    }
    // The script's events of one name whose first argument's "id" is `id`.
    size_t Events(const std::string& name, const std::string& id)
    {
        return peer.Count([&](const Json::Value& v) {
            return v["type"] == "event" && v["name"] == name && v["args"][0]["id"] == id;
        });
    }
    // Waits for the script's media counters of one session to pass `packets`.
    bool MediaAt(const std::string& id, const char* kind, const char* counter, int packets)
    {
        // Strictly more than `packets`: 10 needs an eleventh packet. A message without this kind
        // or counter reads as 0 and does not match.
        return bool(peer.WaitFor([&](const Json::Value& v) {
            return v["type"] == "media" && v["id"] == id && v[kind][counter].asInt() > packets;
        }, kMediaMs, false));
    }
    void SetCsrc(const char* kind, const std::vector<uint32_t>& list)
    {
        Json::Value cmd;
        cmd["cmd"] = "csrc";
        cmd["kind"] = kind;
        // Makes the member an array before anything is appended, so an empty list is still sent as
        // [].
        cmd["list"] = Json::arrayValue;
        for (auto w : list)
            cmd["list"].append(Json::UInt(w));
        peer.Command(cmd);
    }

    clienttest::TrustTestCa trust; // before the peer: the portal is on TLS
    SocketIoPeer peer { clienttest::TlsPortalArgs({ "--media" }) };
    std::shared_ptr<ConferenceSocketSignalingChannel> signaling = std::make_shared<ConferenceSocketSignalingChannel>(
        ConferenceSocketSignalingChannel::Settings { 10, nullptr });
    std::shared_ptr<ConferenceClient> client = ConferenceClient::Create({}, signaling);
    // Members are destroyed from the bottom up, these two first. That is why the client is dropped
    // in TearDown and not left to its own destructor here.
    Recorder observer;
    StreamUpdates updates;
};

} // namespace

TEST_F(ClientMedia, APublicationThroughTheClientItsControlsStatisticsAndItsEnd)
{
    // The media layer logs each candidate as it hands it to the channel: the library's order.
    testsupport::LogLines layer;
    // Kept for the whole test: publishing this same object again is what ends the first
    // publication further down.
    auto stream = Placeholder();
    auto publication = Publish(stream);
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->Id(), "pub-1");
    ASSERT_TRUE(MediaAt("pub-1", "video", "packets", 10)) << "no RTP at werift";
    // Either state will do. The second wait is short because the first has already used up its own
    // time if "ice 2" did not come.
    EXPECT_TRUE(observer.log.WaitForLine("ice 2 pub-1") || observer.log.WaitForLine("ice 3 pub-1", 100));

    // The script got every candidate after its answer had gone out (they were
    // held until then), in the order the library made them.
    std::vector<std::string> made;
    std::vector<std::string> arrived;
    bool all_after_answer = true;
    // Reads both sides afresh on each poll, because both may still be growing. The results are
    // reset first, so after the wait they describe the last poll.
    auto read_script = [&] {
        made = layer.After("ICE candidate to the observer: ");
        arrived.clear();
        bool answered = false;
        all_after_answer = true;
        // Used as a walk over the messages in their order, not as a count: the predicate returns
        // false and does its work on the way. `answered` turns true at the answer, so a candidate
        // met before it clears all_after_answer.
        peer.Count([&](const Json::Value& v) {
            if (v["type"] == "answered" && v["id"] == "pub-1")
                answered = true;
            if (v["type"] == "candidate" && v["id"] == "pub-1") {
                const std::string text = v["candidate"].asString();
                // Drops a leading "a=" so that the candidate has the same form as in the layer's
                // log line.
                arrived.push_back(text.rfind("a=", 0) == 0 ? text.substr(2) : text);
                all_after_answer = all_after_answer && answered;
            }
            return false;
        });
        // Two empty lists are equal, so without the first condition the wait would end before any
        // candidate had been made.
        return !made.empty() && arrived == made;
    };
    EXPECT_TRUE(Eventually(read_script, 10000)) << ::testing::PrintToString(arrived) << " against "
                                                << ::testing::PrintToString(made);
    EXPECT_TRUE(all_after_answer);

    // Mute and unmute: "stream-control" with the session id.
    using Op = void (ConferencePublication::*)(TrackKind, std::function<void()>, Publication::FailureCallback);
    // The kinds work like bits: 1 is audio, 2 is video and 3 is both, sent as "av". Mute sends
    // "pause" and Unmute sends "play".
    const std::tuple<Op, int, const char*, const char*> rows[] = {
        { &ConferencePublication::Mute, 1, "audio", "pause" },
        { &ConferencePublication::Unmute, 2, "video", "play" },
        { &ConferencePublication::Mute, 3, "av", "pause" },
    };
    for (auto& [op, kind, data, operation] : rows) {
        std::promise<void> done;
        ((*publication).*op)(TrackKind(kind), [&] { done.set_value(); }, nullptr);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << data;
        // The rows differ in data and operation, so a round that read an earlier row's event again
        // would fail.
        auto sent = peer.WaitEvent("stream-control");
        ASSERT_TRUE(sent);
        EXPECT_EQ((*sent)["args"][0]["id"], "pub-1");
        EXPECT_EQ((*sent)["args"][0]["data"], data);
        EXPECT_EQ((*sent)["args"][0]["operation"], operation);
    }
    // The values just outside 1 to 3. The session id is valid, so the kind must be what is
    // refused.
    for (int kind : { 0, 4 }) {
        Failure f;
        client->Mute("pub-1", TrackKind(kind), nullptr, f.Callback());
        EXPECT_EQ(f.First(), std::string("3001 Invalid session id or track kind. ") + kQueue) << kind;
    }

    // Statistics and SSRCs.
    std::promise<std::shared_ptr<owt::base::ConnectionStats>> stats;
    publication->GetStats([&](std::shared_ptr<owt::base::ConnectionStats> s) { stats.set_value(s); }, nullptr);
    // Taking the future after the request is fine: the shared state exists from the start, and an
    // early answer is kept in it.
    auto f = stats.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto report = f.get();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->video_sender_reports.empty());
    Failure unknown;
    client->GetConnectionStats("nobody", nullptr, unknown.Callback());
    EXPECT_EQ(unknown.First(), std::string("3001 Stream is not published or subscribed. ") + kQueue);
    EXPECT_EQ(client->GetAudioSsrc("nobody", true), ConferenceClient::kNoSsrc);
    EXPECT_EQ(client->GetVideoSsrc("nobody", false), ConferenceClient::kNoSsrc);
    // Zero and kNoSsrc are ruled out separately, so neither an unset value nor the "not found"
    // answer can pass for an SSRC.
    EXPECT_NE(client->GetVideoSsrc("pub-1", true), 0u);
    EXPECT_NE(client->GetVideoSsrc("pub-1", true), ConferenceClient::kNoSsrc);

    // The same stream again: the first publication ends (one "unpublish"), a second handle comes.
    auto second = Publish(stream);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Id(), "pub-2");
    EXPECT_EQ(Events("unpublish", "pub-1"), 1u);

    // Two observers register the publication with the client once: one notice each.
    HandleRecorder a, b;
    // From here each notice for "pub-2" should appear once in both logs. Registering the
    // publication with the client a second time would show as doubled lines.
    second->AddObserver(a);
    second->AddObserver(b);
    // The room announces the stream first, with the client's own participant "p1" as owner, and
    // the updates follow. Inactive audio becomes "mute 1" and active video becomes "unmute 2".
    Emit("stream", R"({"status":"add","id":"pub-2","data":{"id":"pub-2","type":"forward","info":{"owner":"p1"},
        "media":{"audio":{"source":"mic","status":"active","format":{"codec":"opus"}}}}})");
    Emit("stream", R"({"status":"update","id":"pub-2","data":{"field":"audio.status","value":"inactive"}})");
    // The second notice marks the end of the first one's calls.
    Emit("stream", R"({"status":"update","id":"pub-2","data":{"field":"video.status","value":"active"}})");
    // The wait is on b alone. a was added first and is read without a wait, so the test also
    // counts on a having been told by the time b was.
    ASSERT_TRUE(b.log.WaitForLine("unmute 2"));
    EXPECT_EQ(a.log.Lines(), (std::vector<std::string> { "mute 1", "unmute 2" }));
    EXPECT_EQ(b.log.Lines(), (std::vector<std::string> { "mute 1", "unmute 2" }));

    // Stop twice: one "unpublish", one OnEnded each; then the handle's operations fail.
    second->Stop();
    second->Stop();
    // The logs are read straight after this, so OnEnded must have run by the time "unpublish" is
    // seen at the peer.
    ASSERT_TRUE(peer.WaitFor([](const Json::Value& v) { return v["name"] == "unpublish" && v["args"][0]["id"] == "pub-2"; }, kMediaMs, false));
    EXPECT_EQ(a.log.Lines(), (std::vector<std::string> { "mute 1", "unmute 2", "ended" }));
    EXPECT_EQ(b.log.Lines(), (std::vector<std::string> { "mute 1", "unmute 2", "ended" }));
    Failure ended;
    second->Mute(TrackKind::kAudio, nullptr, ended.Callback());
    EXPECT_EQ(ended.First(), std::string("3001 Session ended. ") + kQueue);
    // a and b were declared after the handle and are destroyed before it, so they are taken off
    // while both sides exist.
    second->RemoveObserver(a);
    second->RemoveObserver(b);
    EXPECT_EQ(Events("unpublish", "pub-2"), 1u);

    // After the client is gone every operation of a handle fails "Session ended.".
    auto third = Publish(stream);
    ASSERT_TRUE(third);
    // The handle `third` is still held here, and DropClient waits for a use count of 1. It
    // succeeds only if a handle does not keep the client alive.
    DropClient();
    for (int i = 0; i < 3; ++i) {
        Failure gone;
        if (i == 0)
            third->Mute(TrackKind::kVideo, nullptr, gone.Callback());
        else if (i == 1)
            third->Unmute(TrackKind::kVideo, nullptr, gone.Callback());
        else
            third->GetStats(nullptr, gone.Callback());
        // The failure is expected on the event queue thread even though the client is gone, so
        // reporting it must not depend on the client.
        EXPECT_EQ(gone.First(), std::string("3001 Session ended. ") + kQueue) << i;
    }
    third->Stop(); // nothing to do
}

// The open files of this process that are `path`.
int OpenCount(const std::string& path)
{
    // On Linux each entry of /proc/self/fd is a symbolic link to what the descriptor has open, so
    // counting links to `path` counts the descriptors still open on it.
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error code overload gives an empty path for a descriptor that has closed since it
        // was listed, instead of throwing. The comparison adds 0 or 1.
        n += std::filesystem::read_symlink(entry.path(), error).string() == path;
    }
    return n;
}

TEST_F(ClientMedia, DumpAndEventLogFilesAreThisUsersAloneAndClosedWhenTheLayerKeepsNeither)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/corvana-dumps-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string dump = std::string(dir) + "/audio.dump";
    const std::string log = std::string(dir) + "/events";
    owt::base::PublishOptions options;
    options.audio_dump = true;
    options.audio_dump_file = dump;
    options.audio_dump_max_size = 1 << 20;
    options.event_log = true;
    options.event_log_name = log;
    Result<ConferencePublication> r;
    client->Publish(Placeholder(), options, r.Success(), r.Failure());
    ASSERT_TRUE(r.Wait()) << "no publish outcome";
    EXPECT_EQ(r.failure, "");
    // The event log is looked for under the given name plus "_send". r still holds the
    // publication, so the files are examined while it is running, not after its end.
    for (const auto& path : { dump, log + "_send" }) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type bits. 0600 leaves read and write to the owner and nothing
        // to the group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(OpenCount(path), 0) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(log)); // the suffix is always there
    std::filesystem::remove_all(dir);
}

TEST_F(ClientMedia, RequestsTheClientRefuses)
{
    // A stream without tracks.
    auto empty = Placeholder();
    // GetVideoTracks returns its own vector, so removing tracks from the stream does not disturb
    // the loop.
    for (auto& t : empty->MediaStream()->GetVideoTracks())
        empty->MediaStream()->RemoveTrack(t.get());
    for (auto& t : empty->MediaStream()->GetAudioTracks())
        empty->MediaStream()->RemoveTrack(t.get());
    Result<ConferencePublication> none;
    client->Publish(empty, {}, none.Success(), none.Failure());
    ASSERT_TRUE(none.Wait(5000));
    EXPECT_EQ(none.failure, "3001 Publishing local stream with neither audio nor video.");
    EXPECT_EQ(none.thread, "ConferenceClientEventQueue");

    // A stream the room does not list, and one with both kinds disabled.
    auto unknown = std::make_shared<owt::base::RemoteStream>("gone", "p2", owt::base::StreamSubscribeCapabilities(),
                                                             owt::base::StreamPublishSettings());
    Result<ConferenceSubscription> invalid;
    client->Subscribe(unknown, invalid.Success(), invalid.Failure());
    ASSERT_TRUE(invalid.Wait(5000));
    EXPECT_EQ(invalid.failure, "3001 Subscribing an invalid stream. Please check whether this stream is removed.");
    SubscribeOptions nothing;
    // "cam" is a stream the room does list, so having both kinds disabled is the one reason left
    // for the refusal.
    nothing.audio.disabled = nothing.video.disabled = true;
    Result<ConferenceSubscription> disabled;
    client->Subscribe(client->AddedStream("cam"), nothing, disabled.Success(), disabled.Failure());
    ASSERT_TRUE(disabled.Wait(5000));
    EXPECT_EQ(disabled.failure, "3001 Subscribing with both audio and video disabled is not allowed.");
    // Covers both refusals above: they have to be decided in the client, before a request goes
    // out.
    EXPECT_EQ(peer.Count([](const Json::Value& v) { return v["name"] == "subscribe"; }), 0u);

    // Down: nothing is sent.
    auto idle = ConferenceClient::Create({});
    // A second client that never joined. The peer belongs to the fixture's client, and its count
    // of "publish" below also covers the stream without tracks at the top.
    Result<ConferencePublication> down;
    idle->Publish(Placeholder(), {}, down.Success(), down.Failure());
    ASSERT_TRUE(down.Wait(5000));
    EXPECT_EQ(down.failure, "3001 Conference server is not connected.");
    EXPECT_EQ(peer.Count([](const Json::Value& v) { return v["name"] == "publish"; }), 0u);
}

// The server's "error" before ICE fails the request; its "ready" before the media still subscribes once.
TEST_F(ClientMedia, TheServersErrorAndAnEarlyReadyReachTheRequests)
{
    // Sent before the request so that the script is already in this mode when the publish arrives.
    peer.Command(R"({"cmd":"ready","when":"fail"})");
    Result<ConferencePublication> failed;
    client->Publish(Placeholder(), {}, failed.Success(), failed.Failure());
    ASSERT_TRUE(failed.Wait());
    EXPECT_EQ(failed.failure, "3001 MCU internal error during connection establishment.");
    EXPECT_EQ(failed.thread, "ConferenceClientEventQueue");

    peer.Command(R"({"cmd":"ready","when":"answer"})");
    auto publication = Publish(Placeholder());
    ASSERT_TRUE(publication);
    // Result is used directly, not the fixture's Subscribe, because the thread of the call-back is
    // checked as well.
    Result<ConferenceSubscription> r;
    client->Subscribe(client->AddedStream("cam"), r.Success(), r.Failure());
    ASSERT_TRUE(r.Wait());
    ASSERT_TRUE(r.handle) << r.failure;
    EXPECT_EQ(r.thread, "ConferenceClientEventQueue");
    EXPECT_TRUE(MediaAt(r.handle->Id(), "video", "sent", 5));
}

// The mixed stream's subscription hears werift's CSRC lists; a forwarded one does not.
TEST_F(ClientMedia, SubscriptionsTheirNoticesAndCsrcListsAndTheirEnds)
{
    auto publication = Publish(Placeholder());
    ASSERT_TRUE(publication);
    // Audio: three pairs, key 1 twice (the first wins). Video: entries 5 (flag a) and 9 (flag b).
    SetCsrc("audio", { 3, 0x00050001, 0x00060002, 0x00070001 });
    // 171 is the first value of the notice. The next word holds two 12-bit entries: 0x805 is 0x800
    // with id 5, giving "5:1:0", and 0x409 is 0x400 with id 9, giving "9:0:1".
    SetCsrc("video", { 171, 0x805 | (0x409u << 12) });

    // A forwarded stream: media with the lists arrive, no CSRC notice.
    auto cam = Subscribe("cam");
    ASSERT_TRUE(cam);
    const std::string cam_id = cam->Id();
    EXPECT_EQ(cam_id.rfind("sub-", 0), 0u);
    // Waiting for this much media gives the lists time to arrive; without it, finding no notice
    // below would prove nothing.
    ASSERT_TRUE(MediaAt(cam_id, "audio", "sent", 50));
    ASSERT_TRUE(MediaAt(cam_id, "video", "sent", 20));
    EXPECT_TRUE(observer.log.WaitForLine("route " + cam_id, 30000));
    EXPECT_EQ(observer.log.Count("audio-status 1=5 2=6"), 0u);
    // The forwarded publication decodes here.
    FrameCounter frames;
    auto cam_stream = client->AddedStream("cam");
    cam_stream->AttachVideoRenderer(&frames);
    EXPECT_TRUE(Eventually([&] { return frames.frames > 5; }, kMediaMs));
    EXPECT_GT(frames.width, 0);
    // `frames` is a local that was attached by address, so it is detached before the block can
    // end.
    cam_stream->DetachVideoRenderer();

    // The mixed stream.
    auto mix = Subscribe("mix");
    ASSERT_TRUE(mix);
    const std::string mix_id = mix->Id();
    // In the audio list the first word, 3, is the number of pairs. Each pair has its key in the
    // low 16 bits and its value in the high ones: 0x00050001 is 1=5 and 0x00060002 is 2=6.
    // 0x00070001 repeats key 1 and is dropped, so 1 stays 5.
    ASSERT_TRUE(observer.log.WaitForLine("audio-status 1=5 2=6", kMediaMs)) << ::testing::PrintToString(observer.log.Lines());
    ASSERT_TRUE(observer.log.WaitForLine("csrc 171 5:1:0 9:0:1", kMediaMs)) << ::testing::PrintToString(observer.log.Lines());
    // Route changes of subscriptions only.
    EXPECT_EQ(observer.log.Count("route pub-1"), 0u);
    EXPECT_TRUE(observer.log.WaitForLine("ice 2 " + mix_id) || observer.log.WaitForLine("ice 3 " + mix_id, 100));

    // Mute of a subscription: "subscription-control", then OnMute before the caller's call-back.
    HandleRecorder h;
    mix->AddObserver(h);
    std::promise<void> muted;
    // The call-back writes to the same log as the observer, so the order of OnMute and the
    // call-back can be read from one list. The promise is set last, when both lines are in.
    mix->Mute(TrackKind::kVideo, [&] { h.log.Add("done"); muted.set_value(); }, nullptr);
    ASSERT_EQ(muted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(h.log.Lines(), (std::vector<std::string> { "mute 2", "done" }));
    auto control = peer.WaitEvent("subscription-control");
    ASSERT_TRUE(control);
    EXPECT_EQ((*control)["args"][0]["id"], mix_id);
    EXPECT_EQ((*control)["args"][0]["operation"], "pause");
    EXPECT_EQ((*control)["args"][0]["data"], "video");

    // The client's own controls of a subscription.
    const std::tuple<bool, TrackKind, const char*, const char*> controls[] = {
        { true, TrackKind::kAudio, "audio", "pause" },
        { false, TrackKind(3), "av", "play" },
    };
    // `done` is captured by reference and belongs to one round, so the round waits for it before
    // going on.
    for (auto& [mute, kind, data, operation] : controls) {
        std::promise<void> done;
        if (mute)
            client->Mute(mix_id, kind, [&] { done.set_value(); }, nullptr);
        else
            client->Unmute(mix_id, kind, [&] { done.set_value(); }, nullptr);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << data;
        auto sent = peer.WaitEvent("subscription-control");
        ASSERT_TRUE(sent);
        EXPECT_EQ((*sent)["args"][0]["data"], data);
        EXPECT_EQ((*sent)["args"][0]["operation"], operation);
    }

    // Stopped twice: one "unsubscribe", one OnEnded.
    mix->Stop();
    mix->Stop();
    ASSERT_TRUE(peer.WaitFor([&](const Json::Value& v) { return v["name"] == "unsubscribe" && v["args"][0]["id"] == mix_id; }, kMediaMs, false));
    // The two controls sent through the client left no line here, so in this test OnMute came just
    // from the handle's own Mute.
    EXPECT_EQ(h.log.Lines(), (std::vector<std::string> { "mute 2", "done", "ended" }));
    EXPECT_EQ(Events("unsubscribe", mix_id), 1u);

    // Subscribed again, the same list notifies again.
    auto again = Subscribe("mix");
    ASSERT_TRUE(again);
    // The old line is still in the log and WaitForLine would find it at once, so the lines are
    // counted instead.
    EXPECT_TRUE(Eventually([&] { return observer.log.Count("audio-status 1=5 2=6") >= 2; }, kMediaMs));

    // The server removes the forwarded stream: its subscription ends once.
    HandleRecorder c;
    cam->AddObserver(c);
    Emit("stream", R"({"status":"remove","id":"cam"})");
    ASSERT_TRUE(updates.log.WaitForLine("removed cam"));
    ASSERT_TRUE(c.log.WaitForLine("ended"));
    ASSERT_TRUE(peer.WaitFor([&](const Json::Value& v) { return v["name"] == "unsubscribe" && v["args"][0]["id"] == cam_id; }, kMediaMs, false));
    // The server has already ended this subscription, so this Stop must add neither a second
    // "ended" nor a second "unsubscribe".
    cam->Stop();
    EXPECT_EQ(c.log.Lines(), std::vector<std::string> { "ended" });
    EXPECT_EQ(Events("unsubscribe", cam_id), 1u);

    // Without the client a subscription's Mute fails 3004.
    DropClient();
    Failure gone;
    again->Mute(TrackKind::kAudio, nullptr, gone.Callback());
    // The two spaces belong here: the message is "Invalid " with a space at its end, and
    // Failure::Callback adds another before the "@".
    EXPECT_EQ(gone.First(), std::string("3004 Invalid  ") + kQueue);
}

// The room's stream events, each row one script message and what it changes.
TEST_F(ClientMedia, StreamEventsFromTheScript)
{
    auto publication = Publish(Placeholder());
    ASSERT_TRUE(publication);
    auto mixed = std::dynamic_pointer_cast<RemoteMixedStream>(client->AddedStream("mix"));
    ASSERT_TRUE(mixed);
    MixedRecorder layout;
    mixed->AddObserver(layout);
    // Made after the publish, so the rows below count log lines from this point on. They expect
    // exactly one line each.
    testsupport::LogLines logs;

    // A row with no `done` has no result of its own to wait for. What it must not cause is checked
    // in the complete logs after the loop.
    struct Row {
        const char* name;
        const char* event;
        const char* json;
        std::function<bool()> done;
    };
    // Fetched before the rows because the removal takes "cam" off the client's list. The pointer
    // keeps the record readable for the checks at the end.
    auto cam = client->AddedStream("cam");
    const Row rows[] = {
        { "layout regions, one without \"user\"", "stream",
          R"({"status":"update","id":"mix","data":{"field":"video.layout","value":[
              {"region":{"id":"r1","shape":"rectangle","area":{"left":"0","top":"0","width":"1/2","height":"1"}},
               "stream":"cam","fixed":true,"user":{"name":"Bo","uid":"u2","cid":"c2"}},
              {"region":{"id":"r2","shape":"rectangle","area":{"left":"1/2","top":"0","width":"1/2","height":"1"}},
               "stream":"pub-1"}]}})",
          [&] { return layout.log.Lines().size() >= 2; } },
        { "a layout for a forwarded stream", "stream",
          R"({"status":"update","id":"cam","data":{"field":"video.layout","value":[]}})", nullptr },
        { "audio inactive", "stream", R"({"status":"update","id":"cam","data":{"field":"audio.status","value":"inactive"}})",
          [&] { return updates.log.Lines().size() >= 1; } },
        { "audio inactive, unchanged", "stream",
          R"({"status":"update","id":"cam","data":{"field":"audio.status","value":"inactive"}})",
          [&] { return updates.log.Lines().size() >= 2; } },
        { "capabilities", "stream", R"({"status":"update","id":"cam","data":{"field":".","value":
              {"id":"cam","type":"forward","info":{"owner":"p2"},
               "media":{"video":{"source":"camera","format":{"codec":"vp8"},
                                 "parameters":{"resolution":{"width":320,"height":240}}}}}}})",
          [&] { return cam->Settings().video.resolution.width == 320; } },
        { "routed by peerId before id", "progress",
          R"({"peerId":"pub-1","id":"nobody","status":"soac","data":{"type":"offer","sdp":"v=0"}})",
          [&] { return logs.Count("Ignoring signaling message from server other than answer.") == 1; } },
        { "unknown status", "progress", R"({"id":"pub-1","status":"weird"})",
          [&] { return logs.Count("Ignore signaling status except soac/ready/error.") == 1; } },
        { "unknown sender", "progress", R"({"id":"nobody","status":"ready"})",
          [&] { return logs.Count("Received signaling message from unknown sender.") == 1; } },
        { "removal", "stream", R"({"status":"remove","id":"cam"})", [&] { return updates.log.Lines().size() >= 3; } },
        { "a stream error ends the channel's stream", "connection_failed", R"({"streamId":"pub-1"})",
          [&] { return Events("unpublish", "pub-1") == 1; } },
    };
    // The order matters: the rows share one room and the update counts add up to 1, 2 and 3. The
    // updates of "cam" have to come before its removal, and the publication ends last.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Emit(row.event, row.json);
        if (!row.done)
            continue;
        EXPECT_TRUE(Eventually(row.done));
    }
    // One change gives two notices, the active input and then the layout. The layout sent for
    // "cam" adds no line, because "cam" is not a mixed stream.
    EXPECT_EQ(layout.log.Lines(),
              (std::vector<std::string> { "active", "layout [r1 rectangle 0,0,1/2,1 cam fixed Bo/u2/c2] "
                                                    "[r2 rectangle 1/2,0,1/2,1 pub-1 free //]" }));
    // "mute cam 1 1" appears twice: a repeated "inactive" is passed on even though the status did
    // not change.
    EXPECT_EQ(updates.log.Lines(), (std::vector<std::string> { "mute cam 1 1", "mute cam 1 1", "removed cam" }));
    EXPECT_EQ(cam->Status().audio, owt::base::AudioOrVideoStatusInfo::kInactive);
    EXPECT_FALSE(client->AddedStream("cam"));
    // The room started with "cam" and "mix", so after the removal "mix" is the one left.
    EXPECT_EQ(client->RoomInformation()->RemoteStreams().size(), 1u);
    // Region r2 is the one sent without "fixed". That fits the single log line, and the region is
    // recorded as "free".
    EXPECT_EQ(logs.Count("Invalid fixed"), 1);
    // `layout` was declared after `mixed` and is destroyed first, so it has to be removed before
    // the test ends.
    mixed->RemoveObserver(layout);
}

// After a transport drop the "relogin" reply's ticket carries the room as the server sees it.
TEST_F(ClientMedia, TheRoomSnapshotOfAReLogin)
{
    // Kept from before the drop. The check of the participants further down reads this same
    // object, so the snapshot must update it in place.
    auto info = client->RoomInformation();
    ASSERT_TRUE(info);
    // s1 and s2 are complete forwarded streams and should be added. m2 is mixed with empty media
    // and s3 has no media at all; neither may appear in the client's list. "p2" is missing from
    // the participants and so should be gone.
    const std::string room = R"({"participantId":"p1","notBefore":0,"notAfter":600000,"room":{
      "participants":[{"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1"},
                      {"id":"p3","user":"dXNlcjM=","role":"guest","ptid":"t3","platform":"Web"}],
      "streams":[
        {"id":"s1","type":"forward","info":{"owner":"p3","type":"webrtc"},
         "media":{"audio":{"status":"active","source":"mic","format":{"codec":"opus","sampleRate":48000,"channelNum":2}},
                  "video":{"status":"active","source":"camera","format":{"codec":"vp8"},
                           "parameters":{"resolution":{"width":1280,"height":720},"framerate":24}}}},
        {"id":"s2","type":"forward","info":{"owner":"p3"},"shareInfo":{"user":{"name":"Cy","cid":"c3","uid":"u3"},"platform":"Web"},
         "media":{"video":{"status":"active","source":"screen-cast","format":{"codec":"vp8"}}}},
        {"id":"m2","type":"mixed","media":{}},
        {"id":"s3","type":"forward"}]}})";
    struct Case {
        const char* name;
        std::string ticket;
        std::string last; // the line that ends the observers' part
    };
    // The order matters: the channel gives up after the bad ticket, so that case comes last. s2
    // has the source "screen-cast", which makes the flag true in the first case; the second ticket
    // has no room, and the flag is false again.
    const Case cases[] = {
        { "room", Ticket(room), "server-connected isHaveScreenCast=true" },
        { "no room", kFirstTicket, "server-connected isHaveScreenCast=false" },
        { "bad ticket", "@@not-base64@@", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks where this case starts in a log that keeps growing, so that lines of earlier cases
        // are not taken for its own.
        const size_t before = observer.log.Lines().size();
        Json::Value cmd;
        cmd["cmd"] = "ticket";
        cmd["value"] = c.ticket;
        peer.Command(cmd);
        // Counted before the drop. The cases share one peer, so a new "relogin" is seen as a
        // higher total and not as a fixed number.
        const size_t relogins = peer.Count([](const Json::Value& v) { return v["name"] == "relogin"; });
        peer.Command(R"({"cmd":"drop"})");
        ASSERT_TRUE(Eventually([&] {
            return peer.Count([](const Json::Value& v) { return v["name"] == "relogin"; }, 0, 0) > relogins;
        }, 30000));
        if (c.last.empty()) {
            // The channel gives up on the ticket; nothing reaches the observers but the reconnecting notice.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            auto lines = observer.log.Lines();
            // That nothing arrives cannot be waited for, so after the pause every line added since
            // the start of the case is checked against the two allowed ones.
            for (size_t i = before; i < lines.size(); ++i)
                EXPECT_TRUE(lines[i] == "reconnecting" || lines[i] == "disconnected") << lines[i];
            continue;
        }
        // The two expected lines differ in their flag, so the line left by the first case cannot
        // end the wait of the second.
        ASSERT_TRUE(observer.log.WaitForLine(c.last, 30000)) << ::testing::PrintToString(observer.log.Lines());
        if (std::string(c.name) == "room") {
            // These are waited for separately, as they need not be in the log yet when the
            // connection notice is. The queue name in the line checks the thread as well.
            for (const char* line : { "joined p3 ", "stream s1 ", "stream s2 " })
                EXPECT_TRUE(observer.log.WaitForLine(line + std::string(kQueue))) << line;
        }
        auto lines = observer.log.Lines();
        // A copy of the lines this case added, taken after the waits so that it includes them.
        std::vector<std::string> tail(lines.begin() + long(before), lines.end());
        if (std::string(c.name) == "room") {
            // The new stream records hold the integer values of the snapshot.
            auto s1 = client->AddedStream("s1");
            ASSERT_TRUE(s1);
            EXPECT_EQ(s1->Settings().video.resolution, (owt::base::Resolution { 1280, 720 }));
            EXPECT_EQ(s1->Settings().video.frame_rate, 24.0);
            EXPECT_EQ(s1->Settings().audio.codec.clock_rate, 48000u);
            EXPECT_EQ(client->AddedStreamKind("s2"), 2);
            EXPECT_FALSE(client->AddedStream("m2"));
            EXPECT_FALSE(client->AddedStream("s3"));
            // "p2" has left and "p3" has come, as in the snapshot. The client's own "p1" stays and
            // is not announced again by a line checked here.
            EXPECT_EQ(info->ParticipantIds(), (std::vector<std::string> { "p1", "p3" }));
            EXPECT_NE(std::find(tail.begin(), tail.end(), std::string("joined p3 ") + kQueue), tail.end());
            EXPECT_NE(std::find(tail.begin(), tail.end(), std::string("stream s1 ") + kQueue), tail.end());
            EXPECT_NE(std::find(tail.begin(), tail.end(), std::string("stream s2 ") + kQueue), tail.end());
        } else {
            // Only the connection notice.
            std::vector<std::string> expected;
            // "reconnecting" belongs to the drop and is left out. One line must remain: a ticket
            // without a room may not report joins, new streams or removals.
            for (auto& l : tail)
                if (l != "reconnecting")
                    expected.push_back(l);
            EXPECT_EQ(expected, std::vector<std::string> { c.last });
        }
    }
}

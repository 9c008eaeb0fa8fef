// Glass to glass: a window on a 1280 x 720 Xvfb flips between red and blue;
// the screen capturer (30 frames/s) feeds our peer connection (VP8) to the
// werift peer on 127.0.0.1, which echoes the RTP back on the same connection;
// the echo is decoded and drawn by the window renderer into a headless window,
// whose centre pixel tells the colour. Baseline: the capturer straight into
// the renderer, no network. Milliseconds from each flip to the first picture
// of the new colour; p50 and p95 over the flips.

#include "colour_window.h"

#include "owt/sdk/base/desktopcapturer.h"
#include "owt/sdk/base/win/videorendererd3d9.h"
#include "platform/rtc/peer_connection.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/xvfb.h"
#include "tests/unit/platform/rtc/peer/werift_peer.h"
#include "tests/unit/platform/ui/test_window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using webrtc::PeerConnectionInterface;
using namespace std::chrono_literals;

// The display takes the full size and the renderer's window half of it each way, so the detector
// reads its pixel at a quarter of these numbers.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFlips = 100;
// Long enough for about 12 captured frames at 30 frames/s. Because the two colours alternate, a
// picture is matched to its own flip only while the delay stays below this interval.
constexpr auto kFlipEvery = 400ms;
// CORVANA_JITTER_MS sets another latency for comparison.
int JitterLatencyMs()
{
    const char* text = std::getenv("CORVANA_JITTER_MS");
    // Without the variable the latency is 50 ms. Text that does not start with a number comes out
    // of atoi as 0.
    return text ? std::atoi(text) : 50;
}
// Red, then blue, as 0xRRGGBB. The index is the colour number that Flip passes on and that OnFrame
// works out from the pixel, so the order here must match the test there.
constexpr uint32_t kColours[2] = { 0xff0000, 0x0000ff };

// Draws every frame and watches the colour at the window's centre.
class Detector : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit Detector(ui::HWND window) : m_window(window), m_renderer(window) {}
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        // The frame is drawn before the pixel is read, so the measured time includes the
        // renderer's own work.
        m_renderer.OnFrame(frame);
        // The window is 640 x 360, which puts its centre at 320, 180.
        uint32_t p = ui::ReadSurfacePixel(m_window, kWidth / 4, kHeight / 4);
        int r = (p >> 16) & 0xff, b = p & 0xff;
        // Gives 0 for red, 1 for blue and -1 for anything else. The wide limits leave room for the
        // shift lossy coding causes: red 200 with blue 40 still counts as red, while an even mix
        // of 128 and 128 gives -1 and is passed over.
        int seen = r > 160 && b < 96 ? 0 : (b > 160 && r < 96 ? 1 : -1);
        std::lock_guard lock(m_mutex);
        // Takes only the first matching frame after a flip. The pending flag also keeps frames
        // before the first flip out, when m_wanted is -1 and an unclear pixel would otherwise
        // match it.
        if (seen == m_wanted && m_pending) {
            m_latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - m_flippedAt).count());
            m_pending = false;
        }
    }
    // Arms the detector for one sample. A flip whose colour has not been seen by the next call is
    // overwritten and leaves no latency, which shows as a lower count in Result::seen.
    void Flipped(int colour, Clock::time_point at)
    {
        std::lock_guard lock(m_mutex);
        m_wanted = colour;
        m_flippedAt = at;
        m_pending = true;
    }
    std::vector<double> Latencies()
    {
        std::lock_guard lock(m_mutex);
        return m_latencies;
    }

private:
    ui::HWND m_window;
    owt::base::VideoRendererD3D9 m_renderer;
    // Guards the fields below. Flip sleeps on the benchmark's thread while frames arrive on
    // another, so both sides touch them.
    std::mutex m_mutex;
    int m_wanted { -1 };
    bool m_pending { false };
    Clock::time_point m_flippedAt;
    std::vector<double> m_latencies;
};

// Percentiles in milliseconds and the number of flips whose colour was seen, at most kFlips. All
// stay zero when nothing was seen.
struct Result {
    double p50 { 0 };
    double p95 { 0 };
    size_t seen { 0 };
};

Result Flip(ColourWindow& colours, Detector& detector)
{
    // Settle on the first colour.
    colours.SetColour(kColours[0]);
    // Frames in this second record nothing, since Flipped has not been called on the detector yet.
    std::this_thread::sleep_for(1s);
    // Starts at 1 because colour 0 is already showing: the first flip goes to blue, and each later
    // one changes the colour again.
    for (int i = 1; i <= kFlips; ++i) {
        colours.SetColour(kColours[i % 2]);
        // The clock is read after SetColour returns, so the time that call takes is not part of
        // the latency.
        detector.Flipped(i % 2, Clock::now());
        std::this_thread::sleep_for(kFlipEvery);
    }
    std::vector<double> l = detector.Latencies();
    Result r;
    r.seen = l.size();
    if (l.empty())
        return r;
    std::sort(l.begin(), l.end());
    // With all 100 samples sorted this is index 50, and the p95 below is index 95. A single sample
    // gives index 0 for both.
    r.p50 = l[l.size() / 2];
    r.p95 = l[std::min(l.size() - 1, l.size() * 95 / 100)];
    return r;
}

// Collects what the connection reports on its own threads for GlassToGlass to poll. The mutex
// covers the gathering state and the candidates; connected is atomic and, once set, is not cleared
// by a later state.
class Observer : public webrtc::PeerConnectionObserver {
public:
    void OnSignalingChange(PeerConnectionInterface::SignalingState) override {}
    void OnIceConnectionChange(PeerConnectionInterface::IceConnectionState state) override
    {
        if (state == PeerConnectionInterface::kIceConnectionConnected
            || state == PeerConnectionInterface::kIceConnectionCompleted)
            connected = true;
    }
    void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState state) override
    {
        std::lock_guard lock(mutex);
        complete = state == PeerConnectionInterface::kIceGatheringComplete;
    }
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override
    {
        std::string line;
        candidate->ToString(&line);
        std::lock_guard lock(mutex);
        candidates.emplace_back(candidate->sdp_mline_index(), line);
    }
    std::mutex mutex;
    bool complete { false };
    std::atomic<bool> connected { false };
    std::vector<std::pair<int, std::string>> candidates;
};

class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    // The observer takes ownership of the description. It is stored before done is set, so a
    // waiter that sees done also finds the result.
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override
    {
        std::lock_guard lock(mutex);
        result.reset(desc);
        done = true;
    }
    // Leaves result null, which is how the caller tells failure from success once done is set.
    void OnFailure(const std::string&) override { done = true; }
    std::mutex mutex;
    std::unique_ptr<webrtc::SessionDescriptionInterface> result;
    std::atomic<bool> done { false };
};

class SetObserver : public webrtc::SetSessionDescriptionObserver {
public:
    void OnSuccess() override { done = true; }
    // The assignment runs from right to left, so failed is set before done and a waiter that wakes
    // on done reads the right outcome.
    void OnFailure(const std::string&) override { done = failed = true; }
    std::atomic<bool> done { false };
    std::atomic<bool> failed { false };
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = 15s)
{
    // The predicate is tested before the deadline on each round, so a condition that turns true
    // during the last 5 ms sleep still counts as met.
    auto end = Clock::now() + deadline;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs Flip twice against the same pair of windows, first with the capturer feeding the detector
// and then with the echoed track feeding it. Both runs share the capture interval and the drawing,
// so the difference between them is the cost of coding, transport and the jitter buffer.
void GlassToGlass(benchmark::State& state)
{
    testsupport::XvfbDisplay x({ kWidth, kHeight, false });
    if (!x.Ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // The last argument overwrites a DISPLAY already set, so code in this process that reads it
    // from here on finds the Xvfb server.
    setenv("DISPLAY", x.Name().c_str(), 1);
    auto colours = ColourWindow::Open(x.Name(), kWidth, kHeight);
    uitest::Recorder rec;
    ui::HWND window = uitest::MakeWindow(&rec, 0, ui::WS_VISIBLE, 0, 0, kWidth / 2, kHeight / 2);
    if (!colours || !window) {
        state.SkipWithError("no windows");
        return;
    }
    for (auto _ : state) {
        // Baseline: capture straight into the renderer.
        Result local;
        {
            // Declared before the capturer so that it is destroyed after it. The inner scope also
            // ends this detector before the second run starts with an empty list of latencies.
            Detector detector(window);
            auto capturer = std::make_unique<owt::base::BasicScreenCapturer>(webrtc::DesktopCaptureOptions {}, 1920, 1080);
            // At 30 frames/s a flip can wait up to 33 ms for the next capture, a delay present in
            // the baseline as well.
            capturer->SetFrameRate(30);
            capturer->AddOrUpdateSink(&detector, {});
            capturer->Start({});
            local = Flip(*colours, detector);
            capturer->Stop();
            capturer->RemoveSink(&detector);
        }

        // The whole road through the peer connection and werift's echo.
        webrtc::SetLocalAddresses({ "127.0.0.1" });
        webrtc::SetJitterLatencyMs(JitterLatencyMs());
        rtc::Thread network, worker, signaling;
        for (auto* t : { &network, &worker, &signaling })
            t->Start();
        auto factory = webrtc::CreatePeerConnectionFactory(&network, &worker, &signaling);
        Observer observer;
        PeerConnectionInterface::RTCConfiguration config;
        config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        config.enable_dtls_srtp = true;
        auto pc = factory->CreatePeerConnection(config, &observer);
        auto capturer = std::make_unique<owt::base::BasicScreenCapturer>(webrtc::DesktopCaptureOptions {}, 1920, 1080);
        capturer->SetFrameRate(30);
        // Ownership of the capturer moves into the track source, and the local pointer is empty
        // from here on.
        auto source = rtc::make_ref_counted<webrtc::VideoCapturerTrackSource>(std::move(capturer));
        auto track = factory->CreateVideoTrack("screen", source.get());
        pc->AddTrack(track, { "screen-stream" });

        testpeer::WeriftPeer peer;
        Result remote;
        bool ok = peer.WaitFor("ready").has_value();
        auto create = rtc::make_ref_counted<CreateObserver>();
        PeerConnectionInterface::RTCOfferAnswerOptions options;
        options.offer_to_receive_video = 1;
        pc->CreateOffer(create.get(), options);
        // A peer that never became ready short-circuits the wait, so the run does not spend
        // another 15 s on it.
        ok = ok && WaitFor([&] { return create->done.load(); }) && create->result;
        std::string offer;
        if (ok) {
            // The text must be taken before the next step releases the description to
            // SetLocalDescription.
            create->result->ToString(&offer);
            auto set = rtc::make_ref_counted<SetObserver>();
            pc->SetLocalDescription(set.get(), create->result.release());
            // Setting the local description starts ICE gathering. Waiting until it completes lets
            // one message carry the offer with all its candidates, with no later exchange of
            // single ones.
            ok = WaitFor([&] { return set->done.load(); }) && !set->failed
                && WaitFor([&] {
                       std::lock_guard lock(observer.mutex);
                       return observer.complete;
                   });
        }
        if (ok) {
            std::lock_guard lock(observer.mutex);
            peer.Send({ { "offer", testpeer::WithCandidates(offer, observer.candidates) } });
        }
        auto answer = ok ? peer.WaitFor("answer") : std::nullopt;
        if (answer) {
            webrtc::SdpParseError error;
            auto desc = webrtc::CreateSessionDescription("answer", (*answer)["answer"].get<std::string>(), &error);
            auto set = rtc::make_ref_counted<SetObserver>();
            pc->SetRemoteDescription(set.get(), desc.release());
            ok = WaitFor([&] { return set->done.load(); }) && !set->failed
                && WaitFor([&] { return observer.connected.load(); });
        } else {
            ok = false;
        }
        webrtc::VideoTrackInterface* echo = nullptr;
        // Without a connection the loop walks an empty list and echo stays null, which is the mark
        // of failure from here on.
        for (auto& r : ok ? pc->GetReceivers() : std::vector<rtc::scoped_refptr<webrtc::RtpReceiverInterface>> {})
            if (r->media_type() == cricket::MEDIA_TYPE_VIDEO)
                echo = static_cast<webrtc::VideoTrackInterface*>(r->track().get());
        if (echo) {
            Detector detector(window);
            echo->AddOrUpdateSink(&detector, {});
            std::this_thread::sleep_for(2s); // the first key frame and the jitter buffer fill
            remote = Flip(*colours, detector);
            echo->RemoveSink(&detector);
        }
        // The sink is already removed. The connection is closed and dropped while its threads
        // still run, and only then are they stopped.
        pc->Close();
        pc = nullptr;
        signaling.Stop();
        worker.Stop();
        network.Stop();
        // Checked after the teardown, so a failed connection is closed in the same way. The break
        // still reaches the clean-up below the loop.
        if (!echo) {
            state.SkipWithError("the echo connection did not come up");
            break;
        }
        state.counters["local_p50_ms"] = local.p50;
        state.counters["local_p95_ms"] = local.p95;
        state.counters["local_seen"] = static_cast<double>(local.seen);
        state.counters["p50_ms"] = remote.p50;
        state.counters["p95_ms"] = remote.p95;
        state.counters["seen"] = static_cast<double>(remote.seen);
        state.counters["jitter_latency_ms"] = JitterLatencyMs();
        // A baseline that saw no colour has a p95 of 0, and the ratio is then reported as 0
        // instead of dividing by it. A local 40 ms and a remote 100 ms give 2.5.
        state.counters["p95_ratio_to_local"] = local.p95 > 0 ? remote.p95 / local.p95 : 0;
    }
    owt::base::ResetCapturers();
    ui::DestroyWindow(window);
}

// One iteration already sleeps about 84 s: 1 + 40 s for the baseline and 2 + 1 + 40 s for the
// echo. The results are in the counters, not in the iteration time.
BENCHMARK(GlassToGlass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

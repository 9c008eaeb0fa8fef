// What coding a sent stream costs on one core: our VP8, VP9 and H.264
// encoders on 1280 x 720 scrolling colour bars at 1.5 Mbit/s, each beside
// GStreamer's element on the same library with the same settings as the
// baseline. Items are frames; "realtime" is seconds of video coded per second
// of wall time (a 30 frames/s stream needs at least 1), "rate" the bits made
// over the target. The "/1" rows add a grain that changes every frame: on
// bare bars OpenH264 (ours and GStreamer's alike) stays far below the target.

#include "platform/rtc/video_codec.h"

#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720, kFps = 30;
constexpr int kTargetBps = 1'500'000;

// One period of bars twice over with a fine texture; frame n is a window 4n pixels in.
class Bars {
public:
    Bars()
    {
        static constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
            {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
        const int barWidth = kW / 8;
        m_period = barWidth * 8;
        m_y.resize(size_t(m_period * 2 + kW));
        m_u.resize(m_y.size());
        m_v.resize(m_y.size());
        for (size_t x = 0; x < m_y.size(); ++x) {
            const auto& bar = kBars[(x / size_t(barWidth)) % 8];
            m_y[x] = uint8_t(bar[0] + (x & 7));
            m_u[x] = bar[1];
            m_v[x] = bar[2];
        }
    }
    // I420 planes into `y`, `u`, `v` with tight strides.
    void Fill(int n, bool grain, uint8_t* y, uint8_t* u, uint8_t* v) const
    {
        const int offset = (n * 4) % m_period;
        for (int r = 0; r < kH; ++r)
            std::memcpy(y + r * kW, m_y.data() + offset + (r & 7), kW);
        if (grain) {
            uint32_t state = uint32_t(n) * 2654435761u + 1;
            for (int i = 0; i < kW * kH; ++i) {
                state = state * 1664525u + 1013904223u;
                y[i] = uint8_t(y[i] ^ (state >> 29));
            }
        }
        for (int r = 0; r < kH / 2; ++r)
            for (int x = 0; x < kW / 2; ++x) {
                u[r * kW / 2 + x] = m_u[size_t(offset + 2 * x)];
                v[r * kW / 2 + x] = m_v[size_t(offset + 2 * x)];
            }
    }

private:
    int m_period { 0 };
    std::vector<uint8_t> m_y, m_u, m_v;
};

const Bars& TheBars()
{
    static const Bars bars;
    return bars;
}

struct Counter : webrtc::EncodedImageCallback {
    Result OnEncodedImage(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
        const webrtc::RTPFragmentationHeader*) override
    {
        bytes += int64_t(image.data.size());
        return {};
    }
    int64_t bytes { 0 };
};

void Report(benchmark::State& state, int64_t frames, int64_t bytes)
{
    state.SetItemsProcessed(frames);
    state.counters["realtime"] = benchmark::Counter(double(frames) / kFps, benchmark::Counter::kIsRate);
    state.counters["rate"] = double(bytes) * 8 / (double(frames) / kFps) / kTargetBps;
}

void Encode(benchmark::State& state, const char* name, int cores)
{
    auto encoder = webrtc::CreateBuiltinVideoEncoder({name, {}});
    webrtc::VideoCodec settings;
    settings.width = kW;
    settings.height = kH;
    settings.startBitrate = kTargetBps / 1000;
    settings.maxBitrate = settings.startBitrate;
    settings.maxFramerate = kFps;
    Counter counter;
    if (!encoder || encoder->InitEncode(settings, cores, 1200) != webrtc::WEBRTC_VIDEO_CODEC_OK) {
        state.SkipWithError("the encoder does not open");
        return;
    }
    encoder->RegisterEncodeCompleteCallback(&counter);
    int n = 0;
    for (auto _ : state) {
        auto buffer = webrtc::I420Buffer::Create(kW, kH);
        TheBars().Fill(n, state.range(0) != 0, buffer->MutableDataY(), buffer->MutableDataU(), buffer->MutableDataV());
        webrtc::VideoFrame frame(buffer, uint32_t(n * 3000), 0, webrtc::kVideoRotation_0);
        frame.set_timestamp_us(int64_t(n) * 1'000'000 / kFps);
        encoder->Encode(frame, nullptr);
        ++n;
    }
    Report(state, n, counter.bytes);
}
void BM_OurEncoder(benchmark::State& state, const char* name) { Encode(state, name, 1); }
// As a call codes: with the cores the peer connection layer gives (all of them).
void BM_OurEncoderInACall(benchmark::State& state, const char* name)
{
    Encode(state, name, int(std::max(1u, std::thread::hardware_concurrency())));
}
BENCHMARK_CAPTURE(BM_OurEncoderInACall, VP8, "VP8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_CAPTURE(BM_OurEncoderInACall, VP9, "VP9")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_CAPTURE(BM_OurEncoder, VP8, "VP8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_CAPTURE(BM_OurEncoder, VP9, "VP9")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_CAPTURE(BM_OurEncoder, H264, "H264")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The baseline: appsrc ! <element> ! appsink, one frame pushed and its output pulled per iteration.
void BM_GstEncoder(benchmark::State& state, const char* description)
{
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    std::string text = std::string("appsrc name=src is-live=false format=time block=true max-buffers=2 ! ") + description
        + " ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    if (!pipeline) {
        state.SkipWithError(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, kW,
        "height", G_TYPE_INT, kH, "framerate", GST_TYPE_FRACTION, kFps, 1, nullptr);
    g_object_set(src, "caps", caps, nullptr);
    gst_caps_unref(caps);
    std::atomic<int64_t> bytes { 0 };
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        if (GstSample* sample = gst_app_sink_pull_sample(appsink)) {
            *static_cast<std::atomic<int64_t>*>(data) += int64_t(gst_buffer_get_size(gst_sample_get_buffer(sample)));
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &bytes, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const size_t size = size_t(kW) * kH * 3 / 2;
    int n = 0;
    for (auto _ : state) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        TheBars().Fill(n, state.range(0) != 0, map.data, map.data + kW * kH, map.data + kW * kH * 5 / 4);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(uint64_t(n), GST_SECOND, kFps);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / kFps;
        // Blocks while two frames wait, so the loop runs at the encoder's pace.
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        ++n;
    }
    // The frames still queued are coded before the count is read.
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    Report(state, n, bytes);
}
BENCHMARK_CAPTURE(BM_GstEncoder, VP8, "vp8enc deadline=1 cpu-used=8 threads=1 end-usage=cbr target-bitrate=1500000 "
                                      "lag-in-frames=0 dropframe-threshold=30 undershoot=100 overshoot=15 "
                                      "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
BENCHMARK_CAPTURE(BM_GstEncoder, VP9, "vp9enc deadline=1 cpu-used=7 threads=1 end-usage=cbr target-bitrate=1500000 "
                                      "lag-in-frames=0 dropframe-threshold=30 undershoot=100 overshoot=15 "
                                      "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
// The call's baselines: the same elements with four threads (VP9 with four
// tile columns and row threads; VP8's threads spin and lose on a busy machine).
BENCHMARK_CAPTURE(BM_GstEncoder, VP8InACall, "vp8enc deadline=1 cpu-used=8 threads=4 end-usage=cbr target-bitrate=1500000 "
                                      "lag-in-frames=0 dropframe-threshold=30 undershoot=100 overshoot=15 "
                                      "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
BENCHMARK_CAPTURE(BM_GstEncoder, VP9InACall, "vp9enc deadline=1 cpu-used=7 threads=4 tile-columns=2 row-mt=true "
                                      "end-usage=cbr target-bitrate=1500000 "
                                      "lag-in-frames=0 dropframe-threshold=30 undershoot=100 overshoot=15 "
                                      "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
BENCHMARK_CAPTURE(BM_GstEncoder, H264, "openh264enc usage-type=camera rate-control=bitrate bitrate=1500000 "
                                       "enable-frame-skip=true multi-thread=1 complexity=low gop-size=2147483647")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

} // namespace

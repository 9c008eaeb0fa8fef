// What a captured or rendered frame costs: conversions between ARGB and I420
// at 1080p and the two scalings of capture and preview, each beside a plain
// copy of the same frame as the baseline. Items are frames.

#include "platform/rtc/video_convert.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Each benchmark builds its buffers before the timed loop, does one copy, conversion or scaling
// per iteration and counts iterations as items, so the rate reads as frames per second. The
// benchmarks that read an I420 frame get it from an untimed conversion of the ARGB gradient. They
// share only the frame size and the pattern generator, so each can run alone or in any order.
constexpr int kW = 1920, kH = 1080;

// The pattern is repeatable and shifts by one every 4096 bytes: index 0 holds 0, while index 4096
// gives 28672 + 1, which is 1 once cut to eight bits.
std::vector<uint8_t> Gradient(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return bytes;
}

void BM_MemcpyArgb1080p(benchmark::State& state)
{
    auto src = Gradient(size_t(kW) * kH * 4);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Nothing reads the copy, so these two calls keep the compiler from dropping it as dead
        // work.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyArgb1080p);

void BM_MemcpyI4201080p(benchmark::State& state)
{
    // I420 takes 12 bits per pixel, so this baseline moves 3110400 bytes against 8294400 for ARGB.
    auto src = Gradient(webrtc::CalcBufferSize(webrtc::VideoType::kI420, kW, kH));
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyI4201080p);

void BM_ArgbToI420_1080p(benchmark::State& state)
{
    auto argb = Gradient(size_t(kW) * kH * 4);
    auto i420 = webrtc::I420Buffer::Create(kW, kH);
    for (auto _ : state) {
        webrtc::ConvertToI420(webrtc::VideoType::kARGB, argb.data(), 0, 0, kW, kH, argb.size(),
            webrtc::kVideoRotation_0, i420.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArgbToI420_1080p);

void BM_I420ToArgb_1080p(benchmark::State& state)
{
    auto argb = Gradient(size_t(kW) * kH * 4);
    auto i420 = webrtc::I420Buffer::Create(kW, kH);
    webrtc::ConvertToI420(webrtc::VideoType::kARGB, argb.data(), 0, 0, kW, kH, argb.size(), webrtc::kVideoRotation_0,
        i420.get());
    webrtc::VideoFrame frame(i420, webrtc::kVideoRotation_0, 0);
    for (auto _ : state) {
        // The output overwrites the gradient, which is no longer needed once the I420 frame
        // exists.
        webrtc::ConvertFromI420(frame, webrtc::VideoType::kARGB, 0, argb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToArgb_1080p);

void BM_ScaleArgb4kTo1080p(benchmark::State& state)
{
    auto src = Gradient(size_t(3840) * 2160 * 4);
    std::vector<uint8_t> dst(size_t(kW) * kH * 4);
    for (auto _ : state) {
        // Strides are in bytes, four per pixel: 15360 for the source row and 7680 for the target
        // row.
        webrtc::ScaleARGB(src.data(), 3840 * 4, 3840, 2160, dst.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleArgb4kTo1080p);

void BM_ScaleI420_1080pTo720p(benchmark::State& state)
{
    auto argb = Gradient(size_t(kW) * kH * 4);
    auto src = webrtc::I420Buffer::Create(kW, kH);
    webrtc::ConvertToI420(webrtc::VideoType::kARGB, argb.data(), 0, 0, kW, kH, argb.size(), webrtc::kVideoRotation_0,
        src.get());
    // 1920 / 1280 and 1080 / 720 are both 1.5, so the aspect ratio is kept.
    auto dst = webrtc::I420Buffer::Create(1280, 720);
    for (auto _ : state) {
        dst->ScaleFrom(*src);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleI420_1080pTo720p);

} // namespace

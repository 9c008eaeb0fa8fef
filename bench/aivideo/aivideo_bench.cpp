// What the AI-video helper spends per frame: a 1080p I420 frame through the
// frame block each way, beside a memcpy of the frame; and blur, replacement
// and face beauty on a 1280 x 720 frame with the stand-in kits on one core,
// conversions included.
#include "aivideo/dazaruroza.h"
#include "aivideo/portrait.h"
#include "platform/facekit/kit.h"
#include "uilib/base/process.h"
#include "uilib/base/text.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t k1080 = 1920 * 1080 * 3 / 2;

std::wstring Name(const char* tag)
{
    std::string s = std::string("corvana-bench-") + tag + "-" + std::to_string(getpid());
    return std::wstring(s.begin(), s.end());
}

void BM_MemcpyFrame1080(benchmark::State& state)
{
    std::vector<uint8_t> from(k1080, 3), to(k1080);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), k1080);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * k1080);
}
BENCHMARK(BM_MemcpyFrame1080);

void BM_WriteWithHeader1080(benchmark::State& state)
{
    CxShareMemory block;
    block.Open(Name("write"), 10368036, true);
    StMemHeader header = MakeResetMemHeader();
    header.width = 1920;
    header.height = 1080;
    std::vector<uint8_t> frame(k1080, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(block.WriteWithHeader(header, frame.data(), k1080));
    state.SetBytesProcessed(int64_t(state.iterations()) * k1080);
}
BENCHMARK(BM_WriteWithHeader1080);

void BM_ReadWithHeader1080(benchmark::State& state)
{
    const std::wstring name = Name("read");
    CxShareMemory main, helper;
    main.Open(name, 10368036, true);
    helper.Open(name, 0, false);
    StMemHeader header = MakeResetMemHeader();
    std::vector<uint8_t> frame(k1080, 5), back(10368000);
    main.WriteWithHeader(header, frame.data(), k1080);
    for (auto _ : state)
        benchmark::DoNotOptimize(helper.ReadWithHeader(header, back.data(), uint32_t(back.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * k1080);
}
BENCHMARK(BM_ReadWithHeader1080);

struct Effects {
    Effects()
    {
        cv::setNumThreads(1);
        facekit::InstallKit(facekit::MakeStandInKit());
        program = fs::temp_directory_path() / ("aivideo-bench-" + std::to_string(getpid()));
        fs::create_directories(program / "models");
        fs::create_directories(program / "bkmodels");
        picture = (program / "bk.png").string();
        cv::Mat bk(720, 1280, CV_8UC3);
        cv::randu(bk, 0, 255);
        cv::imwrite(picture, bk);
        frame.resize(1280 * 720 * 3 / 2);
        cv::Mat y(720 * 3 / 2, 1280, CV_8UC1, frame.data());
        cv::randu(y, 0, 255);
    }
    ~Effects() { fs::remove_all(program); }
    StMemHeader Header(int32_t mode)
    {
        StMemHeader header = MakeResetMemHeader();
        header.width = 1280;
        header.height = 720;
        header.bg.mode = mode;
        header.bg.blurLevel = 8;
        std::snprintf(header.bg.path, sizeof header.bg.path, "%s", picture.c_str());
        return header;
    }
    fs::path program;
    std::string picture;
    std::vector<uint8_t> frame;
};

void Background(benchmark::State& state, int32_t mode)
{
    Effects fx;
    CxPortrait portrait;
    portrait.Init(fx.program.string());
    StMemHeader header = fx.Header(mode);
    for (auto _ : state)
        portrait.Process(header, fx.frame.data(), uint32_t(fx.frame.size()));
    portrait.Release();
}
void BM_Blur720(benchmark::State& state) { Background(state, CxPortrait::kModeBlur); }
void BM_Replacement720(benchmark::State& state) { Background(state, CxPortrait::kModeReplace); }
BENCHMARK(BM_Blur720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replacement720)->Unit(benchmark::kMillisecond);

void FaceBeauty(benchmark::State& state, int smoothing, int whitening)
{
    Effects fx;
    CxDazaRuroza beauty;
    beauty.Init(fx.program.string());
    StMemHeader header = fx.Header(0);
    header.flags = 1;
    header.levels.levels[4] = smoothing;
    header.levels.levels[5] = whitening;
    for (auto _ : state)
        beauty.Process(header, fx.frame.data(), uint32_t(fx.frame.size()));
    beauty.Uninit();
}
void BM_FaceBeauty720(benchmark::State& state) { FaceBeauty(state, 50, 60); }
// The baseline: the same frames through the helper's conversions, every level 0.
void BM_BaselineFaceBeautyLevelsOff720(benchmark::State& state) { FaceBeauty(state, 0, 0); }
BENCHMARK(BM_FaceBeauty720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFaceBeautyLevelsOff720)->Unit(benchmark::kMillisecond);

// Velmora's side of a mode-0 stream against the built helper, blur on: a
// frame there and back, as round trips per second and their p50 and p99.
void BM_HelperRoundTrip(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::wstring name = Name(("trip" + std::to_string(w)).c_str());
    CxShareMemory block;
    block.Open(name, 10368036, true);
    UiLib::ProcessHandle helper;
    UiLib::RunProcess(UiLib::Utf8ToWide(std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/ZelvoAiVideo"),
        L" NAME=" + name + L" MODE=0 PID=" + std::to_wstring(getpid()), false, false, false, &helper, 0);
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2), back(frame.size());
    cv::Mat plane(h * 3 / 2, w, CV_8UC1, frame.data());
    cv::randu(plane, 0, 255);
    StMemHeader header = MakeResetMemHeader();
    header.width = w;
    header.height = h;
    header.bg.mode = CxPortrait::kModeBlur;
    header.bg.blurLevel = 8;
    auto trip = [&] {
        ++header.counter;
        block.WriteWithHeader(header, frame.data(), uint32_t(frame.size()));
        if (block.Wait(5000) != 1)
            return false;
        block.Read(back.data(), uint32_t(back.size()));
        return true;
    };
    // The helper's start and first frame are not the figure.
    if (!helper || !trip()) {
        state.SkipWithError("the helper did not answer");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!trip()) {
            state.SkipWithError("a frame got no answer");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    block.Close();
    helper->Wait(3000);
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["trips_per_s"] = benchmark::Counter(double(ms.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HelperRoundTrip)->Args({ 640, 480 })->Args({ 1280, 720 })->Args({ 1920, 1080 })->UseRealTime()
    ->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace

// The time one 10 ms 48 kHz stereo frame adds in the effect module (the built
// library, opened as Velmora opens it), with 0, 1 and 5 pass-through effects,
// beside a bare virtual call. Allocations per frame are counted.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "phonara/audio_effect.h"

namespace {
// Counts calls of the operator new below. BM_Module reads it on both sides of its timed loop, so
// only the difference matters and relaxed order is enough.
std::atomic<long> g_allocations { 0 };
} // namespace

// Replaces the program's global operator new. The default array form forwards here and is counted
// too, while over-aligned types use a separate overload and are not.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for no bytes
    // asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form instead of the plain one, so both must pair with malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Does no audio work, so what BM_Module measures is the module's own cost of passing a frame
// through its effects.
class PassThrough : public AudioEffect {
public:
    int Kind() override { return 0; }
    void Process(webrtc::AudioFrame* frame) override { benchmark::DoNotOptimize(frame); }
    void ProcessOther(webrtc::AudioFrame* frame) override { benchmark::DoNotOptimize(frame); }
};

// The baseline: one virtual call with the frame.
class Bare : public webrtc::AudioFrameProcessor {
public:
    // Keeps the frame for the caller to take back, so a single frame circulates and the loop
    // allocates nothing.
    void Process(std::unique_ptr<webrtc::AudioFrame> frame) override { m_back = std::move(frame); }
    void ProcessOther(webrtc::AudioFrame* frame) override { benchmark::DoNotOptimize(frame); }
    void SetSink(OnAudioFrameCallback) override { }
    std::unique_ptr<webrtc::AudioFrame> m_back;
};

struct Loaded {
    Loaded()
    {
        const std::string path = std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/libPhonara.so";
        // RTLD_NOW resolves the library's functions here, so a missing one fails the load instead
        // of surfacing in a timed loop.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed load leaves both function pointers null, which BM_Module tests before it uses
        // them.
        if (handle) {
            create = reinterpret_cast<CreateAudioEffectModuleFn>(dlsym(handle, kCreateAudioEffectModule));
            destroy = reinterpret_cast<DestroyAudioEffectModuleFn>(dlsym(handle, kDestroyAudioEffectModule));
        }
    }
    void* handle { nullptr };
    CreateAudioEffectModuleFn create { nullptr };
    DestroyAudioEffectModuleFn destroy { nullptr };
};

Loaded& Library()
{
    // Loaded on first use and shared by the later runs; the handle stays open until the process
    // ends.
    static Loaded loaded;
    return loaded;
}

std::unique_ptr<webrtc::AudioFrame> StereoFrame()
{
    // 480 samples for each of two channels, 960 in all; 480 / 48000 s is the 10 ms frame.
    std::vector<int16_t> samples(480 * 2, 100);
    auto frame = std::make_unique<webrtc::AudioFrame>();
    frame->UpdateFrame(0, samples.data(), 480, 48000, webrtc::AudioFrame::kNormalSpeech,
        webrtc::AudioFrame::kVadActive, 2);
    return frame;
}

void BM_BareVirtualCall(benchmark::State& state)
{
    Bare bare;
    webrtc::AudioFrameProcessor* processor = &bare;
    // Hides where the pointer comes from, so the compiler cannot turn the virtual call into a
    // direct or inlined one.
    benchmark::DoNotOptimize(processor);
    auto frame = StereoFrame();
    for (auto _ : state) {
        processor->Process(std::move(frame));
        frame = std::move(bare.m_back);
    }
}
BENCHMARK(BM_BareVirtualCall);

// Arg 0: effects added; arg 1: 0 capture (Process), 1 playout (ProcessOther).
void BM_Module(benchmark::State& state)
{
    Loaded& lib = Library();
    if (!lib.create) {
        state.SkipWithError("libPhonara.so not loaded");
        return;
    }
    AudioEffectModule* module = nullptr;
    lib.create(IID_AudioEffectModule, &module);
    std::unique_ptr<webrtc::AudioFrame> back;
    // The sink writes into back by reference, so the module must be destroyed before back goes out
    // of scope.
    module->SetSink([&back](std::unique_ptr<webrtc::AudioFrame> frame) { back = std::move(frame); });
    const bool capture = state.range(1) == 0;
    for (int i = 0; i < state.range(0); ++i)
        module->AddEffect("pass" + std::to_string(i), new PassThrough, capture);

    auto frame = StereoFrame();
    // Read after the effects and the frame are made, so their allocations stay out of the count.
    const long before = g_allocations.load();
    for (auto _ : state) {
        if (capture) {
            // Relies on the sink being called before Process returns: the next line takes the
            // frame back from it for the following iteration.
            module->Process(std::move(frame));
            frame = std::move(back);
        } else {
            // Lends the frame by plain pointer, so ownership stays here and nothing has to come
            // back through the sink.
            module->ProcessOther(frame.get());
        }
    }
    state.counters["allocs_per_frame"] = double(g_allocations.load() - before) / double(state.iterations());
    lib.destroy(IID_AudioEffectModule, &module);
}
// Three effect counts times two directions make six runs.
BENCHMARK(BM_Module)->ArgsProduct({ { 0, 1, 5 }, { 0, 1 } });

} // namespace

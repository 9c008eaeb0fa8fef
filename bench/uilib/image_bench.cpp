// Decode and first draw of the images a window shows first: a 256 x 256 PNG
// and a 40-frame animated PNG, drawn through GDI+ and through the 3-D sprite.

#include "uilib/paint/image_draw.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Encoded bytes are read from a fixture into memory ahead of the timed loops, so file access is
// not measured; a file that can't be opened gives an empty vector. DecodeAndDraw then decodes into
// a CxImgData and draws it on each pass, while BM_ApngFrameStep decodes once and times selecting a
// frame and drawing it. In the loops the record is changed under its lock, which is released
// before UiDrawImage.
std::vector<uint8_t> Fixture(const char* name)
{
    std::ifstream in(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void DecodeAndDraw(benchmark::State& state, const char* name, bool apng)
{
    auto bytes = Fixture(name);
    auto surface = gfx::Bitmap(300, 300);
    for (auto _ : state) {
        // A new record for each pass, so nothing decoded earlier can be used again.
        CxImgData record;
        {
            CxAutoLock hold(&record.Lock());
            if (apng)
                record.LoadApng(bytes.data(), int(bytes.size()));
            else
                record.LoadEncoded(bytes.data(), int(bytes.size()));
        }
        CxGraphics g(&surface, CxRect(0, 0, 300, 300));
        UiDrawImage(&g, &record, CxRect(0, 0, record.GetWidth(), record.GetHeight()), 0, nullptr);
        // Reading a pixel back makes the drawn surface a result the compiler has to keep.
        benchmark::DoNotOptimize(surface.Pixels()->Pixel(10, 10));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeAndDrawPng256(benchmark::State& state) { DecodeAndDraw(state, "bench_256.png", false); }
void BM_DecodeAndDrawApng40(benchmark::State& state) { DecodeAndDraw(state, "bench_40.apng", true); }

// A drawn frame once the record is decoded: what each animation step costs.
void BM_ApngFrameStep(benchmark::State& state)
{
    auto bytes = Fixture("bench_40.apng");
    CxImgData record;
    record.LoadApng(bytes.data(), int(bytes.size()));
    auto surface = gfx::Bitmap(300, 300);
    int frame = 0;
    for (auto _ : state) {
        {
            CxAutoLock hold(&record.Lock());
            record.SelectFrame(frame);
        }
        // Runs 0 to 39 and starts over: (39 + 1) % 40 is 0. The 40 has to match the frames in the
        // fixture.
        frame = (frame + 1) % 40;
        CxGraphics g(&surface, CxRect(0, 0, 300, 300));
        UiDrawImage(&g, &record, CxRect(0, 0, 128, 128), 0, nullptr);
    }
}

BENCHMARK(BM_DecodeAndDrawPng256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndDrawApng40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApngFrameStep)->Unit(benchmark::kMicrosecond);

} // namespace

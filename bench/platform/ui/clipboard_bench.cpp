// Reading 1 MiB of another program's clipboard text on a private Xvfb
// display: our read (the CLIPBOARD selection in INCR steps, UTF-8 to
// UTF-16) beside xclip reading the same selection, as the baseline.

#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"

#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace ui;
using testsupport::XvfbDisplay;

namespace {

// Starts the private display, installs an X11 back-end on it, writes the text to a file and has
// xclip offer it as the selection. The flag turns true only when the Unicode format becomes
// available, and each benchmark skips itself if it is false. One benchmark then fetches the text
// in process, while the other runs an xclip command per iteration.
struct Setup {
    std::unique_ptr<XvfbDisplay> display;
    std::string file = "/tmp/corvana-clip-bench-" + std::to_string(getpid()) + ".txt";
    bool ok { false };

    Setup()
    {
        display = std::make_unique<XvfbDisplay>(XvfbDisplay::Options {});
        if (!display->Ok())
            return;
        std::string error;
        auto backend = MakeX11Backend(display->Name().c_str(), &error);
        if (!backend)
            return;
        SetBackend(std::move(backend));
        std::string line = "中文 clipboard text 😀 line\n";
        std::string text;
        // The line is 32 bytes in UTF-8, so 32768 copies make exactly 1 MiB; each line becomes 26
        // UTF-16 units.
        while (text.size() < (1u << 20))
            text += line;
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f)
            return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        // The shell leaves xclip in the background, so its return does not mean that the selection
        // is offered yet; the wait below finds that out.
        display->Run("sh -c 'xclip -i -selection clipboard " + file + " >/dev/null 2>&1 &'");
        ok = XvfbDisplay::WaitFor([] { return IsClipboardFormatAvailable(CF_UNICODETEXT); }, 5000);
    }
    ~Setup() { std::remove(file.c_str()); }
};

// Built on the first call and kept for later ones. That call is the check before a timed loop, so
// the setup is not measured.
Setup& S()
{
    static Setup s;
    return s;
}

void BM_ReadOneMiBOfAnotherProgramsText(benchmark::State& state)
{
    if (!S().ok) {
        state.SkipWithError("no display or no xclip");
        return;
    }
    auto seam = CurrentBackend().Clipboard();
    for (auto _ : state) {
        std::string error;
        auto block = seam->Fetch(CF_UNICODETEXT, &error);
        if (!block) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(block->data());
    }
}
BENCHMARK(BM_ReadOneMiBOfAnotherProgramsText)->Unit(benchmark::kMillisecond);

// Baseline: xclip reads the same selection (its start included).
void BM_XclipReadsTheSameText(benchmark::State& state)
{
    if (!S().ok) {
        state.SkipWithError("no display or no xclip");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(S().display->Run("xclip -o -selection clipboard | wc -c"));
}
BENCHMARK(BM_XclipReadsTheSameText)->Unit(benchmark::kMillisecond);

} // namespace

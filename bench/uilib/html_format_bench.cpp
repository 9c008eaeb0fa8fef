// "HTML Format" of a large chat text (budget 250 ms each): an edit range of
// about 1 MB of UTF-8 (mixed Chinese and Latin lines, a picture every 200
// lines) written as a fragment, and such a fragment parsed into items. Each
// beside its baseline: the edit's plain text read, and the HTML engine's
// parse alone.
#include "uilib/windows/core_ui.h"
#include "uilib/richedit/html_format.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/base/text.h"

#include "platform/richedit/html_document.h"
#include "platform/richedit/messages.h"
#include "platform/ui/window.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// One large rich edit is built on first use and shared by the benchmarks, and Fragment keeps the
// HTML made from it once. RangeToHtml times the way from edit to HTML, and ParseItems the way from
// that HTML to items; each baseline runs on the same data. Whichever benchmark comes first pays
// for the building, but ahead of its timed loop.
constexpr int kLines = 9500;
constexpr int kPictureEvery = 200;

// The angle brackets and the ampersand need escaping in HTML, and the emoji takes four bytes in
// UTF-8. The closing carriage return ends the paragraph.
std::wstring Line(int i) { return L"会议纪要 meeting notes <" + std::to_wstring(i) + L"> & 讨论 discussion 😀\r"; }

struct LargeEdit {
    CxCoreUi window;
    CxRichEdit edit;
    // The process id in the name keeps runs at the same time from sharing a file. The member
    // initializer sets the path before the constructor body copies to it.
    std::string picture { (std::filesystem::temp_directory_path() / ("corvana-html-bench-" + std::to_string(getpid()) + ".png")).string() };
    LargeEdit()
    {
        std::filesystem::copy_file(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/opaque.png", picture,
                                   std::filesystem::copy_options::overwrite_existing);
        window.Create(0, CxRect(0, 0, 600, 400), L"bench", ui::WS_VISIBLE, 0);
        edit.Create(window.GetHwnd(), CxRect(0, 0, 580, 380), int(richedit::ES_MULTILINE));
        edit.SetRichText(true);
        // The limit is 67,108,864; 9,500 lines of about 45 characters stay under half a million.
        edit.LimitText(64 << 20);
        // The guard lives to the end of the constructor, so it spans all the insertions.
        CxRichEdit::UpdateGuard burst(edit);
        // Batches start at 0, 200 and so on up to 9400. The last has only 100 lines, hence the
        // std::min, and 48 batches give 48 pictures.
        for (int first = 0; first < kLines; first += kPictureEvery) {
            std::wstring lines;
            for (int i = first; i < std::min(first + kPictureEvery, kLines); ++i)
                lines += Line(i);
            edit.SetSel(-1, -1);
            edit.ReplaceSel(lines, false);
            edit.SetSel(-1, -1);
            edit.InsertFileObject(UiLib::Utf8ToWide(picture), L"", false, nullptr, L"");
        }
    }
};

// Made once and kept for the process: the benchmarks share it.
LargeEdit& Edit()
{
    // Held by pointer, so no destructor of the window or the edit runs at process exit.
    static auto* edit = new LargeEdit;
    return *edit;
}

std::string Fragment()
{
    static const std::string fragment = [] {
        CxHtmlFormat format;
        Edit().edit.RangeToHtml(format, Edit().edit.GetText(), 0);
        return format.GetHtmlBytes();
    }();
    return fragment;
}

void RangeToHtml(benchmark::State& state)
{
    CxRichEdit& edit = Edit().edit;
    // Read once ahead of the loop, so the timed part is the conversion and not the reading, which
    // the baseline below measures.
    const std::wstring text = edit.GetText();
    for (auto _ : state) {
        CxHtmlFormat format;
        edit.RangeToHtml(format, text, 0);
        benchmark::DoNotOptimize(format.GetHtmlBytes().data());
    }
    // Asked for after the loop, because the first call of Fragment does a whole conversion of its
    // own.
    state.counters["fragment_bytes"] = double(Fragment().size());
}
BENCHMARK(RangeToHtml)->Unit(benchmark::kMillisecond);

void RangeBaselinePlainText(benchmark::State& state)
{
    CxRichEdit& edit = Edit().edit;
    for (auto _ : state)
        benchmark::DoNotOptimize(UiLib::WideToUtf8(edit.GetText()));
}
BENCHMARK(RangeBaselinePlainText)->Unit(benchmark::kMillisecond);

void ParseItems(benchmark::State& state)
{
    // ParseItems takes wide text, so the widening is done once, untimed; the engine's baseline
    // takes the UTF-8 bytes as they are.
    const std::wstring fragment = UiLib::Utf8ToWide(Fragment());
    // Kept outside the loop because the items vector ends with each pass.
    size_t count = 0;
    for (auto _ : state) {
        CxHtmlFormat format;
        std::vector<CxHtmlItem> items;
        format.ParseItems(fragment, items);
        count = items.size();
    }
    state.counters["items"] = double(count);
}
BENCHMARK(ParseItems)->Unit(benchmark::kMillisecond);

void ParseBaselineEngineOnly(benchmark::State& state)
{
    const std::string fragment = Fragment();
    for (auto _ : state) {
        std::string error;
        auto document = richedit::HtmlDocument::Parse(fragment, &error);
        benchmark::DoNotOptimize(document.get());
    }
}
BENCHMARK(ParseBaselineEngineOnly)->Unit(benchmark::kMillisecond);

} // namespace

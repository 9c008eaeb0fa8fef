// What laying out a chat costs: 2,000 short paragraphs of CJK and Latin set
// at once and laid out at a 400-pixel width, beside the same paragraphs laid
// out one by one as plain control text.

#include "platform/gfx/rich_paragraph.h"
#include "platform/gfx/text_layout.h"
#include "platform/richedit/engine.h"
#include "platform/richedit/messages.h"
#include "platform/ui/messages.h"

#include "tests/unit/platform/richedit/test_host.h"
#include "tests/support/chat_lines.h"

#include <benchmark/benchmark.h>

#include "platform/gfx/gdi.h"

#include <string>

using namespace richedit;
using benchchat::ChatLine;
using benchchat::Wide;

namespace {

// Shared by the rich layout and its baseline, so their times can be compared directly.
constexpr int kParagraphs = 2000;

void BM_RichLayoutOfAChat(benchmark::State& state)
{
    std::u16string text;
    // Carriage returns go between paragraphs and not after the last, which would add an empty
    // paragraph.
    for (int i = 0; i < kParagraphs; ++i)
        text += ChatLine(i) + (i + 1 < kParagraphs ? u"\r" : u"");
    for (auto _ : state) {
        // A new host and new services each time keep layout from an earlier iteration out of the
        // measurement. The host is declared first because the services hold its address and must
        // be gone before it.
        richedit::testing::TestHost host;
        host.client = ui::RECT { 0, 0, 400, 600 };
        host.propertyBits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
        sys::ComPtr<IUnknown> unknown;
        CreateTextServices(nullptr, &host, unknown.Put());
        sys::ComPtr<ITextServices> services;
        unknown->QueryInterface(IID_ITextServices, services.PutVoid());
        ui::LRESULT lines = 0;
        services->TxSendMessage(ui::WM_SETTEXT, 0, ui::LPARAM(text.c_str()), nullptr);
        // The number of lines is known only once the text is wrapped, so asking for it brings any
        // postponed layout into the timed part.
        services->TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_RichLayoutOfAChat)->Unit(benchmark::kMillisecond);

// Baseline: the control-text layout of the same paragraphs.
void BM_PlainLayoutOfAChatBaseline(benchmark::State& state)
{
    gfx::LogFont font;
    font.height = -12;
    font.faceName = L"Noto Sans";
    for (auto _ : state) {
        int lines = 0;
        for (int i = 0; i < kParagraphs; ++i) {
            gfx::TextLayout layout(Wide(ChatLine(i)), font);
            // The same 400-pixel width as the host's client rectangle in the rich version.
            layout.SetMaxSize(400, 0);
            lines += layout.GetMetrics().lineCount;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_PlainLayoutOfAChatBaseline)->Unit(benchmark::kMillisecond);

// One character typed into 10,000 characters of 50 paragraphs, with the
// relayout it causes and a draw of the view.
void BM_TypeIntoALongText(benchmark::State& state)
{
    std::u16string text;
    for (int p = 0; p < 50; ++p) {
        std::u16string para;
        // The pieces are 19 Latin and 10 CJK characters in turn. Fourteen of them reach 203, and
        // the resize below cuts the paragraph to exactly 199.
        for (int i = 0; para.size() < 199; ++i)
            para += (i % 2) ? u"会议安排在下午三点钟" : u"the plan for today ";
        para.resize(199);
        // With its carriage return a paragraph takes 200 positions; 50 of them without the last
        // return make 9,999 characters.
        text += para + (p + 1 < 50 ? u"\r" : u"");
    }
    richedit::testing::TestHost host;
    host.client = ui::RECT { 0, 0, 400, 600 };
    host.propertyBits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    sys::ComPtr<IUnknown> unknown;
    CreateTextServices(nullptr, &host, unknown.Put());
    sys::ComPtr<ITextServices> services;
    unknown->QueryInterface(IID_ITextServices, services.PutVoid());
    services->TxSendMessage(ui::WM_SETTEXT, 0, ui::LPARAM(text.c_str()), nullptr);
    // Equal ends set a caret with no selection. Position 5000 is 25 x 200, the very start of the
    // 26th paragraph, so typing there affects a paragraph in the middle of the text.
    services->TxSendMessage(EM_SETSEL, 5000, 5000, nullptr);
    auto surface = gfx::Surface::Create(400, 600);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    int n = 0;
    // Arg 1 draws after each character and arg 0 only types, so the difference between the two
    // rows is the cost of the draw.
    bool draw = state.range(0) != 0;
    for (auto _ : state) {
        // Alternates between a CJK and a Latin character, starting with the CJK one, so both kinds
        // are typed.
        services->TxSendMessage(ui::WM_CHAR, (n++ % 2) ? u'x' : u'议', 0, nullptr);
        if (draw)
            services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         TXTVIEW_ACTIVE);
        // Take it out again untimed, so the paragraph keeps its size.
        state.PauseTiming();
        // 0x08 is the backspace character. It removes the character just typed and brings the
        // caret back to 5000 for the next iteration.
        services->TxSendMessage(ui::WM_CHAR, 0x08, 0, nullptr);
        state.ResumeTiming();
    }
    gfx::DeleteDC(dc);
}
BENCHMARK(BM_TypeIntoALongText)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Baseline: a draw of the same view without typing.
void BM_DrawALongTextBaseline(benchmark::State& state)
{
    // The same 9,999 characters as in BM_TypeIntoALongText; a change to one text must be made in
    // the other to keep them comparable.
    std::u16string text;
    for (int p = 0; p < 50; ++p) {
        std::u16string para;
        for (int i = 0; para.size() < 199; ++i)
            para += (i % 2) ? u"会议安排在下午三点钟" : u"the plan for today ";
        para.resize(199);
        text += para + (p + 1 < 50 ? u"\r" : u"");
    }
    richedit::testing::TestHost host;
    host.client = ui::RECT { 0, 0, 400, 600 };
    host.propertyBits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    sys::ComPtr<IUnknown> unknown;
    CreateTextServices(nullptr, &host, unknown.Put());
    sys::ComPtr<ITextServices> services;
    unknown->QueryInterface(IID_ITextServices, services.PutVoid());
    services->TxSendMessage(ui::WM_SETTEXT, 0, ui::LPARAM(text.c_str()), nullptr);
    auto surface = gfx::Surface::Create(400, 600);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    for (auto _ : state)
        services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         TXTVIEW_ACTIVE);
    // A digest of one view with a selection and a clip, so that a faster draw
    // that changes a pixel shows in the output.
    services->TxSendMessage(EM_SETSEL, 300, 900, nullptr);
    services->TxSendMessage(ui::WM_SETFOCUS, 0, 0, nullptr);
    // With a transparent background the fill below shows through, so the way text blends onto it
    // enters the digest too. This comes after the timed loop and does not affect the timings.
    host.backStyle = TXTBACK_TRANSPARENT;
    uint64_t digest = 1469598103934665603ull;
    // Both passes feed one digest, first without a clip and then with an elliptical one.
    for (bool clipped : { false, true }) {
        // Filled again for each pass, so the area outside the ellipse does not keep pixels from
        // the unclipped draw.
        surface->Fill(0x01808080);
        gfx::HRGN clip = clipped ? gfx::CreateEllipticRgn(20, 20, 380, 580) : nullptr;
        // A null region removes the clip. The DC works on its own copy of a region, which is why
        // the original can be deleted before the draw.
        gfx::SelectClipRgn(dc, clip);
        if (clip)
            gfx::DeleteObject(clip);
        services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         TXTVIEW_ACTIVE);
        for (int y = 0; y < surface->Height(); ++y)
            for (int x = 0; x < surface->Width(); ++x)
                digest = (digest ^ surface->Pixel(x, y)) * 1099511628211ull;
    }
    // A counter is a double, which cannot hold every 64-bit value exactly. The remainder below
    // 999,983 can be held, though two different digests may rarely share one.
    state.counters["digest"] = double(digest % 999983ull);
    gfx::DeleteDC(dc);
}
BENCHMARK(BM_DrawALongTextBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

std::u16string LongParagraph()
{
    std::u16string para;
    for (int i = 0; para.size() < 199; ++i)
        para += (i % 2) ? u"会议安排在下午三点钟" : u"the plan for today ";
    para.resize(199);
    return para;
}

void BM_LayOneLongParagraph(benchmark::State& state)
{
    gfx::RichSpan span;
    // Must equal the length LongParagraph returns, so that the one span covers the whole text.
    span.length = 199;
    span.font.height = -12;
    span.font.faceName = L"Noto Sans";
    for (auto _ : state) {
        // The text is built inside the loop here and in the plain baseline, so that cost is in
        // both.
        gfx::RichParagraph p(LongParagraph(), { span }, {});
        // The width has to be set before Lay wraps the text, and the height is read only after it.
        p.SetWidth(400);
        p.Lay();
        benchmark::DoNotOptimize(p.Height());
    }
}
BENCHMARK(BM_LayOneLongParagraph)->Unit(benchmark::kMicrosecond);

void BM_LayOneLongParagraphPlainBaseline(benchmark::State& state)
{
    gfx::LogFont font;
    font.height = -12;
    font.faceName = L"Noto Sans";
    for (auto _ : state) {
        gfx::TextLayout layout(Wide(LongParagraph()), font);
        // The same width as in the rich version, so both wrap the paragraph to 400 pixels.
        layout.SetMaxSize(400, 0);
        benchmark::DoNotOptimize(layout.GetMetrics().lineCount);
    }
}
BENCHMARK(BM_LayOneLongParagraphPlainBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

// A chat history in a rich edit of 400 x 600: 2,000 messages appended as
// bubbles under one update lock (budget 1 s), a paint of the visible page and
// a page scroll with its repaint (8 ms each). Beside them, the baselines: the
// same messages appended without bubbles, and the text services drawing the
// same page straight into a surface without the window around them.
#include "uilib/windows/core_ui.h"
#include "uilib/richedit/chat_bubbles.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/richedit/text_host.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/text_services.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include "tests/support/chat_lines.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace richedit;

namespace {

const bool kFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

constexpr int kMessages = 2000;
constexpr int kW = 400, kH = 600;

std::wstring Message(int i) { return benchchat::Wide(benchchat::ChatLine(i)); }

// A window holding one chat edit over its whole client area.
struct ChatWindow {
    CxCoreUi host;
    std::unique_ptr<CxRichEdit> edit { std::make_unique<CxRichEdit>() };

    ChatWindow()
    {
        host.Create(0, CxRect(0, 0, kW, kH), L"bench", ui::WS_VISIBLE, 0);
        CxRect all(0, 0, kW, kH);
        edit->Create(host.GetHwnd(), all, int(ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL));
        edit->SetRect(all, false);
        edit->SetLayoutRect(all, false);
        host.AddCtrl(edit.get(), false);
        SetRichEditFont(edit.get(), 12, 0, L"");
        edit->SetRichText(true);
    }
    ~ChatWindow()
    {
        host.DetachCtrl(edit.get());
        edit.reset();
        host.Destroy();
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
        }
    }
    void Append(int count, bool bubbles)
    {
        edit->SetBubbleMode(bubbles);
        CxRichEdit::UpdateGuard guard(*edit);
        for (int i = 0; i < count; ++i) {
            // Without bubbles the marks come with the text, so both make the same paragraphs.
            edit->InsertTextLimited(bubbles ? Message(i) : Message(i) + L"\r\n", false, false, bubbles);
            if (bubbles && i % 2) { // the other side's messages on the right
                CxBubbleItem& item = *edit->GetRichEx()->GetBubbles().back();
                edit->SetSel(item.start, item.end);
                PARAFORMAT2 pf {};
                pf.dwMask = PFM_ALIGNMENT;
                pf.wAlignment = PFA_RIGHT;
                edit->SetParaFormat2(pf);
            }
        }
    }
};

void AppendChatInBubbles(benchmark::State& state, bool bubbles)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<ChatWindow>();
        state.ResumeTiming();
        window->Append(kMessages, bubbles);
        benchmark::DoNotOptimize(window->edit->GetTextLength());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(AppendChatInBubbles, bubbles, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AppendChatInBubbles, baseline_plain_text, false)->Unit(benchmark::kMillisecond)->Iterations(3);

ChatWindow& History()
{
    static ChatWindow* window = [] {
        auto* w = new ChatWindow;
        w->Append(kMessages, true);
        w->edit->SendMessage(ui::WM_VSCROLL, SB_BOTTOM, 0);
        return w;
    }();
    return *window;
}

void PaintTheVisiblePage(benchmark::State& state)
{
    ChatWindow& w = History();
    for (auto _ : state)
        w.host.PaintWindow(CxRect(0, 0, kW, kH));
}
BENCHMARK(PaintTheVisiblePage)->Unit(benchmark::kMillisecond);

void PageScrollAndRepaint(benchmark::State& state)
{
    ChatWindow& w = History();
    int n = 0;
    for (auto _ : state) {
        w.edit->SendMessage(ui::WM_VSCROLL, (n++ % 2) ? SB_PAGEDOWN : SB_PAGEUP, 0);
        w.host.PaintWindow(CxRect(0, 0, kW, kH));
    }
}
BENCHMARK(PageScrollAndRepaint)->Unit(benchmark::kMillisecond);

// Baseline: the services alone drawing the same page into a surface.
void PageBaselineServicesDraw(benchmark::State& state)
{
    ChatWindow& w = History();
    auto surface = gfx::Surface::Create(kW, kH);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    ITextServices* services = w.edit->GetTextHost()->GetTextServices();
    for (auto _ : state)
        services->TxDraw(sys::DVASPECT_CONTENT, 1, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         TXTVIEW_ACTIVE);
    gfx::DeleteDC(dc);
}
BENCHMARK(PageBaselineServicesDraw)->Unit(benchmark::kMillisecond);

} // namespace

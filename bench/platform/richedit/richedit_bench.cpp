// What laying out a chat costs: 2,000 short paragraphs of CJK and Latin set
// at once and laid out at a 400-pixel width, beside the same paragraphs laid
// out one by one as plain control text.

#include "platform/gfx/text_layout.h"
#include "platform/richedit/engine.h"
#include "platform/richedit/messages.h"
#include "platform/ui/messages.h"

#include "tests/unit/platform/richedit/test_host.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace richedit;

namespace {

constexpr int kParagraphs = 2000;

std::u16string ChatLine(int i)
{
    static const char16_t* kLines[] = {
        u"张三：今天下午三点开会讨论 the release plan，请大家准时参加",
        u"Sure, I'll bring the numbers from last week 😀",
        u"会议室已经订好了，在三楼东侧",
        u"Could we move it to four? I have a call with the vendor until 3:30",
    };
    // Numbered, so that no two paragraphs are alike.
    std::u16string line = kLines[i % 4];
    for (char c : std::to_string(i))
        line.push_back(char16_t(c));
    return line;
}

std::wstring Wide(const std::u16string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out.push_back(wchar_t(c));
    }
    return out;
}

void BM_RichLayoutOfAChat(benchmark::State& state)
{
    std::u16string text;
    for (int i = 0; i < kParagraphs; ++i)
        text += ChatLine(i) + (i + 1 < kParagraphs ? u"\r" : u"");
    for (auto _ : state) {
        testing::TestHost host;
        host.client = ui::RECT { 0, 0, 400, 600 };
        host.propertyBits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
        sys::ComPtr<IUnknown> unknown;
        CreateTextServices(nullptr, &host, unknown.Put());
        sys::ComPtr<ITextServices> services;
        unknown->QueryInterface(IID_ITextServices, services.PutVoid());
        ui::LRESULT lines = 0;
        services->TxSendMessage(ui::WM_SETTEXT, 0, ui::LPARAM(text.c_str()), nullptr);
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
            layout.SetMaxSize(400, 0);
            lines += layout.GetMetrics().lineCount;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_PlainLayoutOfAChatBaseline)->Unit(benchmark::kMillisecond);

} // namespace

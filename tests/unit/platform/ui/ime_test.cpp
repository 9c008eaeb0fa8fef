// Input method contexts and compositions on the headless back-end.

#include "test_window.h"

#include "platform/ui/ime.h"
#include "platform/ui/input.h"

#include <gtest/gtest.h>

using namespace ui;
using uitest::Drain;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

void Pump()
{
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

std::vector<UINT> ImeAndChars(Recorder& rec, std::vector<WPARAM>* chars)
{
    std::vector<UINT> out;
    for (const auto& s : rec.All()) {
        if (s.msg == WM_IME_STARTCOMPOSITION || s.msg == WM_IME_COMPOSITION || s.msg == WM_IME_ENDCOMPOSITION)
            out.push_back(s.msg);
        if (s.msg == WM_CHAR)
            chars->push_back(s.wParam);
    }
    return out;
}

} // namespace

TEST(Ime, AContextKeepsItsFontAndFormsAndTheirPositionBecomesTheSpot)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 300, 200);
    HIMC himc = ImmGetContext(hwnd);
    ASSERT_NE(himc, nullptr);
    EXPECT_EQ(ImmGetContext(hwnd), himc);
    POINT spot;
    EXPECT_FALSE(GetImeSpot(hwnd, &spot));

    CompositionFont font { -14, 700, false, L"微软雅黑" };
    EXPECT_TRUE(ImmSetCompositionFont(himc, font));
    CompositionFont back;
    EXPECT_TRUE(ImmGetCompositionFont(himc, &back));
    EXPECT_EQ(back, font);

    CANDIDATEFORM cand { 0, CFS_EXCLUDE, POINT { 40, 62 }, RECT { 40, 50, 42, 62 } };
    EXPECT_TRUE(ImmSetCandidateWindow(himc, &cand));
    EXPECT_TRUE(GetImeSpot(hwnd, &spot));
    EXPECT_EQ(spot.x, 40);
    EXPECT_EQ(spot.y, 62);
    CANDIDATEFORM got;
    EXPECT_TRUE(ImmGetCandidateWindow(himc, 0, &got));
    EXPECT_EQ(got.dwStyle, CFS_EXCLUDE);
    EXPECT_EQ(got.rcArea, cand.rcArea);
    CANDIDATEFORM bad { 4, CFS_CANDIDATEPOS, POINT { 1, 1 }, RECT {} };
    EXPECT_FALSE(ImmSetCandidateWindow(himc, &bad));

    COMPOSITIONFORM comp { CFS_POINT, POINT { 45, 52 }, RECT {} };
    EXPECT_TRUE(ImmSetCompositionWindow(himc, &comp));
    EXPECT_TRUE(GetImeSpot(hwnd, &spot));
    EXPECT_EQ(spot.x, 45);
    COMPOSITIONFORM compBack;
    EXPECT_TRUE(ImmGetCompositionWindow(himc, &compBack));
    EXPECT_EQ(compBack.dwStyle, CFS_POINT);
    EXPECT_TRUE(ImmReleaseContext(hwnd, himc));
    DestroyWindow(hwnd);
    EXPECT_FALSE(ImmSetCompositionFont(himc, font)) << "the context went with its window";
}

TEST(Ime, ACompositionBracketsItsResultAndDefaultHandlingTypesIt)
{
    Recorder rec;
    std::u16string seenInside;
    rec.answer = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_IME_COMPOSITION && (l & GCS_RESULTSTR)) {
            HIMC himc = ImmGetContext(h);
            int32_t bytes = ImmGetCompositionString(himc, GCS_RESULTSTR, nullptr, 0);
            std::vector<uint8_t> buffer(static_cast<size_t>(std::max(bytes, 0)));
            ImmGetCompositionString(himc, GCS_RESULTSTR, buffer.data(), static_cast<uint32_t>(buffer.size()));
            for (size_t i = 0; i + 1 < buffer.size(); i += 2)
                seenInside += static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
            EXPECT_TRUE(IsComposing(h));
        }
        return DefWindowProc(h, m, w, l);
    };
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 300, 200);
    SetFocus(hwnd);
    Drain();
    rec.Clear();
    SendCompositionStart();
    Pump();
    EXPECT_TRUE(IsComposing(hwnd));
    SendCompositionResult(U"中文😀");
    Pump();
    std::vector<WPARAM> chars;
    EXPECT_EQ(ImeAndChars(rec, &chars),
              (std::vector<UINT> { WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION }));
    EXPECT_EQ(seenInside, u"中文😀");
    EXPECT_EQ(chars, (std::vector<WPARAM> { 0x4E2D, 0x6587, 0xD83D, 0xDE00 }));
    EXPECT_FALSE(IsComposing(hwnd));
    SetFocus(0);
    DestroyWindow(hwnd);
}

TEST(Ime, CancelEndsAnOpenCompositionAndAWindowWithoutAContextGetsPlainText)
{
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 300, 200);
    SetFocus(hwnd);
    Drain();
    HIMC himc = ImmGetContext(hwnd);
    rec.Clear();
    SendCompositionStart();
    Pump();
    EXPECT_TRUE(ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
    EXPECT_FALSE(IsComposing(hwnd));
    std::vector<WPARAM> chars;
    EXPECT_EQ(ImeAndChars(rec, &chars), (std::vector<UINT> { WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION }));
    EXPECT_TRUE(chars.empty());

    // Taken off the window (as an edit that allows no input method does) and given back.
    EXPECT_EQ(ImmAssociateContext(hwnd, nullptr), himc);
    EXPECT_EQ(ImmGetContext(hwnd), nullptr);
    rec.Clear();
    SendCompositionStart();
    SendCompositionResult(U"ab");
    Pump();
    chars.clear();
    EXPECT_TRUE(ImeAndChars(rec, &chars).empty());
    EXPECT_EQ(chars, (std::vector<WPARAM> { 'a', 'b' }));
    EXPECT_EQ(ImmAssociateContext(hwnd, himc), nullptr);
    EXPECT_EQ(ImmGetContext(hwnd), himc);
    SetFocus(0);
    DestroyWindow(hwnd);
}

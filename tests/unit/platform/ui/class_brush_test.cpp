// Class records (what GetClassInfo and GetClassLongPtr read back), class
// brushes given as system colour values, and window DCs (GetWindowDC and a
// window's GetDC) whose drawing reaches the window's pixels when they are
// given back, without undoing what was painted there meanwhile.
#include "test_window.h"

#include "platform/gfx/gdi.h"
#include "platform/ui/message_filter.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace ui;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// 0x00BBGGRR to the 0xRRGGBB of a read pixel.
uint32_t Rgb(uint32_t colorRef) { return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF); }

TEST(WindowClasses, InfoAndBrushOfARegisteredClass)
{
    ASSERT_TRUE(RegisterWindowClass({ L"ClassBrushTest", &Plain, CS_DBLCLKS, COLOR_WINDOW + 1 }));
    WindowClass cls;
    ASSERT_TRUE(GetClassInfo(L"ClassBrushTest", &cls));
    EXPECT_EQ(cls.proc, &Plain);
    EXPECT_EQ(cls.style, CS_DBLCLKS);
    EXPECT_EQ(cls.background, intptr_t(COLOR_WINDOW + 1));
    EXPECT_TRUE(GetClassInfo(L"ClassBrushTest", nullptr));
    EXPECT_FALSE(GetClassInfo(L"NoSuchClass", &cls));
    EXPECT_EQ(cls.proc, &Plain); // untouched

    WindowDesc d;
    d.className = L"ClassBrushTest";
    d.cx = 20;
    d.cy = 10;
    HWND h = CreateWindow(d);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GetClassLongPtr(h, GCL_HBRBACKGROUND), intptr_t(COLOR_WINDOW + 1));
    EXPECT_EQ(GetClassLongPtr(h, GCL_STYLE), intptr_t(CS_DBLCLKS));
    EXPECT_EQ(GetClassLongPtr(h, -999), 0);
    DestroyWindow(h);
    EXPECT_EQ(GetClassLongPtr(h, GCL_HBRBACKGROUND), 0);
    EXPECT_TRUE(UnregisterWindowClass(L"ClassBrushTest"));
}

TEST(WindowClasses, FillRectTakesSystemColourValuesAndBrushes)
{
    auto surface = gfx::Surface::Create(30, 10);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    RECT a { 0, 0, 10, 10 }, b { 10, 0, 20, 10 }, c { 20, 0, 30, 10 };
    EXPECT_NE(FillRect(dc, &a, COLOR_BTNFACE + 1), 0);
    EXPECT_NE(FillRect(dc, &b, COLOR_WINDOWTEXT + 1), 0);
    gfx::HBRUSH red = gfx::CreateSolidBrush(gfx::Rgb(255, 0, 0));
    EXPECT_NE(FillRect(dc, &c, reinterpret_cast<intptr_t>(red)), 0);
    gfx::DeleteObject(red);
    EXPECT_EQ(surface->Pixel(5, 5) & 0xFFFFFF, Rgb(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(surface->Pixel(15, 5) & 0xFFFFFF, Rgb(GetSysColor(COLOR_WINDOWTEXT)));
    EXPECT_EQ(surface->Pixel(25, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(FillRect(dc, &a, 0), 0);
    EXPECT_EQ(FillRect(nullptr, &a, COLOR_WINDOW + 1), 0);
    gfx::DeleteDC(dc);
}

TEST(WindowDcs, DrawingReachesTheWindowWhenTheDcIsGivenBack)
{
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 40, 30);
    ASSERT_NE(h, 0u);
    gfx::HDC dc = GetWindowDC(h);
    ASSERT_NE(dc, nullptr);
    gfx::Rect r { 5, 5, 15, 15 };
    gfx::HBRUSH blue = gfx::CreateSolidBrush(gfx::Rgb(0, 0, 255));
    gfx::FillRect(dc, &r, blue);
    EXPECT_EQ(ReadSurfacePixel(h, 10, 10), 0u); // not yet
    EXPECT_FALSE(ReleaseWindowDC(h + 1, dc));   // not that window's
    EXPECT_TRUE(ReleaseWindowDC(h, dc));
    EXPECT_EQ(ReadSurfacePixel(h, 10, 10) & 0xFFFFFF, 0x0000FFu);
    EXPECT_FALSE(ReleaseWindowDC(h, dc)); // given back once
    // A second DC starts from what the window holds.
    gfx::HDC again = GetWindowDC(h);
    ASSERT_NE(again, nullptr);
    gfx::Rect other { 20, 5, 30, 15 };
    gfx::FillRect(again, &other, blue);
    EXPECT_TRUE(ReleaseWindowDC(h, again));
    EXPECT_EQ(ReadSurfacePixel(h, 10, 10) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ReadSurfacePixel(h, 25, 10) & 0xFFFFFF, 0x0000FFu);
    gfx::DeleteObject(blue);
    DestroyWindow(h);
    EXPECT_EQ(GetWindowDC(h), nullptr);
}

// Writes a colour straight into the window's pixels, as a paint's EndPaint does.
void PaintWindowPixels(HWND h, uint32_t argb)
{
    auto surface = GetWindowSurface(h);
    std::lock_guard lock(surface->mutex);
    std::fill(surface->pixels.begin(), surface->pixels.end(), argb);
}

TEST(WindowDcs, AWindowsGetDcDrawsOnItAndOneOnlyMeasuredLeavesItAsPaintedMeanwhile)
{
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 40, 30);
    ASSERT_NE(h, 0u);
    gfx::HBRUSH blue = gfx::CreateSolidBrush(gfx::Rgb(0, 0, 255));
    struct Row {
        const char* what;
        bool draws;
    } rows[] = { { "measures only", false }, { "draws a square", true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PaintWindowPixels(h, 0xFF00FF00);
        gfx::HDC dc = GetDC(h);
        ASSERT_NE(dc, nullptr);
        gfx::SelectObject(dc, gfx::GetStockObject(gfx::SYSTEM_FONT));
        gfx::Size extent;
        EXPECT_TRUE(gfx::GetTextExtentPoint32W(dc, L"measure", &extent));
        if (row.draws) {
            gfx::Rect r { 5, 5, 15, 15 };
            gfx::FillRect(dc, &r, blue);
        }
        // A paint lands while the DC is out.
        PaintWindowPixels(h, 0xFFFF0000);
        EXPECT_EQ(ReleaseDC(h, dc), 1);
        EXPECT_EQ(ReadSurfacePixel(h, 10, 10), row.draws ? 0xFF0000FFu : 0xFFFF0000u);
        EXPECT_EQ(ReadSurfacePixel(h, 30, 20), 0xFFFF0000u); // the paint stays where nothing was drawn
    }
    // A window without client area still gives a DC to measure with.
    HWND empty = MakeWindow(&rec, 0, 0, 0, 0, 0, 0);
    gfx::HDC dc = GetDC(empty);
    ASSERT_NE(dc, nullptr);
    gfx::Rect r { 0, 0, 4, 4 };
    gfx::FillRect(dc, &r, blue);
    EXPECT_EQ(ReleaseDC(empty, dc), 1);
    gfx::DeleteObject(blue);
    DestroyWindow(empty);
    DestroyWindow(h);
}

TEST(MessageFilter, EveryMessageAlreadyPassesSoAddingAndRemovingSucceed)
{
    struct Row {
        UINT message;
        uint32_t action;
        bool ok;
    } rows[] = { { WM_COMMAND, MSGFLT_ADD, true }, { RegisterWindowMessage(L"TaskbarButtonCreated"), MSGFLT_ADD, true },
                 { WM_COMMAND, MSGFLT_REMOVE, true }, { WM_COMMAND, 3, false }, { WM_COMMAND, 0, false } };
    for (const Row& row : rows)
        EXPECT_EQ(ChangeWindowMessageFilter(row.message, row.action), row.ok) << row.message << " " << row.action;
}

} // namespace

/*
 * Checks the caret calls and the small system services of the ui layer: metrics, colours, profile
 * integers, dialog item lookup and device contexts. The caret test walks one thread through
 * creating, showing, hiding, moving, replacing and destroying a caret, so its checks depend on the
 * calls before them. The services test puts its own device caps source in place for the DC part
 * and clears it afterwards.
 */
#include "platform/ui/system.h"

#include "test_window.h"

#include "platform/gfx/device_caps.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ui;

namespace {

TEST(SystemCaret, StateOnlyOneCaretPerThreadOwnedByItsWindow)
{
    uitest::Recorder rec;
    HWND a = uitest::MakeWindow(&rec);
    HWND b = uitest::MakeWindow(&rec);
    CaretState state;
    EXPECT_FALSE(GetCaretState(&state));
    EXPECT_FALSE(SetCaretPos(1, 1));
    EXPECT_FALSE(CreateCaret(0xDEAD, nullptr, 1, 10)); // no such window

    ASSERT_TRUE(CreateCaret(a, nullptr, 2, 14));
    ASSERT_TRUE(GetCaretState(&state));
    EXPECT_EQ(state.owner, a);
    EXPECT_EQ(state.size.cx, 2);
    EXPECT_EQ(state.hideCount, 1); // created hidden
    EXPECT_FALSE(ShowCaret(b));    // another window's caret
    EXPECT_TRUE(ShowCaret(a));
    EXPECT_FALSE(ShowCaret(a)); // shown already
    EXPECT_TRUE(HideCaret(a));
    EXPECT_TRUE(HideCaret(0));
    EXPECT_TRUE(SetCaretPos(30, 40));
    POINT p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
    ASSERT_TRUE(GetCaretState(&state));
    // The count runs 1 at creation, 0 after the one ShowCaret that succeeds, then 1 and 2 from the
    // two hides. The refused ShowCaret calls leave it alone, and window 0 means whichever window
    // owns the thread's caret.
    EXPECT_EQ(state.hideCount, 2);

    // Another thread has a caret of its own.
    bool otherHas = true;
    // Joined at once, so otherHas is written before it is checked.
    std::thread([&] {
        CaretState s;
        otherHas = GetCaretState(&s);
    }).join();
    EXPECT_FALSE(otherHas);

    // A new caret replaces the old one.
    ASSERT_TRUE(CreateCaret(b, nullptr, 1, 9));
    // Refused because the second CreateCaret moved ownership to b, with no DestroyCaret in
    // between.
    EXPECT_FALSE(HideCaret(a));
    EXPECT_TRUE(DestroyCaret());
    EXPECT_FALSE(DestroyCaret());
    EXPECT_FALSE(GetCaretPos(&p));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(SystemServices, MetricsColoursDialogItemsAndDcs)
{
    struct Metric {
        int index;
        int value;
    };
    // An index the table does not know, such as 9999, answers 0.
    for (Metric m : { Metric { SM_CXBORDER, 1 }, Metric { SM_CYBORDER, 1 }, Metric { SM_CXVSCROLL, 17 },
                      Metric { SM_CYHSCROLL, 17 }, Metric { SM_CXHSCROLL, 17 }, Metric { SM_CYVSCROLL, 17 },
                      Metric { SM_CXDOUBLECLK, 4 }, Metric { SM_CYDOUBLECLK, 4 }, Metric { 9999, 0 } })
        EXPECT_EQ(GetSystemMetrics(m.index), m.value) << m.index;
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    EXPECT_EQ(GetProfileInt(L"windows", L"ScrollInset", 3), 11);
    // An unknown key gives back the caller's default, 3 here.
    EXPECT_EQ(GetProfileInt(L"windows", L"Other", 3), 3);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0u);
    EXPECT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT));

    uitest::Recorder rec;
    HWND parent = uitest::MakeWindow(&rec);
    WindowDesc d;
    d.className = uitest::ClassName();
    d.style = WS_CHILD;
    d.parent = parent;
    d.id = 42;
    d.param = &rec;
    HWND child = CreateWindow(d);
    EXPECT_EQ(GetDlgItem(parent, 42), child);
    EXPECT_EQ(GetDlgItem(parent, 43), 0u);
    EXPECT_EQ(GetDlgItem(0xDEAD, 42), 0u);

    gfx::SetDeviceCapsSource([] { return gfx::DeviceCaps { 120, 120, 1600, 900, 0, 0 }; });
    gfx::HDC dc = GetDC(parent);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX), 120);
    gfx::TextMetrics tm;
    gfx::SelectObject(dc, gfx::GetStockObject(gfx::SYSTEM_FONT));
    EXPECT_TRUE(gfx::GetTextMetricsW(dc, &tm));
    EXPECT_GT(tm.height, 0);
    EXPECT_EQ(ReleaseDC(parent, dc), 1);
    gfx::SetDeviceCapsSource(nullptr);
    DestroyWindow(parent);
    // The destroyed parent's handle yields neither a DC nor its former item 42.
    EXPECT_EQ(GetDC(parent), nullptr);
    EXPECT_EQ(GetDlgItem(parent, 42), 0u);
}

} // namespace

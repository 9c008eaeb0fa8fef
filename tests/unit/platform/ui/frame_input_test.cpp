#include "test_window.h"

#include "platform/ui/input.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ui;
using uitest::Drain;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

// Takes the queue and dispatches it, as a window thread's loop does.
void Pump()
{
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

struct Cleanup {
    ~Cleanup()
    {
        ReleaseCapture();
        SetFocus(0);
        for (int vk : { VK_LBUTTON, VK_SHIFT, VK_LSHIFT, VK_RSHIFT })
            if (GetKeyState(vk) & 0x8000)
                SendKey(vk, false);
        Drain();
    }
};

std::vector<uitest::Seen> Of(Recorder& rec, UINT msg)
{
    std::vector<uitest::Seen> out;
    for (const uitest::Seen& s : rec.All())
        if (s.msg == msg)
            out.push_back(s);
    return out;
}

} // namespace

TEST(FrameInput, HitTestCodesGiveTheirCursorAndAGripPressBecomesNonClient)
{
    Cleanup cleanup;
    Recorder rec;
    int answer = HTCLIENT;
    rec.answer = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCHITTEST)
            return answer;
        if (m == WM_NCLBUTTONDOWN)
            return 0; // no loop here
        return DefWindowProc(h, m, w, l);
    };
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 200, 100);
    Drain();
    struct Row {
        int hit;
        uint32_t cursor;
    };
    const Row rows[] = { { HTCLIENT, IDC_ARROW },        { HTCAPTION, IDC_ARROW },      { HTLEFT, IDC_SIZEWE },
                         { HTRIGHT, IDC_SIZEWE },        { HTTOP, IDC_SIZENS },         { HTBOTTOM, IDC_SIZENS },
                         { HTTOPLEFT, IDC_SIZENWSE },    { HTBOTTOMRIGHT, IDC_SIZENWSE }, { HTTOPRIGHT, IDC_SIZENESW },
                         { HTBOTTOMLEFT, IDC_SIZENESW } };
    for (const Row& r : rows) {
        answer = r.hit;
        rec.Clear();
        SetCursor(IDC_WAIT);
        SendMouseMove(150, 120);
        EXPECT_EQ(GetCursor(), r.cursor) << r.hit;
        auto set = Of(rec, WM_SETCURSOR);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(LoWord(static_cast<uintptr_t>(set[0].lParam)), r.hit);
        EXPECT_EQ(HiWord(static_cast<uintptr_t>(set[0].lParam)), WM_MOUSEMOVE);
        SendMouseButton(MouseButton::Left, true);
        SendMouseButton(MouseButton::Left, false);
        auto posted = Drain();
        ASSERT_GE(posted.size(), 2u);
        UINT press = posted[1].message;
        if (r.hit == HTCLIENT) {
            EXPECT_EQ(press, WM_LBUTTONDOWN);
            EXPECT_EQ(posted[1].lParam, MakeLParam(50, 20));
        } else {
            EXPECT_EQ(press, WM_NCLBUTTONDOWN) << r.hit;
            EXPECT_EQ(posted[1].wParam, static_cast<WPARAM>(r.hit));
            EXPECT_EQ(posted[1].lParam, MakeLParam(150, 120)); // screen point
        }
    }
    DestroyWindow(hwnd);
}

TEST(FrameInput, MoveAndSizeLoopsFollowQueuedMovesWithinTheMinimumSize)
{
    Cleanup cleanup;
    Recorder rec;
    int answer = HTCAPTION;
    rec.answer = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCHITTEST)
            return answer;
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMinTrackSize = { 120, 80 };
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    };
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 200, 100);
    Drain();

    struct Row {
        int hit;
        POINT to;
        RECT expected;
    };
    const Row rows[] = {
        { HTCAPTION, { 190, 160 }, { 130, 140, 330, 240 } },
        { HTBOTTOMRIGHT, { 190, 160 }, { 100, 100, 330, 240 } },
        { HTLEFT, { 400, 120 }, { 180, 100, 300, 200 } },    // held at the minimum width, right edge kept
        { HTTOP, { 160, 20 }, { 100, 0, 300, 200 } },
        { HTTOPLEFT, { 500, 500 }, { 180, 120, 300, 200 } }, // both minimums
    };
    for (const Row& r : rows) {
        MoveWindow(hwnd, 100, 100, 200, 100);
        answer = r.hit;
        Drain();
        rec.Clear();
        SendMouseMove(160, 120);
        SendMouseButton(MouseButton::Left, true);
        SendMouseMove((160 + r.to.x) / 2, (120 + r.to.y) / 2);
        SendMouseMove(r.to.x, r.to.y);
        SendMouseButton(MouseButton::Left, false);
        Pump();
        RECT now;
        GetWindowRect(hwnd, &now);
        EXPECT_EQ(now, r.expected) << r.hit << ": " << now.left << "," << now.top << "," << now.right << "," << now.bottom;
        auto msgs = rec.Messages(hwnd);
        auto enter = std::find(msgs.begin(), msgs.end(), WM_ENTERSIZEMOVE);
        auto exit = std::find(msgs.begin(), msgs.end(), WM_EXITSIZEMOVE);
        ASSERT_NE(enter, msgs.end()) << r.hit;
        ASSERT_NE(exit, msgs.end()) << r.hit;
        EXPECT_LT(enter, exit);
        EXPECT_NE(std::find(enter, exit, WM_SIZE) != exit || std::find(enter, exit, WM_MOVE) != exit, false);
        EXPECT_EQ(std::find(msgs.begin(), msgs.end(), WM_LBUTTONUP), msgs.end()); // the loop took the release
        EXPECT_EQ(GetCapture(), 0u);
    }
    DestroyWindow(hwnd);
}

TEST(FrameInput, ADisabledWindowTakesNoMouseOrKeyInput)
{
    Cleanup cleanup;
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 200, 100);
    HWND child = MakeWindow(&rec, hwnd, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50);
    SetFocus(child);
    Drain();
    EXPECT_FALSE(EnableWindow(hwnd, false));
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_EQ(GetFocus(), 0u); // focus leaves a window that is disabled
    SetFocus(child);
    Drain();
    SendMouseMove(120, 120);
    SendMouseButton(MouseButton::Left, true);
    SendMouseButton(MouseButton::Left, false);
    SendKey('A', true);
    SendKey('A', false);
    SendChar(U'x');
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(EnableWindow(hwnd, true));
    SendKey('A', true);
    SendKey('A', false);
    EXPECT_EQ(Drain().size(), 2u);
    DestroyWindow(hwnd);
}

TEST(FrameInput, KeyMessagesCarryScanCodeExtendedRepeatAndReleaseBits)
{
    Cleanup cleanup;
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(hwnd);
    Drain();
    struct Row {
        int vk;
        bool down;
        UINT msg;
        WPARAM wParam;
        uint32_t lParam;
    };
    const Row rows[] = {
        { 'A', true, WM_KEYDOWN, 'A', 0x001E0001 },
        { 'A', true, WM_KEYDOWN, 'A', 0x401E0001 }, // auto-repeat: was down
        { 'A', false, WM_KEYUP, 'A', 0xC01E0001 },
        { VK_DELETE, true, WM_KEYDOWN, VK_DELETE, 0x01530001 }, // extended
        { VK_DELETE, false, WM_KEYUP, VK_DELETE, 0xC1530001 },
        { VK_RCONTROL, true, WM_KEYDOWN, VK_CONTROL, 0x011D0001 },
        { VK_RCONTROL, false, WM_KEYUP, VK_CONTROL, 0xC11D0001 },
        { VK_LSHIFT, true, WM_KEYDOWN, VK_SHIFT, 0x002A0001 },
        { VK_LSHIFT, false, WM_KEYUP, VK_SHIFT, 0xC02A0001 },
        { VK_F1 + 11, true, WM_KEYDOWN, VK_F1 + 11, 0x00580001 },
        { VK_F1 + 11, false, WM_KEYUP, VK_F1 + 11, 0xC0580001 },
    };
    for (const Row& r : rows) {
        SendKey(r.vk, r.down);
        auto posted = Drain();
        ASSERT_EQ(posted.size(), 1u) << r.vk;
        EXPECT_EQ(posted[0].message, r.msg) << r.vk;
        EXPECT_EQ(posted[0].wParam, r.wParam) << r.vk;
        EXPECT_EQ(static_cast<uint32_t>(posted[0].lParam), r.lParam) << std::hex << r.vk;
    }
    // Left and right shift: the generic key stays down while either side is.
    SendKey(VK_LSHIFT, true);
    SendKey(VK_RSHIFT, true);
    SendKey(VK_LSHIFT, false);
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    SendKey(VK_RSHIFT, false);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    Drain();
    DestroyWindow(hwnd);
}

TEST(FrameInput, TypedTextBecomesUtf16CharactersAndTheMenuKeyAsksForTheContextMenu)
{
    Cleanup cleanup;
    Recorder rec;
    HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 100, 100);
    SetFocus(hwnd);
    Drain();
    rec.Clear();
    SendChar(U'\U0001F600');
    SendChar(U'中');
    SendKey(VK_SHIFT, true);
    SendKey('B', true); // translated without a display: shifted B
    SendKey('B', false);
    SendKey(VK_SHIFT, false);
    SendKeyWithText('E', true, 0x12, false, U"é😀");
    SendKey('E', false);
    Pump();
    std::vector<WPARAM> chars;
    for (const auto& s : Of(rec, WM_CHAR))
        chars.push_back(s.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM> { 0xD83D, 0xDE00, 0x4E2D, 'B', 0xE9, 0xD83D, 0xDE00 }));

    rec.Clear();
    SendKey(VK_APPS, true);
    SendKey(VK_APPS, false);
    SendMouseMove(130, 140);
    SendMouseButton(MouseButton::Right, true);
    SendMouseButton(MouseButton::Right, false);
    Pump();
    auto menus = Of(rec, WM_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].lParam, MakeLParam(-1, -1));
    EXPECT_EQ(menus[1].lParam, MakeLParam(130, 140));
    DestroyWindow(hwnd);
}

TEST(FrameInput, TouchAndPenPressesCarryTheSignatureAndPointerMessages)
{
    for (PointerKind kind : { PointerKind::Touch, PointerKind::Pen }) {
        SCOPED_TRACE(kind == PointerKind::Touch ? "touch" : "pen");
        Cleanup cleanup;
        Recorder rec;
        std::vector<std::pair<UINT, uintptr_t>> extras;
        rec.answer = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_POINTERUPDATE && m <= WM_POINTERENTER))
                extras.emplace_back(m, GetMessageExtraInfo());
            return DefWindowProc(h, m, w, l);
        };
        HWND hwnd = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 100, 100);
        Drain();
        SendPointer(kind, 3, PointerStep::Down, 120, 130);
        SendPointer(kind, 3, PointerStep::Update, 140, 150);
        SendPointer(kind, 3, PointerStep::Up, 140, 150);
        Pump();
        std::vector<UINT> order;
        for (auto& [m, extra] : extras) {
            order.push_back(m);
            EXPECT_EQ(extra & kTouchSignatureMask, kTouchSignature) << m;
            // Only a finger is marked as touch; a pen carries the signature alone.
            EXPECT_EQ((extra & kTouchFlag) != 0, kind == PointerKind::Touch) << m;
        }
        EXPECT_EQ(order, (std::vector<UINT> { WM_POINTERENTER, WM_POINTERDOWN, WM_MOUSEMOVE, WM_LBUTTONDOWN,
                                              WM_POINTERUPDATE, WM_MOUSEMOVE, WM_POINTERUP, WM_LBUTTONUP }));
        // A mouse press afterwards carries no signature.
        extras.clear();
        SendMouseButton(MouseButton::Left, true);
        SendMouseButton(MouseButton::Left, false);
        Pump();
        ASSERT_FALSE(extras.empty());
        EXPECT_EQ(extras.back().second, 0u);
        DestroyWindow(hwnd);
    }
}

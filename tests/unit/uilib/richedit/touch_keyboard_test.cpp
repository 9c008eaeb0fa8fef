/*
 * Checks how rich edit fields open the touch keyboard on focus and close it after they lose it.
 * Windows of the keyboard's class take the place of the real one, and their procedure counts the
 * close commands in a map shared by the tests. A focus loss under touch input starts one global
 * timer that another field's focus can cancel, so the tests advance a held clock to either side of
 * the 200 ms delay. Visibility is tested apart from this, through a fake input pane registered as
 * a COM class.
 */
#include "uilib/richedit/touch_keyboard.h"
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/delegate.h"

#include "platform/richedit/messages.h"
#include "platform/sys/com_classes.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// SC_CLOSE messages per window of the keyboard's class.
std::map<ui::HWND, int>& Closes()
{
    // Outlives a single test, so SetUp clears it. Indexing with a window that was never closed
    // inserts 0, which lets the tests compare such windows directly.
    static std::map<ui::HWND, int> closes;
    return closes;
}

ui::LRESULT KeyboardProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Counted and not passed on, since the default handling would close the window and later
    // checks still need it.
    if (msg == ui::WM_SYSCOMMAND && wParam == ui::SC_CLOSE) {
        ++Closes()[hwnd];
        return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

// An input pane that reports a rectangle chosen by the test.
class FakePane final : public IFrameworkInputPane, public sys::IClassFactory {
public:
    ui::RECT location;
    // The object has two IUnknown bases, so a plain cast to that type would be ambiguous. IUnknown
    // is answered through the class factory base, which gives one stable identity.
    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override
    {
        if (iid == IID_IFrameworkInputPane)
            *out = static_cast<IFrameworkInputPane*>(this);
        else if (iid == sys::IID_IClassFactory || iid == sys::IID_IUnknown)
            *out = static_cast<sys::IClassFactory*>(this);
        else
            return sys::E_NOINTERFACE;
        return sys::S_OK;
    }
    // The pane lives on a test's stack, so the counts are constants and a release never deletes
    // it.
    sys::ULONG AddRef() override { return 2; }
    sys::ULONG Release() override { return 1; }
    sys::HRESULT Advise(sys::IUnknown*, sys::IUnknown*, sys::DWORD*) override { return sys::E_NOTIMPL; }
    sys::HRESULT AdviseWithHWND(ui::HWND, sys::IUnknown*, sys::DWORD*) override { return sys::E_NOTIMPL; }
    sys::HRESULT Unadvise(sys::DWORD) override { return sys::E_NOTIMPL; }
    sys::HRESULT Location(ui::RECT* rect) override
    {
        *rect = location;
        return sys::S_OK;
    }
    // Hands out this same object instead of a new one, so a location set by the test is what the
    // code under test reads.
    sys::HRESULT CreateInstance(sys::IUnknown*, sys::REFIID iid, void** out) override { return QueryInterface(iid, out); }
    sys::HRESULT LockServer(sys::BOOL) override { return sys::S_OK; }
};

class TouchKeyboardFixture : public ctrltest::CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        ui::RegisterWindowClass(ui::WindowClass { kTouchKeyboardWindowClass, &KeyboardProc, 0 });
        Closes().clear();
    }
    void TearDown() override
    {
        // The extra info is global state and would make later tests look like touch input.
        UiLib::SetMouseExtraInfo(0);
        // Windows are destroyed before their class is unregistered.
        for (ui::HWND w : m_windows)
            ui::DestroyWindow(w);
        ui::UnregisterWindowClass(kTouchKeyboardWindowClass);
        CtrlHostFixture::TearDown();
    }
    ui::HWND KeyboardWindow(const std::wstring& title)
    {
        ui::WindowDesc desc;
        desc.className = kTouchKeyboardWindowClass;
        desc.title = title;
        desc.cx = 100;
        desc.cy = 50;
        ui::HWND w = ui::CreateWindow(desc);
        m_windows.push_back(w);
        return w;
    }
    CxRichEdit& MakeEdit(int top)
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), CxRect(10, top, 210, top + 30), int(richedit::ES_MULTILINE)), 1);
        Add(&edit, CxRect(10, top, 210, top + 30));
        return edit;
    }
    // The timer id is common to all fields, which is why focus on one field can cancel the close
    // begun by another.
    static bool ClosePending() { return !UiLib::IsGlobalTimerIdle(kTouchKeyboardTimerId, 0); }

private:
    std::vector<ui::HWND> m_windows;
};

TEST_F(TouchKeyboardFixture, FindWindowMatchesAnEmptyTitleOnlyToAnEmptyTitle)
{
    ui::HWND titled = KeyboardWindow(L"Keyboard");
    EXPECT_EQ(ui::FindWindow(kTouchKeyboardWindowClass, L""), 0u);
    // A null title matches any title, while an empty one is a real condition. Looking the keyboard
    // up by an empty title thus passes over other windows of its class.
    EXPECT_EQ(ui::FindWindow(kTouchKeyboardWindowClass, nullptr), titled);
    EXPECT_EQ(ui::FindWindow(kTouchKeyboardWindowClass, L"Keyboard"), titled);
    ui::HWND untitled = KeyboardWindow(L"");
    EXPECT_EQ(ui::FindWindow(kTouchKeyboardWindowClass, L""), untitled);
    EXPECT_EQ(ui::FindWindow(nullptr, L"host"), host.GetHwnd());
    EXPECT_EQ(ui::FindWindow(L"no such class", nullptr), 0u);
}

TEST_F(TouchKeyboardFixture, FocusOpensAndADelayedCloseReachesTheKeyboardOnce)
{
    ui::HWND keyboard = KeyboardWindow(L"");
    // Same class but with a title; it must receive no close at all.
    ui::HWND other = KeyboardWindow(L"Not the keyboard");
    CxRichEdit& first = MakeEdit(10);
    CxRichEdit& second = MakeEdit(60);
    // A value of 1 makes the focus changes count as touch, and 0 further down turns that off.
    UiLib::SetMouseExtraInfo(1);
    first.SetFocus();
    EXPECT_TRUE(first.IsTouchKeyboardShown());
    Closes().clear();

    // A focus move to another field within the delay keeps the keyboard.
    first.KillFocus();
    EXPECT_FALSE(first.IsTouchKeyboardShown());
    EXPECT_TRUE(ClosePending());
    ctrltest::RunFor(clock, 100);
    EXPECT_EQ(Closes()[keyboard], 0);
    second.SetFocus();
    EXPECT_FALSE(ClosePending());
    EXPECT_TRUE(second.IsTouchKeyboardShown());
    Closes().clear();

    // Leaving the field closes the keyboard window after 200 ms, once.
    second.KillFocus();
    ctrltest::RunFor(clock, 150);
    EXPECT_EQ(Closes()[keyboard], 0);
    // 150 + 100 = 250 ms passes the 200 ms delay, and the 500 ms after it show that the timer does
    // not repeat.
    ctrltest::RunFor(clock, 100);
    EXPECT_EQ(Closes()[keyboard], 1);
    ctrltest::RunFor(clock, 500);
    EXPECT_EQ(Closes()[keyboard], 1);
    EXPECT_EQ(Closes()[other], 0);
    EXPECT_FALSE(ClosePending());

    // Without touch input focus changes leave the keyboard alone.
    UiLib::SetMouseExtraInfo(0);
    first.SetFocus();
    first.KillFocus();
    EXPECT_FALSE(ClosePending());
    EXPECT_FALSE(first.IsTouchKeyboardShown());

    // Number-only fields keep it open when they lose the focus.
    UiLib::SetMouseExtraInfo(1);
    first.SetNumberOnly(true);
    first.SetFocus();
    first.KillFocus();
    EXPECT_FALSE(ClosePending());
    EXPECT_TRUE(first.IsTouchKeyboardShown());
    // Closing at once needs no timer.
    Closes().clear();
    HideTouchKeyboard(true);
    // Counted without running the clock or the queue, so the command is delivered within the call.
    EXPECT_EQ(Closes()[keyboard], 1);
}

TEST_F(TouchKeyboardFixture, TheInputPaneDecidesVisibility)
{
    // No input pane on this system: never visible.
    EXPECT_EQ(IsVirtualKeyboardVisible(), 0);
    FakePane pane;
    sys::DWORD cookie = 0;
    ASSERT_EQ(sys::CoRegisterClassObject(CLSID_FrameworkInputPane, static_cast<sys::IClassFactory*>(&pane),
                                         sys::CLSCTX_INPROC_SERVER, sys::REGCLS_MULTIPLEUSE, &cookie),
              sys::S_OK);
    struct Row {
        ui::RECT location;
        int visible;
    };
    // An area without width still counts as shown: 0, 0, 0, 1 gives 1, and only the row of four
    // zeros gives 0.
    for (Row row : { Row { ui::RECT { 0, 0, 0, 0 }, 0 }, Row { ui::RECT { 0, 0, 0, 1 }, 1 },
                     Row { ui::RECT { 0, 700, 1024, 768 }, 1 } }) {
        pane.location = row.location;
        EXPECT_EQ(IsVirtualKeyboardVisible(), row.visible);
    }
    // The registration refers to the local pane, so it has to end before the pane does.
    sys::CoRevokeClassObject(cookie);
}

} // namespace

// Taskbar pictures and buttons of a window, with stand-ins for the desktop
// composition library and the taskbar list, and without them.
#include "ctrl_test_support.h"

#include "uilib/windows/core_ui.h"

#include "platform/gfx/system.h"
#include "platform/ui/taskbar.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Drives a window's taskbar previews and thumbnail buttons, and checks which calls reach the
// system. StandIns puts a fake library loader and a fake taskbar list in place; what the window
// calls is written to global records, which the tests compare. A test must install them before it
// enables previews or sends a request, and one test leaves them out on purpose. Time comes from a
// held clock that RunFor moves on, so refreshes can be counted.
struct DwmCalls {
    std::vector<std::pair<uint32_t, int32_t>> attributes;
    int invalidations { 0 };
    std::vector<gfx::BitmapInfo> thumbnails;
    std::vector<gfx::BitmapInfo> peeks;
    int frees { 0 };
};
DwmCalls g_dwm;

sys::HRESULT SetWindowAttribute(ui::HWND, uint32_t attribute, const void* value, uint32_t size)
{
    // The value is read as a 32-bit integer below, so its size must be 4.
    EXPECT_EQ(size, 4u);
    g_dwm.attributes.push_back({ attribute, *static_cast<const int32_t*>(value) });
    return 0;
}
sys::HRESULT InvalidateIconicBitmaps(ui::HWND)
{
    ++g_dwm.invalidations;
    return 0;
}
// Takes the bitmap's description during the call, so the record does not depend on what becomes of
// the handle later.
gfx::BitmapInfo InfoOf(gfx::HBITMAP bitmap)
{
    gfx::BitmapInfo info;
    EXPECT_TRUE(gfx::GetBitmapInfo(bitmap, &info));
    return info;
}
sys::HRESULT SetIconicThumbnail(ui::HWND, gfx::HBITMAP bitmap, uint32_t)
{
    g_dwm.thumbnails.push_back(InfoOf(bitmap));
    return 0;
}
sys::HRESULT SetIconicLivePreviewBitmap(ui::HWND, gfx::HBITMAP bitmap, const ui::POINT*, uint32_t)
{
    g_dwm.peeks.push_back(InfoOf(bitmap));
    return 0;
}

class FakeDwm : public gfx::ISystemLibraries {
public:
    // Any non-null pointer can stand for a loaded library; other names get null, as if they were
    // not installed.
    void* Load(const std::wstring& name) override { return name == L"Dwmapi.dll" ? this : nullptr; }
    // The addresses lose their types here, so each function above must keep the signature that the
    // caller casts to.
    void* Find(void*, const std::string& name) override
    {
        if (name == "DwmSetWindowAttribute")
            return reinterpret_cast<void*>(&SetWindowAttribute);
        if (name == "DwmInvalidateIconicBitmaps")
            return reinterpret_cast<void*>(&InvalidateIconicBitmaps);
        if (name == "DwmSetIconicThumbnail")
            return reinterpret_cast<void*>(&SetIconicThumbnail);
        if (name == "DwmSetIconicLivePreviewBitmap")
            return reinterpret_cast<void*>(&SetIconicLivePreviewBitmap);
        return nullptr;
    }
    int Free(void*) override
    {
        ++g_dwm.frees;
        // This 1 is what turning the preview off is expected to return.
        return 1;
    }
};

class FakeTaskbar : public ui::ITaskbarList3 {
public:
    // The records are static because the code under test releases the object, which deletes
    // itself, before a test can look at it.
    static inline int made = 0;
    static inline std::vector<std::string> calls;
    static inline bool initFails = false;
    static inline ui::HIMAGELIST images = nullptr;
    // The count of 99 and the address 1 are markers: the 0 and null expected later can only come
    // from a real call. The address is not dereferenced here.
    static inline uint32_t count = 99;
    static inline const ui::THUMBBUTTON* buttons = reinterpret_cast<const ui::THUMBBUTTON*>(1);

    sys::HRESULT HrInit() override
    {
        calls.push_back("HrInit");
        return initFails ? sys::E_FAIL : sys::S_OK;
    }
    sys::HRESULT ThumbBarSetImageList(ui::HWND, ui::HIMAGELIST list) override
    {
        calls.push_back("SetImageList");
        images = list;
        return sys::S_OK;
    }
    sys::HRESULT ThumbBarAddButtons(ui::HWND, uint32_t n, const ui::THUMBBUTTON* b) override
    {
        calls.push_back("AddButtons");
        count = n;
        buttons = b;
        return sys::S_OK;
    }
    void Release() override
    {
        // The entry is made before the object deletes itself.
        calls.push_back("Release");
        delete this;
    }
};

// Paints its thumbnail once per request, marking the first pixel.
class PreviewWnd : public CxCoreUi {
public:
    int thumbnails { 0 };
    int peeks { 0 };

protected:
    void RenderThumbnail(CxPreviewBitmap* bitmap) override
    {
        ++thumbnails;
        // The running number goes into the pixel, so a test can tell which request painted the
        // bitmap last. The bitmap may be absent, hence the check.
        if (bitmap->GetBitmap())
            bitmap->GetBitmap()->Pixels()->SetPixel(0, 0, 0xFF000000u + static_cast<uint32_t>(thumbnails));
    }
    void RenderLivePreview(CxPreviewBitmap*) override { ++peeks; }
};

class TaskbarPreview : public ::testing::Test {
protected:
    // The records outlive a test, so they are cleared before the window is created. The popup is
    // 200 x 100 without a frame, which makes its client area the same size.
    void SetUp() override
    {
        g_dwm = DwmCalls {};
        FakeTaskbar::made = 0;
        FakeTaskbar::calls.clear();
        FakeTaskbar::initFails = false;
        ASSERT_TRUE(win.Create(0, CxRect(10, 10, 210, 110), L"preview", ui::WS_VISIBLE | ui::WS_POPUP, 0));
        Pump();
    }
    void TearDown() override
    {
        win.Destroy();
        gfx::SetSystemLibraries(nullptr);
        ui::SetTaskbarListFactory({});
        RunFor(clock, 60, 10);
    }
    // Not part of SetUp, so that a test can also run without the library and the taskbar list.
    void StandIns()
    {
        gfx::SetSystemLibraries(&dwm);
        ui::SetTaskbarListFactory([] {
            ++FakeTaskbar::made;
            return new FakeTaskbar;
        });
    }
    ui::LRESULT Request(ui::UINT msg, int width, int height)
    {
        // These requests carry the height in the low word and the width in the high word, the
        // reverse of a mouse position.
        return ui::SendMessage(win.GetHwnd(), msg, 0, ui::MakeLParam(height, width));
    }

    HeldClock clock;
    TimerThread timers;
    FakeDwm dwm;
    PreviewWnd win;
};

TEST_F(TaskbarPreview, PreviewsRefreshAtThePeriodAndStopWhenTurnedOffOrWhenTheWindowGoes)
{
    StandIns();
    EXPECT_EQ(win.EnableIconicPreview(true, 100), 1);
    EXPECT_EQ(g_dwm.attributes, (std::vector<std::pair<uint32_t, int32_t>> { { 7, 1 }, { 10, 1 } }));
    RunFor(clock, 350, 5);
    // A period of 100 falls due at 100, 200 and 300 within 350.
    EXPECT_EQ(g_dwm.invalidations, 3);
    EXPECT_EQ(win.EnableIconicPreview(false, 100), 1) << "what freeing the library gave";
    EXPECT_EQ(g_dwm.frees, 1);
    RunFor(clock, 300, 5);
    EXPECT_EQ(g_dwm.invalidations, 3);

    win.EnableIconicPreview(true, 50);
    RunFor(clock, 120, 5);
    // The count is noted just before the window goes, because only its standing still afterwards
    // matters.
    int seen = g_dwm.invalidations;
    EXPECT_GT(seen, 3);
    // The preview is still on here, so destroying the window has to end the refresh by itself.
    win.Destroy();
    RunFor(clock, 300, 5);
    EXPECT_EQ(g_dwm.invalidations, seen);
}

TEST_F(TaskbarPreview, AThumbnailRequestOfTheSameSizeKeepsTheBitmapAndThePeekTakesTheClientSize)
{
    StandIns();
    // The request goes on to default processing, whose answer it gets.
    Request(ui::WM_DWMSENDICONICTHUMBNAIL, 160, 90);
    gfx::Bitmap* first = win.GetThumbnail()->GetBitmap();
    ASSERT_NE(first, nullptr);
    Request(ui::WM_DWMSENDICONICTHUMBNAIL, 160, 90);
    EXPECT_EQ(win.GetThumbnail()->GetBitmap(), first);
    // The 2 in the pixel shows that the second request painted again, into the bitmap it kept.
    EXPECT_EQ(first->GetPixel(0, 0).value, 0xFF000002u) << "the window drew over its own last picture";
    ASSERT_EQ(g_dwm.thumbnails.size(), 2u);
    EXPECT_EQ(g_dwm.thumbnails[1].width, 160);
    EXPECT_EQ(g_dwm.thumbnails[1].height, 90);
    // A changed width is enough to need a new bitmap size.
    Request(ui::WM_DWMSENDICONICTHUMBNAIL, 120, 90);
    EXPECT_EQ(win.GetThumbnail()->Width(), 120);
    EXPECT_EQ(win.thumbnails, 3);

    // The request names the size 0 x 0, so the 200 x 100 below must come from the window's client
    // area.
    EXPECT_EQ(Request(ui::WM_DWMSENDICONICLIVEPREVIEWBITMAP, 0, 0), 1);
    ASSERT_EQ(g_dwm.peeks.size(), 1u);
    EXPECT_EQ(g_dwm.peeks[0].width, 200);
    EXPECT_EQ(g_dwm.peeks[0].height, 100);
}

TEST_F(TaskbarPreview, MessageZeroNeverCountsAndEmptyButtonsGiveANullImageListAndNoButtons)
{
    StandIns();
    // Message 0 is sent before the buttons are enabled, when the window may have no button message
    // yet; a bare comparison with an unset number of 0 would match it.
    ui::SendMessage(win.GetHwnd(), ui::WM_NULL, 0, 0);
    win.EnableThumbButtons(true);
    ASSERT_NE(win.GetTaskbarButtonMessage(), 0u);
    ui::SendMessage(win.GetHwnd(), ui::WM_NULL, 0, 0);
    EXPECT_EQ(FakeTaskbar::made, 0);

    // The registered message makes one list object, which must be initialised first and released
    // last.
    ui::SendMessage(win.GetHwnd(), win.GetTaskbarButtonMessage(), 0, 0);
    EXPECT_EQ(FakeTaskbar::made, 1);
    EXPECT_EQ(FakeTaskbar::calls, (std::vector<std::string> { "HrInit", "SetImageList", "AddButtons", "Release" }));
    EXPECT_EQ(FakeTaskbar::images, nullptr);
    EXPECT_EQ(FakeTaskbar::count, 0u);
    EXPECT_EQ(FakeTaskbar::buttons, nullptr);

    FakeTaskbar::calls.clear();
    FakeTaskbar::initFails = true;
    ui::SendMessage(win.GetHwnd(), win.GetTaskbarButtonMessage(), 0, 0);
    // After a failed start nothing more is asked of the list, but it must still be released.
    EXPECT_EQ(FakeTaskbar::calls, (std::vector<std::string> { "HrInit", "Release" }));
}

TEST_F(TaskbarPreview, WithoutTheLibraryNothingIsArmedAndTheRequestsAnswerZero)
{
    // Turning previews on answers 1 even without the library, so the return value does not show
    // whether a refresh is running; the timer check does.
    EXPECT_EQ(win.EnableIconicPreview(true, 100), 1);
    EXPECT_FALSE(UiLib::HasGlobalTimer(kPreviewRefreshTimerId, reinterpret_cast<CxTimerOwner>(&win)));
    EXPECT_EQ(Request(ui::WM_DWMSENDICONICTHUMBNAIL, 160, 90), 0);
    EXPECT_EQ(Request(ui::WM_DWMSENDICONICLIVEPREVIEWBITMAP, 0, 0), 0);
    EXPECT_EQ(win.thumbnails + win.peeks, 0);
    // Nothing was loaded, so there is nothing to free and the answer is 0, where the first test
    // gets 1.
    EXPECT_EQ(win.EnableIconicPreview(false, 100), 0);
    win.EnableThumbButtons(true);
    ui::SendMessage(win.GetHwnd(), win.GetTaskbarButtonMessage(), 0, 0);
    EXPECT_EQ(FakeTaskbar::made, 0);
}

} // namespace

/*
 * Puts bitmap and extended objects into a rich edit and checks their size, key, position in the
 * text and mouse handling. A test makes its pictures with Picture(), inserts them at the caret and
 * reads them back with ObjectAt(), which goes through the edit's OLE interface and not through
 * anything the insertion returned. An object fills one character position, so the tests find it by
 * its index in the text. The fixture owns the bitmaps and deletes them in TearDown(); `owner`
 * records what the edit reports.
 */
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "uilib/base/dpi.h"
#include "uilib/windows/active_control.h"
#include "uilib/windows/active_control_module.h"

#include "platform/gfx/device_caps.h"
#include "platform/gfx/gdi.h"
#include "platform/richedit/messages.h"
#include "platform/ui/system.h"
#include "platform/sys/message_box.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace richedit;
using richedittest::OwnerLog;

namespace {

// 280 px wide and 180 px high; the point (250, 150) used further down lies inside it.
constexpr CxRect kEditRect(20, 10, 300, 190);

// Packs y into the high word and x into the low one; the 16-bit casts keep a negative x from
// spilling into y.
ui::LPARAM PointParam(int x, int y) { return ui::LPARAM((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x))); }

class RichEditObjectsFixture : public ctrltest::CtrlHostFixture {
protected:
    void TearDown() override
    {
        // The fixture keeps its claim on a bitmap after handing it to the edit, so each one is
        // deleted here, whether its insertion worked or not.
        for (gfx::HBITMAP b : m_bitmaps)
            gfx::DeleteObject(b);
        CtrlHostFixture::TearDown();
    }
    CxRichEdit& MakeEdit()
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), kEditRect, int(ES_MULTILINE)), 1);
        Add(&edit, kEditRect);
        SetRichEditFont(&edit, 12, 0, L"");
        // Rich text is switched on before anything is inserted, since these tests put objects
        // among the characters.
        edit.SetRichText(true);
        edit.SetNotifySink(&owner);
        return edit;
    }
    // Makes a bitmap filled with one colour and records it for deletion, so the caller must not
    // delete it.
    gfx::HBITMAP Picture(int w, int h, uint32_t pixel = 0xFF00C000)
    {
        void* bits = nullptr;
        gfx::HBITMAP b = gfx::CreateDIBSection(w, h, &bits);
        gfx::BitmapInfo info;
        gfx::GetBitmapInfo(b, &info);
        // The stride is in bytes, so a quarter of it is the row step in 32-bit pixels. Using it
        // instead of `w` stays right if rows are padded.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                static_cast<uint32_t*>(info.bits)[size_t(y) * size_t(info.stride / 4) + size_t(x)] = pixel;
        m_bitmaps.push_back(b);
        return b;
    }
    // The object at a position with its key and its extent in pixels.
    struct Placed {
        std::wstring key;
        // -1 means that no object was found, which differs from 0, the size of an object with an
        // empty box.
        int width { -1 };
        int height { -1 };
    };
    static Placed ObjectAt(CxRichEdit& edit, int cp)
    {
        // Interface pointers handed out here come with a reference that the caller has to release;
        // Adopt() takes it over without adding another.
        Placed out;
        auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
        REOBJECT o;
        // REO_IOB_USE_CP makes the lookup go by this position instead of by an object index, so it
        // has to be set before the call.
        o.cp = cp;
        if (!ole || ole->GetObject(REO_IOB_USE_CP, &o, REO_GETOBJ_POLEOBJ) != sys::S_OK || !o.poleobj)
            return out;
        auto object = sys::ComPtr<IOleObject>::Adopt(o.poleobj);
        SIZEL extent {};
        object->GetExtent(sys::DVASPECT_CONTENT, &extent);
        gfx::HDC dc = ui::GetDC(0);
        int dx = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX), dy = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY);
        ui::ReleaseDC(0, dc);
        // Extents are in HIMETRIC, 2540 to the inch: at 96 dpi an extent of 2540 comes out as 96
        // px.
        out.width = UiLib::MulDiv(extent.cx, dx, 2540);
        out.height = UiLib::MulDiv(extent.cy, dy, 2540);
        sys::ComPtr<IActiveControl> control;
        object->QueryInterface(IID_IActiveControl, control.PutVoid());
        sys::BSTR key = nullptr;
        // An object that has no such interface, or gives no key, keeps its size and just has an
        // empty key.
        if (control && control->GetShortKey(&key) == sys::S_OK && key) {
            // Copied unit by unit, because a BSTR's characters need not be as wide as wchar_t.
            for (uint32_t i = 0; i < sys::SysStringLen(key); ++i)
                out.key += wchar_t(key[i]);
            sys::SysFreeString(key);
        }
        return out;
    }
    // The width that text and objects can use, taken from the view rectangle, which may be
    // narrower than the control.
    static int Available(CxRichEdit& edit)
    {
        ui::RECT view;
        edit.GetViewRect(&view);
        return view.right - view.left;
    }

    OwnerLog owner;

private:
    std::vector<gfx::HBITMAP> m_bitmaps;
};

TEST_F(RichEditObjectsFixture, ImagesAreFittedToTheViewOnlyWhenAskedAndWide)
{
    CxRichEdit& edit = MakeEdit();
    const int available = Available(edit);
    ASSERT_GT(available, 10);
    const int h = 40;
    struct Row {
        const char* what;
        int width;
        bool fit;
        // An object is 2 px larger than its bitmap in each direction, so a height of 40 gives 42.
        // When fitted, the width becomes the view's and the height shrinks in proportion: for a
        // view of 280 px, a 380 px bitmap gives 382, and 280 / 382 * 42 is cut to 30.
        int extentWidth;
        int extentHeight;
    } rows[] = {
        { "wider, fitted", available + 100, true, available, int(float(available) / float(available + 102) * float(h + 2)) },
        { "wider, not fitted", available + 100, false, available + 102, h + 2 },
        { "width + 2 equals the view", available - 2, true, available, h + 2 },
        { "one pixel narrower", available - 3, true, available - 1, h + 2 },
    };
    // The last two rows mark the limit: an object exactly as wide as the view is not scaled, nor
    // is a narrower one enlarged, even with fitting on.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes the previous row's object, so the new one is at position 0 again.
        edit.SetText(L"");
        // The bitmap loads under the caller's key only.
        std::string what = row.what;
        ASSERT_TRUE(edit.InsertBitmapObject(Picture(row.width, h), std::wstring(what.begin(), what.end()), row.fit, nullptr, L""));
        Placed p = ObjectAt(edit, 0);
        // HIMETRIC rounds each way by at most one pixel.
        EXPECT_NEAR(p.width, row.extentWidth, 1);
        EXPECT_NEAR(p.height, row.extentHeight, 1);
    }
}

TEST_F(RichEditObjectsFixture, AnEmptyKeyGetsAFreshGuidAndAGivenKeyStays)
{
    CxRichEdit& edit = MakeEdit();
    ASSERT_TRUE(edit.InsertBitmapObject(Picture(10, 10), L"", false, nullptr, L""));
    ASSERT_TRUE(edit.InsertBitmapObject(Picture(10, 10), L"my-own-Key", false, nullptr, L""));
    const std::wstring fresh = ObjectAt(edit, 0).key;
    // 32 hex digits and 4 dashes make 36, so the key has no braces; the loop also insists on lower
    // case.
    ASSERT_EQ(fresh.size(), 36u);
    for (wchar_t c : fresh)
        EXPECT_TRUE(c == L'-' || std::isdigit(int(c)) || (c >= L'a' && c <= L'f')) << char(c);
    EXPECT_EQ(ObjectAt(edit, 1).key, L"my-own-Key");
    // An extended object with an empty box takes no room.
    StExOleInfo info;
    ASSERT_TRUE(edit.InsertExtendedObject(&info, CxRect(), L"box", nullptr, L""));
    Placed box = ObjectAt(edit, 2);
    EXPECT_EQ(box.width, 0);
    EXPECT_EQ(box.height, 0);
    EXPECT_EQ(box.key, L"box");
    // A null bitmap is refused before the text changes: the length stays at 3, one for each object
    // inserted so far.
    EXPECT_FALSE(edit.InsertBitmapObject(nullptr, L"", false, nullptr, L""));
    EXPECT_EQ(edit.GetTextLength(), 3);
}

// Makes the class lookup fail on purpose and checks that the user sees one message box and the
// text is left as it was.
TEST_F(RichEditObjectsFixture, AFailingClassLookupShowsTheErrorBoxAndLeavesTheText)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"ab");
    edit.SetSel(1, 1);
    std::vector<sys::MessageBoxRequest> boxes;
    // The hook answers in place of a real box, which would otherwise wait for someone to press OK.
    sys::MessageBoxHook before = sys::SetMessageBoxHook([&](const sys::MessageBoxRequest& box) {
        boxes.push_back(box);
        return sys::kIdOk;
    });
    UiLib::SetActiveControlLookupFailure(sys::CLASS_E_CLASSNOTAVAILABLE);
    bool inserted = edit.InsertBitmapObject(Picture(10, 10), L"", false, nullptr, L"");
    // The failure and the hook are global, so both are put back before the first check that could
    // end the test.
    UiLib::SetActiveControlLookupFailure(sys::S_OK);
    sys::SetMessageBoxHook(before);
    EXPECT_FALSE(inserted);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Insert Ole Error!");
    EXPECT_EQ(boxes[0].text, sys::HResultText(sys::CLASS_E_CLASSNOTAVAILABLE));
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].flags, sys::kMbOk);
    EXPECT_EQ(edit.GetText(), L"ab");
    // Position 1 is where the object would have gone, between the two letters.
    EXPECT_EQ(ObjectAt(edit, 1).width, -1) << "no object was left in the text";
    // The lookup works again afterwards.
    EXPECT_TRUE(edit.InsertBitmapObject(Picture(10, 10), L"", false, nullptr, L""));
    // Two letters and one object.
    EXPECT_EQ(edit.GetTextLength(), 3);
}

// RouteMouseToObject() finds the object under the point, offers it the message and, for some
// messages, tells the owner. The test goes through messages with and without a notice, then a
// point with no object.
TEST_F(RichEditObjectsFixture, TheMouseOverAnObjectReachesItAndItsOwner)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"ab");
    edit.SetSel(1, 1);
    ASSERT_TRUE(edit.InsertBitmapObject(Picture(30, 30), L"pic", false, nullptr, L"a tip"));
    ui::RECT box;
    edit.GetObjectRect(&box, 1, nullptr);
    auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
    REOBJECT o;
    o.cp = 1;
    ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &o, REO_GETOBJ_POLEOBJ), sys::S_OK);
    auto object = sys::ComPtr<IOleObject>::Adopt(o.poleobj);
    // Asked again with the object itself; the points below are worked out from this rectangle.
    edit.GetObjectRect(&box, 1, object.Get());
    ASSERT_GT(box.right - box.left, 20);
    const ui::LPARAM over = PointParam((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    // 60 px beyond the object's lower right corner, well clear of it.
    const ui::LPARAM away = PointParam(box.right + 60, box.bottom + 60);

    // A right press is offered to the object only; the owner hears nothing.
    owner.notes.clear();
    edit.RouteMouseToObject(0, ui::WM_RBUTTONDOWN, 0, over, 0);
    EXPECT_TRUE(owner.notes.empty());

    // A hover shows the object's tip and tells the owner with the key.
    edit.RouteMouseToObject(1, ui::WM_MOUSEHOVER, 0, over, kRichNotifyObjectHover);
    EXPECT_EQ(edit.GetToolTipText(), L"a tip");
    ASSERT_TRUE(owner.Saw(kRichNotifyObjectHover));
    // The log stores just the pointer, so the key is read right after the call that sent it.
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(owner.notes.back().data)), L"pic");
    // A release over it does not notify; a double click does.
    owner.notes.clear();
    edit.RouteMouseToObject(1, ui::WM_LBUTTONUP, 0, over, kRichNotifyObjectUp);
    EXPECT_FALSE(owner.Saw(kRichNotifyObjectUp));
    edit.RouteMouseToObject(1, ui::WM_LBUTTONDBLCLK, 0, over, kRichNotifyObjectDblClk);
    EXPECT_TRUE(owner.Saw(kRichNotifyObjectDblClk));
    // Nothing under the point: no object, no notice.
    owner.notes.clear();
    EXPECT_EQ(edit.RouteMouseToObject(6, ui::WM_MOUSEMOVE, 0, away, 0), 0);
    EXPECT_TRUE(owner.notes.empty());
}

// The capture slot remembers which object took the last mouse move. A move that lands elsewhere
// has to empty it, or that object would go on counting as the one under the mouse.
TEST_F(RichEditObjectsFixture, AMoveOffTheObjectThatTookTheLastMoveEndsItsClaim)
{
    CxRichEdit& edit = MakeEdit();
    ASSERT_TRUE(edit.InsertBitmapObject(Picture(30, 30), L"pic", false, nullptr, L""));
    auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
    REOBJECT o;
    o.cp = 0;
    ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &o, REO_GETOBJ_POLEOBJ), sys::S_OK);
    auto object = sys::ComPtr<IOleObject>::Adopt(o.poleobj);
    // The object claims the slot as it does on each move it takes.
    edit.SetCaptureOwner(intptr_t(object.Get()), true);
    // The point is inside the edit but far from the 30 px picture at the start of the text.
    edit.RouteMouseToObject(6, ui::WM_MOUSEMOVE, 0, PointParam(250, 150), 0);
    // 0 means that no object holds the slot.
    EXPECT_EQ(edit.GetCaptureOwner(), 0);
}

} // namespace

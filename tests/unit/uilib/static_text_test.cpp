// The label: links recorded by its markup paint as click targets, its sizes
// from its text and images, and repaints only when its text changes.
#include "ctrl_test_support.h"
#include "paint_test_support.h"

#include "uilib/paint/paint_context.h"
#include "uilib/controls/static_text.h"

#include "platform/gfx/screen_dc.h"
#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Runs the label inside a host window and checks what painting, sizing and setting text leave
// behind. Links exist only after a paint, so the link test takes a snapshot before it reads areas
// or clicks. Clicks go straight to the label's message handler, while cursor and update region are
// checked through the host and its message pump. Drawing is judged by the box around the red
// pixels of a snapshot.
class StaticText : public CtrlHostFixture {
protected:
    // Gives back the handler's own return value, 1 when the label took the message and 0 when it
    // did not; the message result is dropped.
    int Send(ui::UINT msg, int x, int y)
    {
        ui::LRESULT result = 0;
        return label.HandleMessage(msg, 0, ui::MakeLParam(x, y), &result);
    }
    CxStatic label;
};

TEST_F(StaticText, ElevenLinksRecordTenAreasAndOnlyRecordedOnesAreClickTargets)
{
    Add(&label, CxRect(10, 0, 300, 200));
    label.SetOptionFlag(true);
    label.SetTextFormat(0);
    std::wstring text;
    // The number after # comes back as the link's data, so data is the index plus one. The line
    // breaks put link i on line i.
    for (int i = 0; i < 11; ++i)
        text += L"<a><d #" + std::to_wstring(i + 1) + L">Link " + std::to_wstring(i) + L"</a>\n";
    label.SetText(text, false);
    EXPECT_FALSE(label.HasContent()) << "no link before the paint";
    auto shot = Snapshot();
    Keep(*shot, "static-links");
    ASSERT_EQ(label.LinkCount(), 10);
    EXPECT_TRUE(label.HasContent());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(label.Link(i).line, i);
        EXPECT_EQ(label.Link(i).data, i + 1);
        EXPECT_EQ(label.Link(i).text, L"Link " + std::to_wstring(i));
    }
    std::vector<StLinkArea> clicked;
    label.SetLinkCallback([&](StLinkArea area) { clicked.push_back(area); });
    // The index counts from 0, so this is the tenth and last recorded link.
    const CxRect& ninth = label.Link(9).rect;
    // The distance between two neighbouring tops is the height of a line. Added to the middle of
    // the last recorded link, it lands in the middle of the eleventh line.
    int step = ninth.top - label.Link(8).rect.top;
    ASSERT_GT(step, 0);
    // The eleventh line is drawn but not recorded.
    int x = ninth.left + 3, y = (ninth.top + ninth.bottom) / 2 + step;
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, x, y), 0);
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, x, y), 0);
    EXPECT_TRUE(clicked.empty());
    const CxRect& fourth = label.Link(3).rect;
    x = fourth.left + 3;
    y = (fourth.top + fourth.bottom) / 2;
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, x, y), 1);
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, x, y), 1);
    // A press and a release on the same link make one click, reported with a copy of the link's
    // area.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].text, L"Link 3");
    EXPECT_EQ(clicked[0].data, 4);
    EXPECT_EQ(clicked[0].rect, fourth);
    // The cursor over a link, moved there by the window.
    MoveTo(x, y);
    // The cursor changes while the mouse messages are handled, so they must be pumped before it is
    // read.
    Pump();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(ui::IDC_HAND));
    // x 290 is still inside the label, which ends at 300, but to the right of the link's text.
    MoveTo(290, y);
    Pump();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(ui::IDC_ARROW)) << "beside the links the window's cursor";
}

TEST_F(StaticText, SizesFromItsTextAndItsImages)
{
    Add(&label, CxRect(10, 10, 10, 10));
    label.SetTextFormat(0);
    gfx::HDC dc = gfx::GetDC(0);
    CxSize two, one;
    {
        // The inner block ends the graphics object before the device context under it is released.
        CxGraphics g(dc, CxRect(0, 0, 1000, 1000));
        label.SetText(L"first line\nsecond", false);
        two = label.MeasureText(&g);
        label.SetText(L"one line", false);
        one = label.MeasureText(&g);
    }
    gfx::ReleaseDC(0, dc);
    ASSERT_GT(two.cy, one.cy);
    // With true the label fits its rectangle to the text, where the false above leaves it alone.
    label.SetText(L"first line\nsecond", true);
    // Text of several lines gets kStaticLinesExtra on top of its measured height; a single line,
    // further down, does not.
    EXPECT_EQ(label.GetRect(), CxRect(10, 10, 10 + two.cx, 10 + two.cy + kStaticLinesExtra));
    // One line keeps a height it has; the width stays within the limits.
    label.SetMinSize(CxPoint(200, 0), false);
    label.SetText(L"one line", true);
    EXPECT_EQ(label.GetRect(), CxRect(10, 10, 210, 10 + two.cy + kStaticLinesExtra));
    // An emptied rectangle has no height to keep, so the next fit has to take the height of the
    // text.
    label.SetRect(CxRect(10, 10, 10, 10), false);
    label.SetMinSize(CxPoint(0, 0), false);
    // The maximum of 20 cuts the width below that of the text: 10 + 20 = 30.
    label.SetMaxSize(CxPoint(20, 1000), false);
    label.SizeToText();
    EXPECT_EQ(label.GetRect(), CxRect(10, 10, 30, 10 + one.cy)) << "an empty height takes the text's";

    // From images: none gives 0 x 0.
    CxStatic& bare = Make<CxStatic>();
    bare.Create(host.GetHwnd(), CxRect(10, 10, 0, 0), 0);
    EXPECT_EQ(bare.GetRect(), CxRect(10, 10, 10, 10));
    CxStatic& pictured = Make<CxStatic>();
    auto s = gfx::Surface::Create(20, 8);
    std::string path = testing::TempDir() + "static-image.png";
    ASSERT_TRUE(s->WritePng(path));
    // The image must be set before Create, which does the sizing. Only slot 1 is filled, so the
    // size cannot come from slot 0 alone; 20 x 8 gives 30 and 18.
    pictured.SetStateImageFile(1, std::wstring(path.begin(), path.end()), false);
    pictured.Create(host.GetHwnd(), CxRect(10, 10, 0, 0), 0);
    EXPECT_EQ(pictured.GetRect(), CxRect(10, 10, 30, 18));
}

TEST_F(StaticText, TheSameTextAgainWithoutFitLeavesNoUpdateRegion)
{
    Add(&label, CxRect(10, 10, 200, 40));
    label.SetText(L"Meeting", false);
    Pump(); // paints and validates
    // The region must be empty first, or the check after the repeated text would prove nothing.
    ASSERT_TRUE(ui::GetUpdateRects(host.GetHwnd()).empty());
    label.SetText(L"Meeting", false);
    EXPECT_TRUE(ui::GetUpdateRects(host.GetHwnd()).empty());
    // A changed text must still invalidate, so the label cannot pass by not repainting at all.
    label.SetText(L"Meeting room", false);
    EXPECT_FALSE(ui::GetUpdateRects(host.GetHwnd()).empty());
}

TEST_F(StaticText, DrawsItsTextInTheNormalColourMovedByTheOffset)
{
    Add(&label, CxRect(10, 10, 200, 40));
    // White in all four states keeps the background out of the search for red, because its green
    // is far above the limit.
    label.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    label.SetTextColor(0xFFFF0000);
    label.SetTextFormat(0);
    label.SetText(L"WWW", false);
    // Finds the smallest box around the strongly red pixels, with right and bottom exclusive: a
    // single one at (40, 12) gives 40, 12, 41, 13. Without any, right stays at -1, which the
    // assertion below looks for.
    auto ink = [](const gfx::Surface& s) {
        CxRect box(10000, 10000, -1, -1);
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) {
                uint32_t p = s.Pixel(x, y);
                if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 90) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                }
            }
        return box;
    };
    CxRect plain = ink(*Snapshot());
    ASSERT_GE(plain.right, 0) << "red text drawn";
    label.SetTextOffset(30, 5);
    CxRect moved = ink(*Snapshot());
    // The text is the same in both snapshots, so the edges of the box differ by exactly the
    // offset.
    EXPECT_EQ(moved.left - plain.left, 30);
    EXPECT_EQ(moved.top - plain.top, 5);
}

} // namespace

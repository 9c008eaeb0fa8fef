// Check items and the choice box, driven by clicks on their "BtnCheck"
// buttons in a headless host window; images come from a resource bundle.
#include "ctrl_test_support.h"

#include "uilib/controls/choice_box.h"

#include "platform/gfx/surface.h"
#include "platform/sys/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// These ids tie the bundle entries, the pairs built by Pairs and the key endings read by Shows
// together, so a test tells which image a button uses from the number alone, without comparing
// pixels.
constexpr int kChecked = 9001, kUnchecked = 9002, kOtherChecked = 9003;

// The surface is written to a file and read back to get its encoded bytes. The decimal colour is
// part of the file name, so the three images do not overwrite each other: 0xFF00A000 goes to
// check-4278231040.png.
std::vector<unsigned char> PngOf(uint32_t argb)
{
    auto s = gfx::Surface::Create(14, 14);
    s->Fill(argb);
    std::string path = testing::TempDir() + "check-" + std::to_string(argb) + ".png";
    // EXPECT is used because an ASSERT can't stand in a function that returns a value; after a
    // failed write the reading below still runs.
    EXPECT_TRUE(s->WritePng(path));
    // Binary mode matters, as text mode on Windows would change line-end bytes inside the PNG.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The program's bundle in this test program: three 14 x 14 check images.
bool RegisterImages()
{
    // The static is initialised once per process, so the bundle is registered once although SetUp
    // asks before each test. A failed first attempt is remembered too.
    static const bool done = [] {
        // The entries below hold bare pointers into these vectors, so the vectors are static and
        // stay alive as long as the entries do.
        static const std::vector<unsigned char> images[] = { PngOf(0xFF00A000), PngOf(0xFF909090), PngOf(0xFF0000FF) };
        static const sys::ResourceEntry entries[] = {
            { "PNG", kChecked, images[0].data(), images[0].size() },
            { "PNG", kUnchecked, images[1].data(), images[1].size() },
            { "PNG", kOtherChecked, images[2].data(), images[2].size() },
        };
        sys::RegisterResourceBundle("uilib-check-images", entries, true);
        // The lookup goes through the program module, not the bundle's own name, so true means
        // that the images are reachable the way a program resource is.
        return sys::FindResource(sys::kProgramModule, "PNG", kChecked).has_value();
    }();
    return done;
}

// All four entries carry the same id, so the key tells which set the button has, whichever entry
// it draws from.
CxImagePairs Pairs(int id) { return { { { id, L"PNG" }, { id, L"PNG" }, { id, L"PNG" }, { id, L"PNG" } } }; }

struct Sink : CxCtrlNotify {
    std::vector<StCtrlNotifyRecord> got;
    // Copies the record, so a test can inspect it after the call without relying on the sender's
    // pointer.
    void OnNotify(StCtrlNotifyRecord* r) override { got.push_back(*r); }
};

// The cast is unchecked, so pass only a CxButton. The key must end in a colon and the id: for 9002
// the tail is ":9002", and the colon keeps a key ending in ":19002" from matching.
bool Shows(CxAncestor* button, int id)
{
    std::wstring key = static_cast<CxButton*>(button)->GetStateImageKey(0);
    std::wstring tail = L":" + std::to_wstring(id);
    // The length is compared first, because with a shorter or empty key the subtraction would wrap
    // round and compare would throw.
    return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
}

class CheckItems : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        ASSERT_TRUE(RegisterImages()) << "another program bundle holds handle 0";
    }
    // A click on the item's check button where the last paint put it.
    void ClickCheck(CxBoxSelect* item)
    {
        Snapshot();
        const CxRect& r = item->GetCheckButton()->GetRect();
        // A failure here only leaves this helper and the test body goes on, so callers check the
        // number of notifications before indexing them.
        ASSERT_FALSE(r.IsEmpty());
        // Moves one millisecond past the double-click time, so that two calls in a row count as
        // two single clicks.
        clock.Advance(ui::kDoubleClickMs + 1);
        MoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Press();
        Release();
        Tick();
    }
    Sink sink;
};

TEST_F(CheckItems, ACheckItemFlipsOnClicksAndTellsItsSink)
{
    CxBoxSelect& item = Make<CxBoxSelect>();
    Add(&item, CxRect(10, 10, 200, 20));
    item.SetCheckImages(true, Pairs(kChecked));
    item.SetCheckImages(false, Pairs(kUnchecked));
    item.SetCheck(false);
    item.SetNotify(&sink);
    CxAncestor* button = item.GetCheckButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetRect().Width(), 14) << "sized from its images";
    // Add gave the row a height of 10, from 10 to 20, which is less than the 14-pixel image.
    EXPECT_EQ(item.GetRect().Height(), 14) << "the row grows to the button";
    EXPECT_EQ(item.GetTextMargins().left, 5 + 14 + kCheckTextGap) << "the text follows the button";
    EXPECT_TRUE(Shows(button, kUnchecked));
    ClickCheck(&item);
    ClickCheck(&item);
    // The item starts unchecked, so the first click reports 1 for checked and the second 2 for
    // unchecked; the value is not a plain boolean.
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].sender, &item);
    EXPECT_EQ(sink.got[0].code, kNotifyCheckClicked);
    EXPECT_EQ(sink.got[0].value, 1);
    EXPECT_EQ(sink.got[1].value, 2);
    EXPECT_FALSE(item.IsChecked());
    // New checked images while unchecked show nothing new until checked;
    // SetCheck tells no one.
    item.SetCheckImages(true, Pairs(kOtherChecked));
    EXPECT_TRUE(Shows(button, kUnchecked));
    item.SetCheck(true);
    EXPECT_TRUE(Shows(button, kOtherChecked));
    EXPECT_TRUE(item.IsChecked());
    EXPECT_EQ(sink.got.size(), 2u);
}

// One box goes through three phases: radio group, independent toggles, then title and image
// changes. The sink is never cleared, so the expected counts run on as 1, 2 and 4.
TEST_F(CheckItems, AChoiceBoxIsARadioGroupOrToggles)
{
    CxBoxSingle& box = Make<CxBoxSingle>();
    box.SetOrientation(1);
    box.SetArrangeMode(1);
    box.SetItemImages(true, Pairs(kChecked));
    box.SetItemImages(false, Pairs(kUnchecked));
    CxBoxSelect* items[3];
    for (int i = 0; i < 3; ++i) {
        items[i] = box.AddItem(i + 1, L"Option " + std::to_wstring(i + 1));
        items[i]->SetFixedSize(CxPoint(200, 24));
        // Each item has two numbers: the one given to AddItem, 1 to 3, which Select and
        // GetSelection use, and this id, 101 to 103, which IsChecked takes.
        items[i]->SetId(100 + i + 1);
    }
    box.SetNotify(&sink);
    Add(&box, CxRect(10, 10, 250, 150));
    box.Select(1);
    EXPECT_TRUE(items[0]->IsChecked());
    EXPECT_TRUE(box.IsChecked(101));
    EXPECT_TRUE(sink.got.empty()) << "Select never notifies";
    // No item has the number 99, and such a call leaves the old selection in place.
    box.Select(99);
    EXPECT_EQ(box.GetSelection(), 1);

    ClickCheck(items[1]);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].sender, &box);
    EXPECT_EQ(sink.got[0].code, kNotifyChoiceChanged);
    EXPECT_EQ(sink.got[0].value, 1);
    // The box is the sender, not the item, so data says which item was clicked, here 2, while
    // value gives its state.
    EXPECT_EQ(sink.got[0].data, 2);
    EXPECT_FALSE(items[0]->IsChecked());
    EXPECT_TRUE(items[1]->IsChecked());
    EXPECT_EQ(box.GetSelection(), 2);
    // The selected one clicked again stays checked and reports 1.
    ClickCheck(items[1]);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[1].value, 1);
    EXPECT_TRUE(items[1]->IsChecked());

    // Without single mode each item toggles on its own.
    box.SetSingle(false);
    // Item 3 starts unchecked, so its two clicks report 1 and then 2, with 3 as data both times.
    ClickCheck(items[2]);
    ClickCheck(items[2]);
    ASSERT_EQ(sink.got.size(), 4u);
    EXPECT_EQ(sink.got[2].value, 1);
    EXPECT_EQ(sink.got[2].data, 3);
    EXPECT_EQ(sink.got[3].value, 2);
    EXPECT_TRUE(items[1]->IsChecked()) << "the others keep their state";

    // The title row: made once, its text changed, never given item images.
    CxAncestor* title = box.SetTitle(L"Pick one");
    EXPECT_EQ(box.SetTitle(L"Pick any"), title);
    EXPECT_EQ(title->GetText(), L"Pick any");
    EXPECT_EQ(title->GetId(), kChoiceTitleId);
    EXPECT_EQ(title->GetState(), kStateDisabled);
    // Only the second item is checked by now, so it alone switches image at once; the first goes
    // on showing the unchecked set.
    box.SetItemImages(true, Pairs(kOtherChecked));
    EXPECT_TRUE(Shows(items[1]->GetCheckButton(), kOtherChecked)) << "a checked item takes the new set";
    EXPECT_TRUE(Shows(items[0]->GetCheckButton(), kUnchecked));
    EXPECT_TRUE(static_cast<CxButton*>(title)->GetStateImageKey(0).empty());
    // 7 is neither an item number nor an id in this box, so the lookup must come back null.
    EXPECT_EQ(box.FindItem(7), nullptr);
    Keep(*Snapshot(), "choice-box");
}

} // namespace

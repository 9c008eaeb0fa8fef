// The drop-down box on a real display (Xvfb with openbox): a click on its
// arrow opens the list directly under the box, a click on an entry puts its
// text into the box and is reported (3, then 1), and a click on another
// window closes the list. Placement is read with xwininfo, input played by
// xdotool, pixels read from screenshots by ImageMagick.

#include "uilib/richedit/box_drop_down.h"
#include "uilib/windows/core_ui.h"

#include "platform/gfx/surface.h"
#include "platform/sys/resources.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;

namespace {

// Drives a drop-down box with real pointer input and checks it from outside, by window placement,
// screen pixels and the notifications it sends. The suite starts one display and one back-end for
// both tests, and SetUp builds fresh windows and a fresh box for each. A Click returns without
// running any handler here, so a Pump has to follow before its effect can be checked. Box
// positions are relative to the host window, whose corner at 100, 100 is added to get screen
// positions.
constexpr int kArrowImage = 9201, kListBack = 9202;

// Goes through a temporary file to get the encoded bytes. The colour is part of the file name in
// decimal, so the two pictures made here do not share a file. A file that can't be read gives an
// empty vector.
std::vector<unsigned char> Png(int width, int height, uint32_t argb)
{
    auto s = gfx::Surface::Create(width, height);
    s->Fill(argb);
    std::string path = testing::TempDir() + "drop-x11-" + std::to_string(argb) + ".png";
    EXPECT_TRUE(s->WritePng(path));
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool RegisterImages()
{
    // Runs once per process: the second test's SetUp gets the stored result, a failure included.
    static const bool done = [] {
        // The entries hold raw pointers into these two vectors; being static keeps the bytes in
        // place after the lambda returns.
        static const std::vector<unsigned char> arrow = Png(16, 12, 0xFF3050A0);
        static const std::vector<unsigned char> back = Png(20, 20, 0xFFF4F4F4);
        static const sys::ResourceEntry entries[] = { { "PNG", kArrowImage, arrow.data(), arrow.size() },
                                                      { "PNG", kListBack, back.data(), back.size() } };
        sys::RegisterResourceBundle("uilib-drop-x11", entries, true);
        return sys::FindResource(sys::kProgramModule, "PNG", kArrowImage).has_value();
    }();
    return done;
}

// Stays at -1 where nothing was read, the same value Xwin gives for a label it can't find.
struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
};

// Keeps the notifications in order of arrival, so a test can compare the whole sequence and notice
// one too many or a wrong order.
struct Sink : CxCtrlNotify {
    std::vector<std::pair<int, intptr_t>> got;
    void OnNotify(StCtrlNotifyRecord* r) override { got.emplace_back(r->value, r->data); }
};

class DropDownX11 : public ::testing::Test {
protected:
    // On failure this just returns, leaving s_display null or not Ok; the first ASSERT in SetUp
    // then fails each test with a message.
    static void SetUpTestSuite()
    {
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
        UiLib::UseWindowLayerMonitors();
    }
    static void TearDownTestSuite()
    {
        // The back-end was made from this display's name, so it goes before the display does.
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        ASSERT_TRUE(RegisterImages());
        // The corner 100, 100 is the 100 added in the tests' screen positions.
        ASSERT_TRUE(host.Create(0, CxRect(100, 100, 500, 400), L"corvana-host", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        host.SetMovable(false);
        // Lies clear of the host, which ends at x 500; the point 800, 200 clicked by the second
        // test is its centre.
        ASSERT_TRUE(other.Create(0, CxRect(700, 100, 900, 300), L"corvana-other", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        other.SetMovable(false);
        const std::pair<int, std::wstring> arrow { kArrowImage, L"PNG" };
        box.SetArrowImages({ arrow, arrow, arrow, arrow });
        box.GetMenu().SetBkImage(kListBack, L"PNG");
        box.SetNotify(&sink);
        // On the screen the box covers x 120 to 420 and y 120 to 160, the numbers the list's
        // placement is checked against.
        ASSERT_EQ(box.Create(host.GetHwnd(), CxRect(20, 20, 320, 60), 0), 0);
        // White in all four states with near-black text: the darkest pixel of the text area then
        // tells whether text is drawn, above 0.9 without it and below 0.4 with it.
        box.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        box.SetTextColor(0xFF202020);
        box.AddItem(1, L"Built-in microphone", false);
        box.AddItem(2, L"Headset", false);
        host.AddCtrl(&box, false);
        Pump(300);
    }
    void TearDown() override
    {
        box.GetMenu().Close();
        // The box belongs to the fixture, so the host has to let go of it before it is destroyed.
        host.DetachCtrl(&box);
        other.Destroy();
        host.Destroy();
        Pump(150);
    }
    // Empties the message queue before asking the condition, so the condition sees the state after
    // the handlers ran. With the default condition it keeps pumping for the full time and returns
    // false, which makes Pump(300) a plain wait that still serves the windows.
    bool Pump(int ms, const std::function<bool()>& until = [] { return false; })
    {
        return XvfbDisplay::WaitFor([&] {
            ui::MSG m;
            while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
                ui::TranslateMessage(&m);
                ui::DispatchMessage(&m);
            }
            return until();
        }, ms);
    }
    // xwininfo knows X window ids, so the handle is translated by the back-end first. Reading the
    // placement from the X server checks where the window really is, not where the library
    // believes it to be.
    Geometry Xwin(ui::HWND hwnd)
    {
        std::string out = s_display->Run("xwininfo -id " + std::to_string(ui::CurrentBackend().NativeHandle(hwnd)));
        auto number = [&](const std::string& label) {
            // Skips the label and its colon; atoi passes over the blanks that follow, so "Width:
            // 300" gives 300.
            size_t at = out.find(label + ":");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }
    bool ListShown()
    {
        ui::HWND top = box.GetMenu().GetTopWindowHandle();
        // A null handle ends the test before xwininfo is run. IsViewable is the map state of a
        // window that is mapped along with its ancestors.
        return top && s_display->Run("xwininfo -id " + std::to_string(ui::CurrentBackend().NativeHandle(top)))
                              .find("IsViewable") != std::string::npos;
    }
    // The darkest grey (0 black, 1 white) of a screen area.
    double Darkest(int x, int y, int w, int h, const std::string& keepAs)
    {
        // The process id keeps test programs running at the same time from overwriting each
        // other's screenshot.
        std::string file = "/tmp/corvana-drop-x11-" + std::to_string(getpid()) + ".png";
        s_display->Run("import -window root " + file);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            s_display->Run("cp " + file + " " + std::string(dir) + "/" + keepAs + ".png");
        // The crop is written as size, then offset: the first call of the opening test asks for
        // 150x30+140+125. The minimum is taken after the change to grey, so it is one number for
        // the darkest pixel.
        std::string out = s_display->Run("convert " + file + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+"
                                         + std::to_string(x) + "+" + std::to_string(y)
                                         + " -colorspace gray -format %[fx:minima] info:");
        std::remove(file.c_str());
        return std::atof(out.c_str());
    }
    void Click(int x, int y)
    {
        // The pause lets the pointer's move arrive before the press.
        s_display->Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
    }
    void OpenWithTheArrow()
    {
        const CxRect& a = box.GetArrow()->GetRect();
        ASSERT_FALSE(a.IsEmpty());
        // The arrow's rectangle is in host coordinates; its middle plus the host's corner is the
        // point to click.
        Click(100 + (a.left + a.right) / 2, 100 + (a.top + a.bottom) / 2);
        ASSERT_TRUE(Pump(5000, [&] { return ListShown(); }));
        // A window can be viewable before its content is on the screen, so the pixel checks get a
        // little more time.
        Pump(300);
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    CxCoreUi host;
    CxCoreUi other;
    CxBoxDropDown box;
    Sink sink;
};

std::unique_ptr<XvfbDisplay> DropDownX11::s_display;

TEST_F(DropDownX11, TheArrowOpensTheListUnderTheBoxAndAClickOnAnEntryShowsItsText)
{
    // Box text area: right of the inset, left of the arrow. Nothing drawn yet.
    EXPECT_GT(Darkest(100 + 40, 100 + 25, 150, 30, "drop_down_x11_before"), 0.9);
    OpenWithTheArrow();
    Geometry list = Xwin(box.GetMenu().GetTopWindowHandle());
    // 160 is the host's top plus the box's bottom edge, 60.
    EXPECT_EQ(list.y, 100 + 60) << "directly under the box";
    EXPECT_EQ(list.x, 100 + 20 - 1) << "the popup offset of 1";
    EXPECT_GE(list.width, 300) << "at least as wide as the box";

    CxListItem* headset = box.GetMenu().FindItemById(2);
    ASSERT_NE(headset, nullptr);
    // Relative to the list's own window, hence the list's measured corner is added below.
    const CxRect& r = headset->GetRect();
    // The list's background is the light 0xF4F4F4 picture, about 0.96 as grey, so a value under
    // 0.4 has to come from the text.
    EXPECT_LT(Darkest(list.x + r.left + 5, list.y + r.top, 150, r.Height(), "drop_down_x11_open"), 0.4)
        << "the entry's text shows in the list";
    Click(list.x + r.left + 30, list.y + (r.top + r.bottom) / 2);
    ASSERT_TRUE(Pump(5000, [&] { return sink.got.size() >= 2; }));
    // Time for a surplus notification to arrive; the comparison of the whole sequence would then
    // fail.
    Pump(400);
    // The first record carries the entry's address as a CxAncestor pointer. The cast matters
    // because a base class pointer may differ from the derived one. The second carries the id
    // given to AddItem, 2 for "Headset".
    const std::vector<std::pair<int, intptr_t>> expected { { kDropDownClicked, intptr_t(static_cast<CxAncestor*>(headset)) },
                                                           { kDropDownChosen, 2 } };
    EXPECT_EQ(sink.got, expected);
    EXPECT_FALSE(ListShown());
    EXPECT_EQ(box.GetText(), L"Headset");
    EXPECT_LT(Darkest(100 + 40, 100 + 25, 150, 30, "drop_down_x11_chosen"), 0.4) << "the text is drawn in the box";
}

TEST_F(DropDownX11, AClickOnAnotherWindowClosesTheList)
{
    OpenWithTheArrow();
    Click(800, 200);
    EXPECT_TRUE(Pump(5000, [&] { return !ListShown(); }));
    // Neither opening the list nor closing it from outside counts as a choice.
    EXPECT_TRUE(sink.got.empty());
}

} // namespace

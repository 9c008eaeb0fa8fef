// Window painting on a real display (Xvfb with openbox): an opaque
// application window (background colour, a nine-grid background image and
// controls) shows on the screen what it painted into its surface (ImageMagick
// compare of the root shot), and a layered window with a round-cornered image
// shows the root at its corners, under xcompmgr and without a compositor.

#include "uilib/controls/button.h"
#include "uilib/paint/paint_context.h"
#include "uilib/controls/static_text.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "tests/support/x11_screenshot.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::Screenshot;
using testsupport::XvfbDisplay;

namespace {

// Has no alpha byte, to compare with screen pixels; WriteImage adds the opaque alpha itself.
constexpr uint32_t kOrange = 0xE07020;

// Layered frames are shown at the constant alpha 254: each channel within 3.
bool Near(uint32_t rgb, uint32_t want)
{
    // Visits blue, green and red at shifts 0, 8 and 16 and ignores the top byte. At alpha 254 over
    // black, a red of 224 becomes about 223, well within the limit.
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

// Dispatches the waiting messages before each test of the condition, since the windows here paint
// only while this thread handles its messages.
bool PumpUntil(const std::function<bool()>& check, int ms = 5000)
{
    return XvfbDisplay::WaitFor([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            ui::TranslateMessage(&m);
            ui::DispatchMessage(&m);
        }
        return check();
    }, ms);
}

// Fills its whole rectangle with one colour and ignores the rectangles passed to Paint, so a test
// knows what each pixel inside it should be.
class Block : public CxAncestor {
public:
    explicit Block(uint32_t argb) : m_argb(argb) {}
    void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
    {
        const CxRect& r = GetRect();
        UiFillRect(g, gfx::Rect { r.left, r.top, r.right, r.bottom }, CxArgb(m_argb));
    }

private:
    uint32_t m_argb;
};

// Sets both rectangles before the control joins the window. The callers pass locals and detach
// them again before the window is destroyed.
void Place(CxUiHost& w, CxAncestor& c, const CxRect& r)
{
    c.SetRect(r, false);
    c.SetLayoutRect(r, false);
    w.AddCtrl(&c, false);
}

// A 60 x 60 image in rows of colour, or orange with corners of radius 12 cut clear.
std::wstring WriteImage(const std::string& name, bool rounded)
{
    auto s = gfx::Surface::Create(60, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            uint32_t c = 0xFF000000 | (y < 20 ? 0x2040A0 : y < 40 ? 0x40A040 : 0xA04020);
            if (rounded) {
                // dx and dy are 0 in the middle band from 12 to 47 and grow to 12 at either edge,
                // so all four corners are alike. Pixel (3, 3) gives 81 + 81 = 162, above 144, and
                // is clear; (4, 4) gives 64 + 64 = 128 and is orange.
                int dx = x < 12 ? 12 - x : x >= 48 ? x - 47 : 0;
                int dy = y < 12 ? 12 - y : y >= 48 ? y - 47 : 0;
                c = dx * dx + dy * dy > 144 ? 0 : 0xFF000000 | kOrange;
            }
            s->SetPixel(x, y, c);
        }
    std::string path = testing::TempDir() + name;
    EXPECT_TRUE(s->WritePng(path));
    return std::wstring(path.begin(), path.end());
}

class WindowPaintX11 : public ::testing::Test {
protected:
    // Starts one display and backend for the whole suite. A failure is not reported here: it
    // leaves s_display null or not Ok, and SetUp then fails each test.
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
    }
    static void TearDownTestSuite()
    {
        // The backend is connected to the display, so it is dropped before the display is.
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display"; }
    // Gives an empty string when the variable is not set, which callers take to mean that no
    // picture is kept.
    static std::string Keep(const std::string& name)
    {
        const char* dir = std::getenv("CORVANA_KEEP_DRAWN");
        return dir ? std::string(dir) + "/" + name : std::string();
    }
    static std::unique_ptr<XvfbDisplay> s_display;
};

std::unique_ptr<XvfbDisplay> WindowPaintX11::s_display;

TEST_F(WindowPaintX11, AnOpaqueWindowShowsWhatItPaintedIntoItsSurface)
{
    CxUiHost w;
    w.SetBkColor(0xFFF0F0F0);
    w.SetBkImageFile(WriteImage("window-paint-x11-rows.png", false));
    Block a(0xFFC03030), b(0xFF3030C0);
    CxButton button;
    button.SetText(L"Paint", false);
    button.SetStateColors(0xFF3060C0, 0xFF4070D0, 0xFF2050B0, 0xFF808080);
    Place(w, a, CxRect(20, 20, 120, 80));
    Place(w, b, CxRect(200, 150, 380, 280));
    Place(w, button, CxRect(40, 200, 160, 240));
    ASSERT_TRUE(w.Create(0, CxRect(100, 100, 500, 400), L"corvana-paint", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    // Screen point (170, 150) is the centre of block a; its colour there shows that the first
    // paint has reached the display.
    ASSERT_TRUE(PumpUntil([&] { return Screenshot(*s_display).At(100 + 70, 100 + 50) == 0xC03030; }, 10000));

    // What the window painted, opaque as the display shows it.
    auto ours = gfx::Surface::Create(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            ours->SetPixel(x, y, 0xFF000000 | ui::ReadSurfacePixel(w.GetHwnd(), x, y));
    std::string dir = testing::TempDir();
    ASSERT_TRUE(ours->WritePng(dir + "window-paint-x11-ours.png"));
    // The crop cuts out the window's 400 x 300 pixels, and +repage drops the crop's offset so that
    // both images start at the origin.
    s_display->Run("import -window root -crop 400x300+100+100 +repage " + dir + "window-paint-x11-shot.png");
    if (std::string keep = Keep("window_paint_x11_opaque.png"); !keep.empty())
        s_display->Run("import -window root " + keep);
    // compare writes its count of differing pixels to the error stream, so a shell is needed to
    // redirect it into the output that Run returns.
    std::string differing = s_display->Run("sh -c 'compare -metric AE -fuzz 2% " + dir + "window-paint-x11-shot.png " + dir
                                           + "window-paint-x11-ours.png null: 2>&1'");
    // Needed before the limit below, because atof turns an empty string into 0, which would pass.
    ASSERT_FALSE(differing.empty()) << "compare gave nothing";
    // Allows fewer than 600 of the 120000 pixels, half a percent, to differ.
    EXPECT_LT(std::atof(differing.c_str()), 400 * 300 / 200.0) << differing << " pixels differ";
    Screenshot shot(*s_display);
    // The comparison shows only that screen and surface agree; these two points check that the
    // agreed picture has the right colours.
    EXPECT_EQ(shot.At(100 + 300, 100 + 200), 0x3030C0u);
    EXPECT_EQ(shot.At(100 + 200, 100 + 10), 0x2040A0u) << "the image's top row, stretched across";
    w.DetachCtrl(&a);
    w.DetachCtrl(&b);
    w.DetachCtrl(&button);
    w.Destroy();
    PumpUntil([] { return false; }, 100);
}

TEST_F(WindowPaintX11, ALayeredWindowWithARoundCorneredImageShowsTheRootAtItsCorners)
{
    std::wstring image = WriteImage("window-paint-x11-round.png", true);
    for (bool composited : { true, false }) {
        if (composited) {
            s_display->StartCompositor();
            // The wait for the compositor to start must succeed, while the result of the wait for
            // it to stop is ignored.
            ASSERT_TRUE(XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000));
        } else {
            s_display->StopCompositor();
            XvfbDisplay::WaitFor([] { return !ui::CurrentBackend().IsComposited(); }, 10000);
        }
        // Taken after the compositor switch and before the window exists, so it records the root
        // colours that must show through later.
        Screenshot before(*s_display);
        // The window spans x 300 to 499 and y 200 to 319, so these are its first and last pixels.
        uint32_t rootTopLeft = before.At(300, 200), rootBottomRight = before.At(300 + 199, 200 + 119);
        CxUiHost w(true);
        w.SetBkDrawMode(7);
        w.SetBkImageFile(image);
        ASSERT_TRUE(w.Create(0, CxRect(300, 200, 500, 320), L"corvana-round", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        // Kept in a variable rather than asserted at once, so that the screenshot is still taken
        // for the failure text and for keeping.
        bool shown = PumpUntil([&] { return Near(Screenshot(*s_display).At(300 + 100, 200 + 60), kOrange); }, 10000);
        Screenshot shot(*s_display, Keep(composited ? "window_paint_x11_round_xcompmgr.png" : "window_paint_x11_round.png"));
        EXPECT_TRUE(shown) << "composited " << composited << ": " << std::hex << shot.At(400, 260);
        // The corners must match exactly because the image is fully clear there; the orange inside
        // is compared with Near.
        EXPECT_EQ(shot.At(300, 200), rootTopLeft) << "composited " << composited << std::hex << ": " << shot.At(300, 200);
        EXPECT_EQ(shot.At(499, 319), rootBottomRight) << "composited " << composited;
        EXPECT_TRUE(Near(shot.At(300 + 20, 200 + 20), kOrange)) << std::hex << shot.At(320, 220) << ": inside the rounded edge";
        w.Destroy();
        // Gives the window time to leave the screen, since the next pass samples the root at the
        // same points.
        PumpUntil([] { return false; }, 200);
    }
}

TEST_F(WindowPaintX11, ALabelsNewTextInALayeredWindowShowsInTheNextFrame)
{
    s_display->StartCompositor();
    ASSERT_TRUE(XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000));
    CxUiHost w(true);
    w.SetBkColor(0xFFF0F0F0);
    CxStatic label;
    label.SetTextColor(0xFF000000);
    label.SetText(L"W", false);
    Place(w, label, CxRect(20, 20, 380, 60));
    ASSERT_TRUE(w.Create(0, CxRect(100, 450, 500, 550), L"corvana-label", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    // Dark pixels of the label's box on the screen.
    auto inked = [&](const Screenshot& shot) {
        // Looks only at the blue byte, which is enough to tell black text from the light grey
        // background.
        int n = 0;
        for (int y = 450 + 20; y < 450 + 60; ++y)
            for (int x = 100 + 20; x < 100 + 380; ++x)
                n += (shot.At(x, y) & 0xFF) < 0x80 ? 1 : 0;
        return n;
    };
    int one = 0;
    // The frame count is tested first, so no screenshot is taken until a layered frame exists. The
    // last count of dark pixels stays in one as the baseline.
    ASSERT_TRUE(PumpUntil([&] { return w.LayeredFrameCount() > 0 && (one = inked(Screenshot(*s_display))) > 0; }, 10000));
    const int frames = w.LayeredFrameCount();
    // The test asks for no repaint itself; the text change alone has to bring about a new frame.
    label.SetText(L"WWWWWWWW", false);
    int eight = 0;
    // Eight equal letters should give about eight times the ink. Asking for more than four times
    // leaves room for smoothing at the edges, yet the old single letter cannot pass.
    EXPECT_TRUE(PumpUntil([&] { return (eight = inked(Screenshot(*s_display))) > 4 * one; }, 5000))
        << one << " dark pixels before, " << eight << " after; frames " << frames << " then " << w.LayeredFrameCount();
    Screenshot(*s_display, Keep("window_paint_x11_label.png"));
    EXPECT_GT(w.LayeredFrameCount(), frames);
    w.DetachCtrl(&label);
    w.Destroy();
    PumpUntil([] { return false; }, 200);
    // The display is shared by the suite, so the compositor is not left running for a test that
    // follows.
    s_display->StopCompositor();
}

} // namespace

/*
 * Exercises the Direct3D context and the Direct2D target through creation, loss, reset and
 * release, along with their font caches, surface locks and the repair of alpha around GDI text.
 * Failures are forced by switches in the shared TestFaults state, which must be cleared before
 * normal behaviour is checked again. In the fixture tests the window size comes from a fake window
 * layer that also records the messages sent. Many checks wait for a block to end, because
 * destructors finish the drawing or unlock the surface. The last test uses a real window instead.
 */
#include "paint_test_support.h"
#include "tests/support/capture.h"
#include "tests/unit/platform/gfx/probe.h"
#include "uilib/paint/gdi_alpha_text.h"

#include "platform/gfx/system.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

using namespace gfx;
using namespace painttest;

namespace {

// Gives each test its own fake windows and undoes the process-wide changes afterwards, even when
// an assertion ends the test early.
struct D3DTest : ::testing::Test {
    FakeWindows windows;
    // The pool's hooks as a test found them, when it replaced them.
    std::optional<UiLib::PoolDropHooks> foundHooks;
    void TearDown() override
    {
        ResetTestFaults();
        // The replacement hooks capture local vectors of the test body by reference. Those are
        // gone by now, so the hooks must not stay installed.
        if (foundHooks)
            UiLib::SetPoolDropHooks(std::move(foundHooks->dropD3D), std::move(foundHooks->dropD2D));
    }
};

} // namespace

TEST_F(D3DTest, ContextThatCannotBeCreatedTellsItsWindowAndFails)
{
    // Each row names the faults to raise and whether multisampling is asked for. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    struct Row {
        const char* name;
        void (*fault)(Faults&);
        bool multisample;
    } rows[] = {
        { "no device", [](Faults& f) { f.createDevice = true; }, true },
        { "no hardware device", [](Faults& f) { f.halDevice = true; }, false },
        { "reference device refused too", [](Faults& f) { f.multisample = true; f.createDevice = true; }, true },
    };
    for (const Row& r : rows) {
        // The count of one message below holds for this row alone, so what earlier rows recorded
        // has to go.
        windows.sent.clear();
        r.fault(TestFaults());
        CxD3DContext ctx;
        ctx.SetMultisample(r.multisample);
        ctx.SetWindow(9);
        EXPECT_FALSE(ctx.Create()) << r.name;
        EXPECT_FALSE(ctx.IsCreated()) << r.name;
        EXPECT_EQ(ctx.GetDevice(), nullptr) << r.name;
        ASSERT_EQ(windows.sent.size(), 1u) << r.name;
        // Failure is reported to the context's own window, 9, exactly once and with this message
        // number.
        EXPECT_EQ(windows.sent[0], (std::pair<UiLib::HWND, uint32_t>(9, 0x1302))) << r.name;
        // A paint context over it falls back to the other back ends.
        CxGraphics g(static_cast<Image*>(nullptr), CxRect(0, 0, 10, 10));
        // Attached while the fault is still raised: the paint context must not take up a device
        // that could not be made.
        g.AttachD3D(&ctx);
        EXPECT_FALSE(g.IsD3D()) << r.name;
        ResetTestFaults();
    }
    // Without a window nothing is sent.
    windows.sent.clear();
    TestFaults().createDevice = true;
    CxD3DContext ctx;
    EXPECT_FALSE(ctx.Create());
    EXPECT_TRUE(windows.sent.empty());
}

// The runtime object is made once per process, so its absence shows only in a
// process that has not made it yet: a child started afresh for this test.
TEST_F(D3DTest, ContextWithoutARuntimeTellsItsWindowAndFails)
{
    // The style is a global flag of the test library, so it is saved here and put back after the
    // check. The threadsafe style starts the test program anew instead of forking it as it stands.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child, whose recorded messages the parent cannot see. The exit code therefore
    // carries the whole verdict: 0 if creation was refused and window 9 was told once, otherwise
    // 1. _Exit leaves at once, without running destructors or exit handlers.
    auto inChild = [this] {
        TestFaults().direct3DCreate = true;
        CxD3DContext ctx;
        ctx.SetWindow(9);
        bool refused = !ctx.Create() && !ctx.IsCreated() && ctx.GetDevice() == nullptr;
        const std::vector<std::pair<UiLib::HWND, uint32_t>> toldOff { { 9, 0x1302 } };
        std::_Exit(refused && windows.sent == toldOff ? 0 : 1);
    };
    EXPECT_EXIT(inChild(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(D3DTest, RefusedMultisamplingFallsBackToTheReferenceDevice)
{
    TestFaults().multisample = true;
    CxD3DContext ctx;
    ctx.SetWindow(3);
    ASSERT_TRUE(ctx.Create());
    EXPECT_EQ(ctx.GetDevice()->DeviceType(), d3d::D3DDEVTYPE_REF);
    // The fallback gives up the hardware device and keeps the multisampling. Nothing was sent to
    // the window, since creation succeeded in the end.
    EXPECT_EQ(ctx.GetDevice()->Parameters().multiSampleType, 4);
    EXPECT_TRUE(windows.sent.empty());
    EXPECT_TRUE(ctx.Create()); // already there
}

TEST_F(D3DTest, ResizeResetsTheDeviceAtTheNextRequest)
{
    windows.width = 100;
    windows.height = 50;
    CxD3DContext ctx;
    ctx.SetWindow(4);
    ASSERT_TRUE(ctx.Create());
    d3d::Device9* dev = ctx.GetDevice();
    EXPECT_EQ(dev->Target()->Pixels()->Width(), 100);
    HDC dc = nullptr;
    ctx.GetSurfaceDC(&dc);
    ASSERT_NE(dc, nullptr);
    // The DC is given back before the reset, and a new one is requested at the new size further
    // down.
    ctx.ReleaseSurfaceDC(false);
    windows.width = 160;
    windows.height = 90;
    // Marking the device lost just raises a flag. The reset waits for the next request, here
    // GetSprite, which picks up the new 160 by 90 size and resets the sprite and line objects with
    // the device.
    ctx.MarkLost();
    EXPECT_TRUE(ctx.NeedsReset());
    d3d::Sprite9* sprite = ctx.GetSprite();
    EXPECT_FALSE(ctx.NeedsReset());
    EXPECT_EQ(dev->ResetCount(), 1);
    EXPECT_EQ(dev->Parameters().backBufferWidth, 160u);
    EXPECT_EQ(dev->Target()->Pixels()->Height(), 90);
    EXPECT_EQ(sprite->ResetCount(), 1);
    EXPECT_EQ(ctx.GetLine()->ResetCount(), 1);
    // A size change alone is noticed too, and an unchanged size resets nothing.
    windows.width = 170;
    // MarkLost was not called this time: the request itself compares the window size with the back
    // buffer. The same pointer stays in use because a reset keeps the device object.
    ctx.GetDevice();
    EXPECT_EQ(dev->ResetCount(), 2);
    ctx.GetDevice();
    EXPECT_EQ(dev->ResetCount(), 2);
    // The surface DC is made anew at the new size.
    ctx.GetSurfaceDC(&dc);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(DcSurface(dc)->Width(), 170);
    ctx.ReleaseSurfaceDC(true);
}

TEST_F(D3DTest, FailedSceneCallsMarkTheDeviceForReset)
{
    CxD3DContext ctx;
    ctx.SetWindow(4);
    ASSERT_TRUE(ctx.Create());
    d3d::Device9* dev = ctx.GetDevice();
    TestFaults().deviceLost = true;
    {
        // The block destroys the paint context before the flag is read, so a scene call that fails
        // at the attach or at the end is counted either way.
        CxGraphics g(static_cast<Image*>(nullptr), CxRect(0, 0, 120, 80));
        g.AttachD3D(&ctx);
    }
    EXPECT_TRUE(ctx.NeedsReset());
    EXPECT_TRUE(windows.sent.empty()); // no message for a lost device
    // The fault has to go before the next request, which is expected to reset the device
    // successfully.
    ResetTestFaults();
    int resets = dev->ResetCount();
    ctx.GetDevice();
    EXPECT_EQ(dev->ResetCount(), resets + 1);
    EXPECT_FALSE(ctx.NeedsReset());
}

TEST_F(D3DTest, FontCacheIsKeyedByPixelHeightAndWeightClass)
{
    CxD3DContext ctx;
    ctx.SetWindow(4);
    ASSERT_TRUE(ctx.Create());
    // A negative height is converted for the key by 4/3, so -12 is filed under 16 pixels and
    // weight 400 under class 4. The face name is not part of the key: the request for NSimSun
    // below gets this same font.
    d3d::Font9* a = ctx.GetFont(LogFont { .height = -12, .weight = 400, .faceName = L"微软雅黑" });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Desc().height, -12); // made with the height as given
    EXPECT_EQ(ctx.GetFont(LogFont { .height = 16, .weight = 450, .faceName = L"NSimSun" }), a); // key (16, 4)
    // A positive 12 is taken as pixels already, so it has a key of its own, apart from -12.
    EXPECT_NE(ctx.GetFont(LogFont { .height = 12, .weight = 400, .faceName = L"微软雅黑" }), a);
    // Requests outside the table return null: weight 1000 would be class 10, and heights are
    // refused from 200 pixels, which -150 reaches as 150 * 4 / 3.
    EXPECT_EQ(ctx.GetFont(LogFont { .height = 12, .weight = 1000 }), nullptr);
    EXPECT_EQ(ctx.GetFont(LogFont { .height = 200, .weight = 400 }), nullptr);
    EXPECT_EQ(ctx.GetFont(LogFont { .height = -150, .weight = 400 }), nullptr); // 200 pixels
    testsupport::OutputCapture out;
    TestFaults().fontCreate = true;
    // A failed creation must not be stored, or the same request after the fault is cleared would
    // still get null.
    EXPECT_EQ(ctx.GetFont(LogFont { .height = 20, .weight = 700 }), nullptr);
    EXPECT_NE(out.Debug().find("d3d create font error!"), std::string::npos);
    ResetTestFaults();
    EXPECT_NE(ctx.GetFont(LogFont { .height = 20, .weight = 700 }), nullptr); // asked again
}

TEST_F(D3DTest, TextFormatCacheIsKeyedTheSameWay)
{
    ASSERT_TRUE(CxD2DShared::Init());
    d2d::TextFormat* a = CxD2DShared::GetTextFormat(LogFont { .height = -12, .weight = 400, .faceName = L"微软雅黑" });
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->FontSize(), 12.0f); // cached under 16 pixels, made with size 12
    EXPECT_EQ(CxD2DShared::GetTextFormat(LogFont { .height = 16, .weight = 400, .faceName = L"NSimSun" }), a);
    // The shared entry keeps the family of the request that made it, even after NSimSun was asked
    // for.
    EXPECT_EQ(a->FamilyName(), L"微软雅黑");
    EXPECT_EQ(CxD2DShared::GetTextFormat(LogFont { .height = 12, .weight = 1000 }), nullptr);
    EXPECT_EQ(CxD2DShared::GetTextFormat(LogFont { .height = 250, .weight = 400 }), nullptr);
}

TEST_F(D3DTest, DestroyAndReleaseTargetAskThePoolToDropItsObjects)
{
    // Declared before the context and the targets, so the vectors outlive them and the hooks can
    // still write during their destruction.
    std::vector<void*> d3dDrops, d2dDrops;
    // The call returns the hooks it replaces; keeping them is what lets TearDown restore them.
    foundHooks = UiLib::SetPoolDropHooks([&](CxD3DContext* c) { d3dDrops.push_back(c); }, [&](CxD2DTarget* t) { d2dDrops.push_back(t); });
    CxD3DContext ctx;
    ctx.SetWindow(4);
    ASSERT_TRUE(ctx.Create());
    EXPECT_TRUE(ctx.Destroy());
    EXPECT_FALSE(ctx.IsCreated());
    EXPECT_EQ(d3dDrops, std::vector<void*> { &ctx });

    CxD2DTarget dcTarget;
    dcTarget.ReleaseTarget(); // a borrowed target: nothing to drop
    EXPECT_TRUE(d2dDrops.empty());
    {
        CxD2DTarget own;
        own.CreateHwndTarget(4);
        ASSERT_NE(own.GetTarget(), nullptr);
        EXPECT_FALSE(own.IsDcMode());
        own.ReleaseTarget();
        EXPECT_EQ(own.GetTarget(), nullptr);
        EXPECT_EQ(d2dDrops.size(), 1u);
        own.CreateHwndTarget(4);
    }
    EXPECT_EQ(d2dDrops.size(), 3u); // released again and then destroyed
}

TEST_F(D3DTest, D2DTargetDrawingPassAndClipStack)
{
    auto s = Surface::Create(60, 40);
    HDC dc = CreateSurfaceDC(s);
    CxD2DTarget t;
    t.EndDraw(); // without a begin: nothing
    EXPECT_FALSE(t.IsDrawing());
    Rect area { 0, 0, 60, 40 };
    t.BeginDraw(dc, &area);
    EXPECT_TRUE(t.IsDrawing());
    // Passes do not nest: after two begins, the single EndDraw below ends the drawing.
    t.BeginDraw(dc, &area); // only resizes
    t.PushClip({ 0, 0, 10, 10 });
    t.PushClip({ 0, 0, 5, 5 });
    EXPECT_EQ(t.GetTarget()->ClipDepth(), 2u);
    // Takes the clips off the real target but keeps the recorded list, so RepushClips can bring
    // both back in the middle of a pass.
    t.PopAllClips();
    EXPECT_EQ(t.GetTarget()->ClipDepth(), 0u);
    EXPECT_EQ(t.Clips().size(), 2u); // the list stays for the repush
    t.RepushClips();
    EXPECT_EQ(t.GetTarget()->ClipDepth(), 2u);
    // Direct2D wants pushed clips popped before the drawing ends, so both go first.
    t.PopClip();
    t.PopClip();
    t.EndDraw();
    EXPECT_FALSE(t.IsDrawing());
    // Without a factory there is no target and nothing is drawn.
    CxD2DShared::Release();
    TestFaults().d2dFactory = true;
    EXPECT_FALSE(CxD2DShared::Init());
    CxD2DTarget none;
    none.BeginDraw(dc, &area);
    EXPECT_FALSE(none.IsDrawing());
    CxGraphics g(dc, CxRect(0, 0, 60, 40));
    g.AttachD2D(&none);
    UiFillRect(&g, { 0, 0, 10, 10 }, CxArgb(255, 255, 0, 0));
    // The pixel is still zero: the fill left no trace on the surface.
    EXPECT_EQ(s->Pixel(5, 5), 0u);
    ResetTestFaults();
    // The factory is shared by the process, so it is made again for the tests that follow.
    EXPECT_TRUE(CxD2DShared::Init());
    DeleteDC(dc);
}

TEST_F(D3DTest, LockSurfaceAndItsFailureMessages)
{
    CxD3DContext ctx;
    // Without multisampling the lock reaches the back buffer itself, so the pixel written through
    // it can be read from the device's target.
    ctx.SetMultisample(false);
    ctx.SetWindow(4);
    ASSERT_TRUE(ctx.Create());
    {
        // The lock ends with this block, before the pixel is read back.
        CxD3DLock lock;
        ASSERT_TRUE(ctx.LockSurface(&lock, nullptr));
        static_cast<uint32_t*>(lock.Bits())[0] = 0xFF102030;
    }
    EXPECT_EQ(ctx.GetDevice()->Target()->Pixels()->Pixel(0, 0), 0xFF102030u);
    testsupport::OutputCapture out;
    TestFaults().lockRect = true;
    CxD3DLock lock;
    EXPECT_FALSE(ctx.LockSurface(&lock, nullptr));
    EXPECT_NE(out.Stdout().find("[D3D] lock rect error 1! Last error = "), std::string::npos);
    // With multisampling the surface is a copy of the back buffer.
    ResetTestFaults();
    ctx.SetMultisample(true);
    // Switching multisampling on a live context must leave it created.
    ASSERT_TRUE(ctx.IsCreated());
    CxD3DLock ms;
    EXPECT_TRUE(ctx.LockSurface(&ms, nullptr));
}

TEST_F(D3DTest, DisplayRequestsAndCompositionHelpers)
{
    struct Row {
        int kind;
        uint32_t state;
    } rows[] = { { 0, 0x80000043u }, { 1, 0x80000003u }, { 2, 0x80000000u } };
    // Kinds 0 and 1 differ in the bit 0x40 alone, and kind 2 leaves just the top bit set.
    for (const Row& r : rows) {
        UiLib::SetDisplayRequest(r.kind);
        EXPECT_EQ(CurrentExecutionState(), r.state) << r.kind;
    }
    // Kind 1 is set first so that the unknown kind 5 has a state to preserve. Kind 2 afterwards
    // clears the request for later tests.
    UiLib::SetDisplayRequest(1);
    UiLib::SetDisplayRequest(5);
    EXPECT_EQ(CurrentExecutionState(), 0x80000003u);
    UiLib::SetDisplayRequest(2);
    CxDwmApi dwm;
    EXPECT_FALSE(dwm.HasFunctions());
    // With no functions loaded, both calls must simply return, and the shown query answers true
    // even for a window that is not visible.
    dwm.DisableComposition();
    dwm.EnableComposition();
    EXPECT_TRUE(dwm.IsShownNotCloaked(4));
    windows.visible = false;
    EXPECT_TRUE(dwm.IsShownNotCloaked(4));
}

TEST_F(D3DTest, GdiTextOnAnAlphaSurfaceKeepsTheAlphaAroundIt)
{
    auto s = Surface::Create(100, 30);
    // Left half transparent, right half a translucent grey (premultiplied).
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            s->SetPixel(x, y, x < 50 ? 0u : 0x80404040u);
    HDC dc = CreateSurfaceDC(s);
    auto drawText = [&](CxGraphics& g, bool fix) {
        // The scope lives until the lambda returns, so its closing work is done before the caller
        // looks at the surface.
        CxGdiTextScope scope(&g, 0, 0, 100, 30, fix);
        HDC work = scope.GetDC();
        LogFont lf { .height = -16, .weight = 700, .faceName = L"NSimSun" };
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(work, f);
        SetTextColor(work, Rgb(255, 255, 255));
        Rect r { 0, 0, 100, 30 };
        DrawTextW(work, L"文字文字文字", &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        // The earlier font is selected back before the new one is deleted, since GDI must not lose
        // an object still selected into a DC.
        SelectObject(work, old);
        DeleteObject(f);
    };
    auto before = Surface::Create(100, 30);
    before->CopyFrom(*s);
    {
        CxGraphics g(dc, CxRect(0, 0, 100, 30));
        drawText(g, true);
    }
    // Sorts the changed pixels by alpha: 255 is repaired text, 0 is text GDI left without alpha,
    // and anything between means the background was altered.
    int text = 0, zero = 0, changedBackground = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t p = s->Pixel(x, y), b = before->Pixel(x, y);
            if (p == b)
                continue;
            if (probe::A(p) == 255)
                ++text;
            else if (probe::A(p) == 0)
                ++zero;
            else
                ++changedBackground;
        }
    EXPECT_GT(text, 50);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(changedBackground, 0);
    EXPECT_EQ(s->Pixel(1, 1), 0u);          // transparent stays transparent
    EXPECT_EQ(s->Pixel(98, 1), 0x80404040u); // translucent stays as it was

    // Without the repair the text goes straight to the DC with alpha 0.
    s->CopyFrom(*before);
    {
        CxGraphics g(dc, CxRect(0, 0, 100, 30));
        drawText(g, false);
    }
    // Counts the right half alone. Its background has alpha 0x80, so a zero there can come only
    // from the text, while the left half was zero from the start.
    int alphaZeroText = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 50; x < 100; ++x)
            alphaZeroText += probe::A(s->Pixel(x, y)) == 0;
    EXPECT_GT(alphaZeroText, 20);

    // A context without its own DC borrows the graphics' DC and gives it back.
    Bitmap bmp(100, 30);
    CxGraphics onImage(&bmp, CxRect(0, 0, 100, 30));
    drawText(onImage, true);
    EXPECT_FALSE(probe::InkBox(*bmp.Pixels(), 0).IsEmpty());
    HDC again = onImage.GetHdc();
    EXPECT_NE(again, nullptr); // the first one was released
    onImage.ReleaseHdc(again);
    DeleteDC(dc);
}

namespace {
// A window procedure is a plain function with no place for test state, so the messages are
// collected in a global.
std::vector<uint32_t> g_windowMessages;
ui::LRESULT RecordingProc(ui::HWND w, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp)
{
    g_windowMessages.push_back(msg);
    return ui::DefWindowProc(w, msg, wp, lp);
}
} // namespace

// Uses no fixture, so the window calls reach a real window and the fault has to be cleared by
// hand.
TEST(D3DWindow, RealWindowGivesTheBackBufferSizeAndReceivesTheSwitchOff)
{
    ASSERT_TRUE(ui::RegisterWindowClass({ L"CorvanaD3DTest", &RecordingProc, 0 }));
    ui::HWND w = ui::CreateWindow({ .className = L"CorvanaD3DTest", .cx = 140, .cy = 70 });
    ASSERT_NE(w, 0u);
    {
        CxD3DContext ctx;
        ctx.SetWindow(w);
        ASSERT_TRUE(ctx.Create());
        EXPECT_EQ(ctx.GetDevice()->Parameters().backBufferWidth, 140u);
        EXPECT_EQ(ctx.GetDevice()->Parameters().backBufferHeight, 70u);
    }
    // Drops the messages from creating the window and the first context, leaving those of the
    // failing one. Others may still arrive, which is why the check counts one number instead of
    // the whole list.
    g_windowMessages.clear();
    TestFaults().createDevice = true;
    CxD3DContext failing;
    failing.SetWindow(w);
    EXPECT_FALSE(failing.Create());
    ResetTestFaults();
    EXPECT_EQ(std::count(g_windowMessages.begin(), g_windowMessages.end(), 0x1302u), 1);
    // The window goes before its class, as a class cannot be unregistered while a window of it
    // exists.
    ui::DestroyWindow(w);
    ui::UnregisterWindowClass(L"CorvanaD3DTest");
}

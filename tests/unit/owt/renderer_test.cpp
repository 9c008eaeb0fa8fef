// The window renderer on the software 3-D device, in headless windows: set-up
// on the first frame, presents from the second, texture rebuilt on a size
// change, colour bars where they belong, a failed device tried again, and the
// decoder-surface branch leaving nothing locked or open.

#include "colour_bars.h"
#include "log_lines.h"

#include "owt/sdk/base/win/nativehandlebuffer.h"
#include "owt/sdk/base/win/videorendererd3d9.h"
#include "platform/gfx/faults.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/unit/platform/ui/test_window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace owt::base;
using namespace gfx::d3d;
using testsupport::ColourBars;
using testsupport::kBars;
using testsupport::NearColour;

// Gives each test a visible 640 x 480 window with no injected faults. The faults are cleared on
// both sides of a test, so one that stops early with a fault set does not pass it on.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        gfx::ResetTestFaults();
        m_window = uitest::MakeWindow(&m_rec, 0, ui::WS_VISIBLE, 0, 0, 640, 480);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override
    {
        gfx::ResetTestFaults();
        ui::DestroyWindow(m_window);
    }
    // The frame's bars stretched over the whole window, probed at their centres.
    void ExpectBars(const webrtc::VideoFrame& frame, const char* when)
    {
        // Eight bars over 640 pixels are 80 wide, so bar i has its centre at 80 * i + 40. In the
        // frame the same centre is at width * (2i + 1) / 16: for a 320-wide frame bar 0 is read at
        // x 20 and bar 7 at x 300, against 40 and 600 in the window.
        for (int i = 0; i < 8; ++i) {
            uint32_t shown = ui::ReadSurfacePixel(m_window, 80 * i + 40, 240);
            uint32_t held = testsupport::ColourAt(frame, frame.width() * (2 * i + 1) / 16, frame.height() / 2);
            // Two comparisons keep the causes apart: the first checks the frame against the
            // nominal colour, the second checks the window against what the frame really holds.
            EXPECT_TRUE(NearColour(held, kBars[i], 5)) << "the frame's own bar " << i << ": " << std::hex << held;
            EXPECT_TRUE(NearColour(shown, held)) << when << " bar " << i << ": " << std::hex << shown << " for " << held;
        }
    }
    uitest::Recorder m_rec;
    ui::HWND m_window { 0 };
};

TEST_F(Renderer, TheFirstFrameSetsUpTheSecondIsShownAndANewSizeRebuildsTheTexture)
{
    VideoRendererD3D9 renderer(m_window);
    renderer.OnFrame(ColourBars(320, 240));
    ASSERT_TRUE(renderer.initialized());
    ASSERT_TRUE(renderer.device());
    EXPECT_EQ(renderer.device()->PresentCount(), 0) << "the first frame is not drawn";
    // Zero, without even an alpha value, means that nothing has been shown in the window yet.
    EXPECT_EQ(ui::ReadShownPixel(m_window, 40, 240), 0u);
    // The back buffer takes the window's client area.
    EXPECT_EQ(renderer.device()->Parameters().backBufferWidth, 640u);
    EXPECT_EQ(renderer.device()->Parameters().backBufferHeight, 480u);

    auto bars = ColourBars(320, 240);
    renderer.OnFrame(bars);
    EXPECT_EQ(renderer.device()->PresentCount(), 1);
    ExpectBars(bars, "second frame");
    // Presented on the window's own thread: shown once its queue runs.
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
    // The shown pixel is expected with full alpha, so the alpha bits are set in the surface's
    // pixel before the two are compared.
    EXPECT_EQ(ui::ReadShownPixel(m_window, 40, 240), ui::ReadSurfacePixel(m_window, 40, 240) | 0xFF000000u);
    EXPECT_EQ(ui::ReadShownPixel(m_window, 600, 240), ui::ReadSurfacePixel(m_window, 600, 240) | 0xFF000000u);

    auto smaller = ColourBars(160, 90);
    // Unlike the very first frame, the one that brings a new size is itself drawn: the present
    // count goes from 1 to 2 with this call.
    renderer.OnFrame(smaller);
    EXPECT_EQ(renderer.width(), 160);
    EXPECT_EQ(renderer.height(), 90);
    EXPECT_EQ(renderer.device()->PresentCount(), 2);
    ExpectBars(smaller, "after a size change");
}

// Fails the set-up at two different points in turn, then lets it succeed. The third frame only
// sets up, which leaves the present count at 0, and the fourth is the first one presented.
TEST_F(Renderer, AFailedDeviceKeepsItUninitialisedAndTheNextFrameTriesAgain)
{
    VideoRendererD3D9 renderer(m_window);
    gfx::TestFaults().createDevice = true;
    renderer.OnFrame(ColourBars(320, 240));
    EXPECT_FALSE(renderer.initialized());
    EXPECT_FALSE(renderer.device());
    gfx::TestFaults().createDevice = false;
    // The faults are swapped, not added, so this frame can fail only at creating the Direct3D
    // object.
    gfx::TestFaults().direct3DCreate = true;
    renderer.OnFrame(ColourBars(320, 240));
    EXPECT_FALSE(renderer.initialized());
    gfx::TestFaults().direct3DCreate = false;
    renderer.OnFrame(ColourBars(320, 240));
    EXPECT_TRUE(renderer.initialized());
    EXPECT_EQ(renderer.device()->PresentCount(), 0);
    auto bars = ColourBars(320, 240);
    renderer.OnFrame(bars);
    EXPECT_EQ(renderer.device()->PresentCount(), 1);
    ExpectBars(bars, "after a retry");
}

// A decoder's device behind its device manager.
struct DecoderDevice {
    DecoderDevice(ui::HWND window)
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        PresentParameters params {};
        params.windowed = true;
        params.backBufferWidth = 64;
        params.backBufferHeight = 48;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &params, &device);
        uint32_t token = 0;
        DXVA2CreateDirect3DDeviceManager9(&token, &manager);
        // The manager accepts a device only with the token it gave out on creation, so this has to
        // follow the call above.
        manager->ResetDevice(device, token);
    }
    // Releases in the reverse order of creation: the manager, which was given the device, goes
    // before the device and the Direct3D object.
    ~DecoderDevice()
    {
        manager->Release();
        device->Release();
        d3d->Release();
    }
    // Wraps the surface and the manager in a native buffer that owns the handle record. The frame
    // says 64 x 48 whatever the size of the surface, and a null surface is allowed.
    webrtc::VideoFrame Frame(Surface9* surface)
    {
        auto buffer = rtc::make_ref_counted<NativeHandleBuffer>(std::make_unique<NativeD3DSurfaceHandle>(surface, manager), 64, 48);
        return webrtc::VideoFrame(buffer, webrtc::kVideoRotation_0, 0);
    }
    Direct3D9* d3d { nullptr };
    Device9* device { nullptr };
    DeviceManager9* manager { nullptr };
};

TEST_F(Renderer, DecoderSurfacesGoToTheDecodersBackBufferAndNothingStaysLockedOrOpen)
{
    DecoderDevice decoder(m_window);
    VideoRendererD3D9 renderer(m_window);

    // Without a surface the current back buffer is presented.
    renderer.OnFrame(decoder.Frame(nullptr));
    EXPECT_EQ(decoder.device->PresentCount(), 1);
    EXPECT_FALSE(renderer.initialized()) << "native frames never set up the renderer's own device";

    // A surface is stretched onto the back buffer first.
    Surface9* red = nullptr;
    // At 32 x 24 the surface is half the back buffer's size each way, so it has to be stretched to
    // fill it.
    ASSERT_EQ(decoder.device->CreateRenderTarget(32, 24, D3DFMT_A8R8G8B8, 0, 0, true, &red, nullptr), D3D_OK);
    red->Pixels()->Fill(0xFFFF0000);
    renderer.OnFrame(decoder.Frame(red));
    EXPECT_EQ(decoder.device->PresentCount(), 2);
    // The point (40, 30) lies outside 32 x 24, so a copy without stretching would not have
    // coloured it.
    EXPECT_EQ(decoder.device->Presented()->Pixel(40, 30), 0xFFFF0000u);
    EXPECT_EQ(decoder.manager->OpenHandles(), 0);
    EXPECT_FALSE(decoder.manager->IsLocked());

    testsupport::LogLines log;
    // With the lock made to fail, the frame must be dropped with one log line, no further present,
    // and its device handle closed all the same.
    gfx::TestFaults().lockDevice = true;
    renderer.OnFrame(decoder.Frame(red));
    EXPECT_EQ(log.Count("Failed to lock device"), 1);
    EXPECT_EQ(decoder.device->PresentCount(), 2);
    EXPECT_EQ(decoder.manager->OpenHandles(), 0);
    EXPECT_FALSE(decoder.manager->IsLocked());
    gfx::TestFaults().lockDevice = false;

    // The record went with each frame: only the test's reference is left.
    EXPECT_EQ(red->AddRef(), 2u);
    // The first release undoes the AddRef just above and the second gives up the reference from
    // CreateRenderTarget.
    red->Release();
    red->Release();
}

// Uses the device directly, without the renderer or a window. The refused calls are mixed with the
// valid ones to show that a refusal leaves the buffer and the device usable.
TEST(SoftwareDevice, VertexBuffersBoundAsAStreamDrawTexturedStripsAndRefuseWhatTheyDoNotHold)
{
    Direct3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    PresentParameters params {};
    params.windowed = true;
    params.backBufferWidth = 8;
    params.backBufferHeight = 8;
    Device9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &params, &device), D3D_OK);
    VertexBuffer9* vb = nullptr;
    // Room for exactly four vertices: three position floats and two texture floats are 20 bytes
    // each, 80 in all.
    ASSERT_EQ(device->CreateVertexBuffer(80, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    // One byte more than the buffer holds is refused and leaves it unlocked, since the next lock
    // succeeds. A size of 0 there asks for the whole buffer.
    EXPECT_EQ(vb->Lock(0, 81, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "locked already";
    // Strip order: bottom left, top left, bottom right, top right. The v coordinate runs
    // downwards, so y = 1 is paired with v = 0.
    const TexVertex quad[4] = { { -1, -1, 0, 0, 1 }, { -1, 1, 0, 0, 0 }, { 1, -1, 0, 1, 1 }, { 1, 1, 0, 1, 0 } };
    std::memcpy(data, quad, sizeof quad);
    Texture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Pixels()->SetPixel(0, 0, 0xFFFF0000);
    texture->Pixels()->SetPixel(1, 0, 0xFF00FF00);
    texture->Pixels()->SetPixel(0, 1, 0xFF0000FF);
    texture->Pixels()->SetPixel(1, 1, 0xFFFFFFFF);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, sizeof(TexVertex));
    device->SetTexture(0, texture);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "drawn while locked";
    vb->Unlock();
    // Two strip triangles need four vertices. Starting at vertex 1 they would reach vertex 4,
    // bytes 80 to 99, while the buffer ends at byte 79.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL) << "past the buffer's end";
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // The target is 8 x 8, so each quarter is 4 x 4 pixels; the coordinates 1 and 6 fall well
    // inside the quarters, away from the edges between texels.
    gfx::Surface& back = *device->Target()->Pixels();
    // Each texel covers a quarter of the target, top row first (v 0 at the top).
    EXPECT_EQ(back.Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(back.Pixel(6, 1), 0xFF00FF00u);
    EXPECT_EQ(back.Pixel(1, 6), 0xFF0000FFu);
    EXPECT_EQ(back.Pixel(6, 6), 0xFFFFFFFFu);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "stride and format disagree";
    // Buffer and texture are unbound first, so the device no longer refers to them when they are
    // released.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    texture->Release();
    vb->Release();
    device->Release();
    d3d->Release();
}

} // namespace

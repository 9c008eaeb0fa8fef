// Presenting one frame of the meeting window's size (1140 x 680): painted and
// opaque, and a layered frame with per-pixel alpha, on a private Xvfb display;
// the same on the headless back-end is a baseline (the layer's own copying
// and composing, without the display), and the floor on the display is a bare
// XShmPutImage and XSync of a frame of that size into a window of its own.

#include "platform/ui/backend.h"
#include "platform/ui/layered.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"

#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

using namespace ui;

namespace {

// The opaque and layered cases each select a back-end, create one popup window, time the presents,
// then destroy the window and reset the back-end. Thin wrappers run both cases headless and on the
// X display. The bare baseline shares that display but opens its own connection and goes around
// the window layer, talking to Xlib directly.
constexpr int kWidth = 1140;
constexpr int kHeight = 680;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Created on first use, so headless cases alone start no server. The 1280 x 800 screen holds the
// whole window, which ends at 20 + 1140 = 1160 and 20 + 680 = 700.
testsupport::XvfbDisplay& Display()
{
    static testsupport::XvfbDisplay* display = new testsupport::XvfbDisplay(testsupport::XvfbDisplay::Options { 1280, 800, false });
    return *display;
}

// The back-end of the run, set while no window exists.
bool UseBackend(bool x11)
{
    if (!x11) {
        SetBackend(nullptr);
        return true;
    }
    // On either failure the current back-end stays in place, so a caller can skip without undoing
    // anything.
    if (!Display().Ok())
        return false;
    std::string error;
    auto backend = MakeX11Backend(Display().Name().c_str(), &error);
    if (!backend)
        return false;
    SetBackend(std::move(backend));
    return true;
}

HWND MakeFrameWindow(uint32_t exStyle)
{
    // The static initialiser registers the class once, however often a benchmark function is run.
    static bool registered = RegisterWindowClass({ L"PresentBench", &Proc, 0 });
    (void)registered;
    WindowDesc d;
    d.className = L"PresentBench";
    d.style = WS_POPUP | WS_VISIBLE;
    d.exStyle = exStyle;
    d.x = 20;
    d.y = 20;
    d.cx = kWidth;
    d.cy = kHeight;
    return CreateWindow(d);
}

void PresentOpaque(benchmark::State& state, bool x11)
{
    if (!UseBackend(x11)) {
        state.SkipWithError("no X display");
        return;
    }
    HWND h = MakeFrameWindow(0);
    auto surface = GetWindowSurface(h);
    uint32_t colour = 0xFF204060;
    for (auto _ : state) {
        {
            std::lock_guard lock(surface->mutex);
            // The fill is timed too: 1140 * 680 = 775200 pixels written per frame. The colour goes
            // up by one each time, so consecutive frames differ.
            std::fill(surface->pixels.begin(), surface->pixels.end(), colour++);
        }
        InvalidateRect(h, nullptr, false);
        PAINTSTRUCT ps;
        // Called straight from the loop instead of from the window procedure, so no message
        // dispatch is timed.
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
    }
    // The window goes first, because the back-end may be changed only while no window exists.
    DestroyWindow(h);
    SetBackend(nullptr);
}

void PresentLayered(benchmark::State& state, bool x11)
{
    if (!UseBackend(x11)) {
        state.SkipWithError("no X display");
        return;
    }
    HWND h = MakeFrameWindow(WS_EX_LAYERED);
    auto frame = gfx::Surface::Create(kWidth, kHeight);
    // Opaque middle, half-transparent band, clear rim: shapes with a few rectangles.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame->SetPixel(x, y, (x < 8 || y < 8 || x >= kWidth - 8 || y >= kHeight - 8) ? 0u : y < 60 ? 0x80404040u : 0xFF3070A0u);
    gfx::HDC dc = gfx::CreateSurfaceDC(frame);
    POINT origin {};
    // The constant alpha of 254 scales the per-pixel alpha, so even a pixel with alpha 255 is
    // blended at 254.
    BLENDFUNCTION blend { gfx::AC_SRC_OVER, 0, 254, gfx::AC_SRC_ALPHA };
    for (auto _ : state) {
        // Position and size are null, so the window keeps the place and size it was created with,
        // which match the surface.
        if (!UpdateLayeredWindow(h, nullptr, nullptr, nullptr, dc, &origin, 0, &blend, ULW_ALPHA)) {
            state.SkipWithError("layered update failed");
            // Leaves only the loop, so the DC, window and back-end are still released below.
            break;
        }
    }
    gfx::DeleteDC(dc);
    DestroyWindow(h);
    SetBackend(nullptr);
}

void BM_BaselineShmPutImageXvfb(benchmark::State& state)
{
    if (!Display().Ok()) {
        state.SkipWithError("no X display");
        return;
    }
    ::Display* d = XOpenDisplay(Display().Name().c_str());
    if (!d || !XShmQueryExtension(d)) {
        state.SkipWithError("no MIT-SHM");
        // The condition above also holds when the display never opened, and then there is nothing
        // to close.
        if (d)
            XCloseDisplay(d);
        return;
    }
    const int screen = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 20, 20, kWidth, kHeight, 0, 0, 0);
    XMapWindow(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);
    XShmSegmentInfo shm {};
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, nullptr, &shm,
        kWidth, kHeight);
    // The segment is sized from the row length that Xlib chose, so the image has to be created
    // first, with no data yet.
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(d, &shm);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::memset(image->data, 0x40, size_t(image->bytes_per_line) * image->height);
    // Waits for the server to finish the setup requests, so the first timed frame does not pay for
    // them.
    XSync(d, False);
    for (auto _ : state) {
        XShmPutImage(d, win, gc, image, 0, 0, 0, 0, kWidth, kHeight, False);
        // The put only queues a request and asks for no completion event; this wait makes the
        // iteration last until the server has handled it.
        XSync(d, False);
    }
    XShmDetach(d, &shm);
    // The server must have processed the detach before the client drops its own mapping.
    XSync(d, False);
    shmdt(shm.shmaddr);
    // The mapping is gone by now, so the image must not keep a pointer to it when it is destroyed.
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(d, gc);
    XDestroyWindow(d, win);
    XCloseDisplay(d);
}
BENCHMARK(BM_BaselineShmPutImageXvfb)->Unit(benchmark::kMillisecond);

// Registration takes a function of the state alone, so each wrapper fixes the back-end flag.
void BM_PresentOpaqueHeadless(benchmark::State& s) { PresentOpaque(s, false); }
void BM_PresentOpaqueXvfb(benchmark::State& s) { PresentOpaque(s, true); }
void BM_PresentLayeredHeadless(benchmark::State& s) { PresentLayered(s, false); }
void BM_PresentLayeredXvfb(benchmark::State& s) { PresentLayered(s, true); }

BENCHMARK(BM_PresentOpaqueHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentOpaqueXvfb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentLayeredHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentLayeredXvfb)->Unit(benchmark::kMillisecond);

} // namespace

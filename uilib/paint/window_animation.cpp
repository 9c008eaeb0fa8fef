/*
 * Shows or hides a window gradually by playing back a still picture of it. AnimateWindow checks
 * the request, has TakePicture capture the client area once, then for each step gets one span per
 * axis from SpanOf and has ShowFrame push the cropped picture through UpdateLayeredWindow. A
 * window that was not layered gets that style for the run and loses it after the real show or
 * hide. When there is no picture, the window is shown or hidden at once.
 */
#include "uilib/paint/window_animation.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/sys/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>

namespace UiLib {

namespace {

struct Span {
    int first { 0 }; // shown pixels [first, first + length) of the window
    int length { 0 };
    int source { 0 }; // the picture's pixel shown at first
};

// One axis of a frame: f of the window shows, entering from the low edge
// (positive), the high edge (negative), both (centre) or already whole.
Span SpanOf(int size, double f, bool positive, bool negative, bool centre, bool slide)
{
    // Rounds to the nearest pixel. With size 100 and f 0.25, 25 pixels show: centred they are 37
    // to 61, from the low edge 0 to 24, from the high edge 75 to 99. A roll uncovers the picture
    // in place, so source equals first; a slide moves it, so the low edge reads from 75 and the
    // high edge from 0.
    int shown = static_cast<int>(size * f + 0.5);
    if (centre)
        return { (size - shown) / 2, shown, (size - shown) / 2 };
    if (positive)
        return { 0, shown, slide ? size - shown : 0 };
    if (negative)
        return { size - shown, shown, slide ? 0 : size - shown };
    // An axis without a direction stays whole, so a purely horizontal run keeps the full height.
    return { 0, size, 0 };
}

gfx::SurfacePtr TakePicture(ui::HWND hwnd, int width, int height, bool fromScreen)
{
    gfx::SurfacePtr picture = gfx::Surface::Create(width, height);
    if (!picture)
        return nullptr;
    gfx::HDC dc = gfx::CreateSurfaceDC(picture);
    ui::SendMessage(hwnd, ui::WM_PRINTCLIENT, reinterpret_cast<ui::WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    gfx::DeleteDC(dc);
    if (fromScreen) {
        // A layered window's picture is the frame it shows, not a paint.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->SetPixel(x, y, ui::ReadShownPixel(hwnd, x, y));
    } else {
        // Painted pixels show opaque whatever alpha the painter left.
        uint8_t* data = picture->Data();
        // ShowFrame blends by each pixel's own alpha, so a pixel left at alpha 0 would not cover
        // what lies behind.
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * picture->Stride());
            for (int x = 0; x < width; ++x)
                row[x] |= 0xFF000000u;
        }
    }
    picture->MarkDirty();
    return picture;
}

void ShowFrame(ui::HWND hwnd, const gfx::Surface& picture, const Span& h, const Span& v, uint8_t alpha)
{
    gfx::SurfacePtr frame = gfx::Surface::Create(picture.Width(), picture.Height());
    if (!frame)
        return;
    const uint8_t* from = picture.Data();
    uint8_t* to = frame->Data();
    // Copies only where the two spans cross, at 4 bytes a pixel. The offsets stay inside both
    // surfaces because SpanOf keeps first + length and source + length within the size for f from
    // 0 to 1.
    for (int row = 0; row < v.length; ++row) {
        std::memcpy(to + static_cast<size_t>(v.first + row) * frame->Stride() + static_cast<size_t>(h.first) * 4,
                    from + static_cast<size_t>(v.source + row) * picture.Stride() + static_cast<size_t>(h.source) * 4,
                    static_cast<size_t>(h.length) * 4);
    }
    frame->MarkDirty();
    gfx::HDC dc = gfx::CreateSurfaceDC(frame);
    ui::RECT w;
    ui::GetWindowRect(hwnd, &w);
    ui::POINT position { w.left, w.top };
    ui::SIZE size { frame->Width(), frame->Height() };
    ui::POINT origin { 0, 0 };
    // The constant alpha multiplies each pixel's own, so 255 leaves the picture's alpha as it is.
    gfx::BlendFunction blend { gfx::AC_SRC_OVER, 0, alpha, gfx::AC_SRC_ALPHA };
    ui::UpdateLayeredWindow(hwnd, nullptr, &position, &size, dc, &origin, 0, &blend, ui::ULW_ALPHA);
    gfx::DeleteDC(dc);
}

} // namespace

bool AnimateWindow(ui::HWND hwnd, uint32_t ms, uint32_t flags)
{
    if (!ui::IsWindow(hwnd))
        return false;
    const bool hide = (flags & AW_HIDE) != 0;
    const bool visible = ui::IsWindowVisible(hwnd);
    const bool centre = (flags & AW_CENTER) != 0;
    const uint32_t directions = AW_HOR_POSITIVE | AW_HOR_NEGATIVE | AW_VER_POSITIVE | AW_VER_NEGATIVE;
    if (hide != visible || (centre && (flags & directions)))
        return false;
    ui::RECT client;
    ui::GetClientRect(hwnd, &client);
    const int width = client.Width();
    const int height = client.Height();
    const uint32_t ex = ui::GetWindowExStyle(hwnd);
    // Only a layered window already on view has a shown frame to read back; a hidden one is asked
    // to paint.
    const bool layered = (ex & ui::WS_EX_LAYERED) != 0;
    gfx::SurfacePtr picture;
    if (width > 0 && height > 0)
        picture = TakePicture(hwnd, width, height, layered && visible);
    if (picture) {
        // UpdateLayeredWindow needs the layered style, so it is set before the first frame.
        if (!layered)
            ui::SetWindowExStyle(hwnd, ex | ui::WS_EX_LAYERED);
        // At least one step, so p never divides by zero. 200 ms gives 20 steps of 10 ms and 21
        // frames; 95 ms gives 9 steps that sleep 95 / 9 = 10 ms each.
        const int frames = static_cast<int>(std::max<uint32_t>(1, ms / kAnimationFrameMs));
        const bool blend = (flags & AW_BLEND) != 0;
        const bool slide = (flags & AW_SLIDE) != 0;
        for (int i = 0; i <= frames; ++i) {
            double p = static_cast<double>(i) / frames;
            double f = hide ? 1.0 - p : p;
            // A fade keeps both axes whole, whatever directions are set, and changes only the
            // alpha: f 0.5 gives 127.
            Span h = blend ? Span { 0, width, 0 }
                           : SpanOf(width, f, flags & AW_HOR_POSITIVE, flags & AW_HOR_NEGATIVE, centre, slide);
            Span v = blend ? Span { 0, height, 0 }
                           : SpanOf(height, f, flags & AW_VER_POSITIVE, flags & AW_VER_NEGATIVE, centre, slide);
            ShowFrame(hwnd, *picture, h, v, blend ? static_cast<uint8_t>(255 * f) : 255);
            // The first frame, at f 0, is in place before the window is shown, so the window does
            // not flash up whole.
            if (i == 0 && !hide)
                ui::ShowWindow(hwnd, (flags & AW_ACTIVATE) ? ui::SW_SHOW : ui::SW_SHOWNOACTIVATE);
            if (i < frames)
                sys::SleepMs(ms / static_cast<uint32_t>(frames));
        }
    }
    if (hide)
        ui::ShowWindow(hwnd, ui::SW_HIDE);
    else if (!picture)
        ui::ShowWindow(hwnd, (flags & AW_ACTIVATE) ? ui::SW_SHOW : ui::SW_SHOWNOACTIVATE);
    if (picture && !layered) {
        // Reads the style again so that other bits changed during the run survive. Without the
        // layered picture the window must paint itself, hence the invalidation.
        ui::SetWindowExStyle(hwnd, ui::GetWindowExStyle(hwnd) & ~ui::WS_EX_LAYERED);
        ui::InvalidateRect(hwnd, nullptr, false);
    }
    if (!hide && (flags & AW_ACTIVATE))
        ui::SetForegroundWindow(hwnd);
    return true;
}

} // namespace UiLib

#include "platform/ui/layered.h"

#include "platform/ui/backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "platform/gfx/faults.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ui {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

enum class Source { Painted, Frame };

// What one window shows. `painted` holds the pixels EndPaint presented (made
// opaque), `frame` the last UpdateLayeredWindow frame; `shown` is what the
// display gets, with layering and the region applied.
struct Shown {
    std::mutex mutex;
    int32_t width { 0 };
    int32_t height { 0 };
    std::vector<uint32_t> painted;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> shown;
    bool layered { false };
    Source source { Source::Painted };
    bool attributesSet { false };
    uint32_t keyRgb { 0 }; // the colour key as 0x00RRGGBB
    uint8_t alpha { 255 };
    uint32_t attributeFlags { 0 };
    std::optional<std::vector<RECT>> region;
};

using ShownPtr = std::shared_ptr<Shown>;

struct ShownTable {
    std::mutex mutex;
    std::map<HWND, ShownPtr> windows;
};

ShownTable& S()
{
    static ShownTable* table = new ShownTable;
    return *table;
}

ShownPtr Find(HWND hwnd)
{
    std::lock_guard lock(S().mutex);
    auto it = S().windows.find(hwnd);
    return it == S().windows.end() ? nullptr : it->second;
}

ShownPtr FindOrMake(HWND hwnd)
{
    std::lock_guard lock(S().mutex);
    ShownPtr& p = S().windows[hwnd];
    if (!p)
        p = std::make_shared<Shown>();
    return p;
}

uint32_t KeyRgb(COLORREF key) { return (uint32_t(gfx::RValue(key)) << 16) | (uint32_t(gfx::GValue(key)) << 8) | gfx::BValue(key); }

// Each channel times alpha / 255, rounded; two channels per multiply.
inline uint32_t Scale(uint32_t p, uint32_t alpha)
{
    if (alpha == 255)
        return p;
    uint32_t rb = (p & 0x00FF00FFu) * alpha + 0x00800080u;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * alpha + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return ag | rb;
}

// A row scaled by one alpha, in a loop the compiler can widen (the same
// rounding as Scale, pixel for pixel).
void ScaleRow(const uint32_t* in, uint32_t* out, size_t count, uint32_t alpha)
{
    for (size_t x = 0; x < count; ++x) {
        const uint32_t p = in[x];
        uint32_t rb = (p & 0x00FF00FFu) * alpha + 0x00800080u;
        uint32_t ag = ((p >> 8) & 0x00FF00FFu) * alpha + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        out[x] = ag | rb;
    }
}

// Keeps the pixels that stay inside a new size.
void ResizeKeep(std::vector<uint32_t>& pixels, int32_t oldW, int32_t oldH, int32_t w, int32_t h)
{
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!pixels.empty()) {
        for (int32_t y = 0; y < std::min(oldH, h); ++y)
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * oldW, std::min(oldW, w),
                        out.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    pixels = std::move(out);
}

void SizeLocked(Shown& s, int32_t w, int32_t h)
{
    if (s.width == w && s.height == h)
        return;
    ResizeKeep(s.painted, s.width, s.height, w, h);
    if (!s.frame.empty())
        ResizeKeep(s.frame, s.width, s.height, w, h);
    s.shown.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    s.width = w;
    s.height = h;
}

bool InRegion(const Shown& s, int32_t x, int32_t y)
{
    if (!s.region)
        return true;
    for (const RECT& r : *s.region) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

uint32_t ShownAtLocked(const Shown& s, size_t i)
{
    if (!s.layered)
        return s.painted[i];
    if (s.source == Source::Frame)
        return s.frame.empty() ? 0 : s.frame[i];
    if (!s.attributesSet)
        return 0;
    uint32_t p = s.painted[i];
    if ((s.attributeFlags & LWA_COLORKEY) && (p & kRgbMask) == s.keyRgb)
        return 0;
    return (s.attributeFlags & LWA_ALPHA) ? Scale(p, s.alpha) : p;
}

// The pixels to show for the rectangle (clipped to the window, into *r): the
// painted pixels or the frame as they are when nothing changes them, else
// composed into `shown`.
const uint32_t* ComposeLocked(Shown& s, RECT* area)
{
    RECT& r = *area;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, s.width);
    r.bottom = std::min(r.bottom, s.height);
    if (r.right <= r.left || r.bottom <= r.top) {
        r = RECT {};
        return nullptr;
    }
    if (!s.region && !s.layered)
        return s.painted.data();
    if (!s.region && s.layered && s.source == Source::Frame && !s.frame.empty())
        return s.frame.data();
    // Row by row, the spans the region keeps: a region of many rectangles
    // (rounded corners) is not searched once per pixel.
    auto composeSpan = [&s](size_t row, int32_t from, int32_t to) {
        const bool asIs = !s.layered || (s.source == Source::Frame && !s.frame.empty());
        const std::vector<uint32_t>& kept = !s.layered ? s.painted : s.frame;
        if (asIs)
            std::copy(kept.begin() + std::ptrdiff_t(row + from), kept.begin() + std::ptrdiff_t(row + to),
                      s.shown.begin() + std::ptrdiff_t(row + from));
        else
            for (int32_t x = from; x < to; ++x)
                s.shown[row + x] = ShownAtLocked(s, row + x);
    };
    for (int32_t y = r.top; y < r.bottom; ++y) {
        size_t row = static_cast<size_t>(y) * static_cast<size_t>(s.width);
        if (!s.region) {
            composeSpan(row, r.left, r.right);
            continue;
        }
        std::fill(s.shown.begin() + std::ptrdiff_t(row + r.left), s.shown.begin() + std::ptrdiff_t(row + r.right), 0u);
        for (const RECT& kept : *s.region) {
            if (y < kept.top || y >= kept.bottom)
                continue;
            int32_t from = std::max(kept.left, r.left), to = std::min(kept.right, r.right);
            if (from < to)
                composeSpan(row, from, to);
        }
    }
    return s.shown.data();
}

void PresentLocked(HWND hwnd, Shown& s, RECT dirty)
{
    const uint32_t* pixels = ComposeLocked(s, &dirty);
    if (!pixels)
        return;
    PresentFrame f;
    f.width = s.width;
    f.height = s.height;
    f.pixels = pixels;
    f.dirty = dirty;
    f.perPixelAlpha = s.layered;
    CurrentBackend().PresentNative(hwnd, f);
}

// The record sized to the window's client area, with its region and style now.
ShownPtr Prepare(HWND hwnd, std::unique_lock<std::mutex>* lock)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return nullptr;
    std::vector<RECT> rects;
    bool hasRegion = GetWindowRgn(hwnd, &rects);
    bool layered = (GetWindowExStyle(hwnd) & WS_EX_LAYERED) != 0;
    ShownPtr s = FindOrMake(hwnd);
    *lock = std::unique_lock(s->mutex);
    SizeLocked(*s, client.Width(), client.Height());
    s->layered = layered;
    if (hasRegion)
        s->region = std::move(rects);
    else
        s->region.reset();
    return s;
}

} // namespace

bool UpdateLayeredWindow(HWND hwnd, gfx::HDC, const POINT* position, const SIZE* size, gfx::HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, uint32_t flags)
{
    if (!IsWindow(hwnd) || !(GetWindowExStyle(hwnd) & WS_EX_LAYERED) || gfx::TestFaults().layeredUpdate)
        return false;
    if (size && (size->cx < 0 || size->cy < 0))
        return false;
    gfx::SurfacePtr surface = src ? gfx::DcSurface(src) : nullptr;
    if (src && !surface)
        return false;
    if (position || size) {
        uint32_t swp = SWP_NOZORDER | SWP_NOACTIVATE | (position ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
        SetWindowPos(hwnd, HWND_TOP, position ? position->x : 0, position ? position->y : 0, size ? size->cx : 0,
                     size ? size->cy : 0, swp);
    }
    std::unique_lock<std::mutex> lock;
    ShownPtr s = Prepare(hwnd, &lock);
    if (!s)
        return false;
    if (!surface) {
        // Only moved or sized: the frame stays.
        return true;
    }
    const uint32_t constant = blend && (flags & ULW_ALPHA) ? blend->sourceConstantAlpha : 255;
    const bool ownAlpha = blend && (flags & ULW_ALPHA) && (blend->alphaFormat & gfx::AC_SRC_ALPHA);
    const uint32_t keyRgb = KeyRgb(key);
    const int32_t sx = srcPoint ? srcPoint->x : 0;
    const int32_t sy = srcPoint ? srcPoint->y : 0;
    const uint8_t* data = surface->Data();
    const int stride = surface->Stride();
    const size_t pixels = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    const bool covered = sx >= 0 && sy >= 0 && surface->Width() - sx >= s->width && surface->Height() - sy >= s->height
        && !(flags & ULW_COLORKEY);
    if (!covered || s->frame.size() != pixels)
        s->frame.assign(pixels, 0); // what the source does not cover is clear
    for (int32_t y = 0; y < s->height; ++y) {
        int32_t srcY = y + sy;
        if (srcY < 0 || srcY >= surface->Height())
            continue;
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(srcY) * stride);
        uint32_t* out = s->frame.data() + static_cast<size_t>(y) * s->width;
        const int32_t x0 = std::max(0, -sx);
        const int32_t x1 = std::min(s->width, surface->Width() - sx);
        if (ownAlpha && !(flags & (ULW_COLORKEY | ULW_OPAQUE))) {
            if (constant == 255 && x0 < x1)
                std::copy(row + x0 + sx, row + x1 + sx, out + x0);
            else if (x0 < x1)
                ScaleRow(row + x0 + sx, out + x0, static_cast<size_t>(x1 - x0), constant);
            continue;
        }
        for (int32_t x = x0; x < x1; ++x) {
            uint32_t p = row[x + sx];
            if ((flags & ULW_COLORKEY) && (p & kRgbMask) == keyRgb)
                continue;
            if (!ownAlpha || (flags & ULW_OPAQUE))
                p |= kOpaque;
            out[x] = constant == 255 ? p : Scale(p, constant);
        }
    }
    s->source = Source::Frame;
    s->attributesSet = false;
    RECT all { 0, 0, s->width, s->height };
    PresentLocked(hwnd, *s, all);
    return true;
}

bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t alpha, uint32_t flags)
{
    if (!IsWindow(hwnd) || !(GetWindowExStyle(hwnd) & WS_EX_LAYERED))
        return false;
    {
        std::unique_lock<std::mutex> lock;
        ShownPtr s = Prepare(hwnd, &lock);
        if (!s)
            return false;
        s->source = Source::Painted;
        s->attributesSet = true;
        s->keyRgb = KeyRgb(key);
        s->alpha = alpha;
        s->attributeFlags = flags & (LWA_ALPHA | LWA_COLORKEY);
        RECT all { 0, 0, s->width, s->height };
        PresentLocked(hwnd, *s, all);
    }
    // The painted pixels come from the window's paint from now on.
    InvalidateRect(hwnd, nullptr, true);
    return true;
}

bool GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, uint8_t* alpha, uint32_t* flags)
{
    if (!(GetWindowExStyle(hwnd) & WS_EX_LAYERED))
        return false;
    ShownPtr s = Find(hwnd);
    if (!s)
        return false;
    std::lock_guard lock(s->mutex);
    if (!s->attributesSet)
        return false;
    if (key)
        *key = gfx::Rgb(uint8_t(s->keyRgb >> 16), uint8_t(s->keyRgb >> 8), uint8_t(s->keyRgb));
    if (alpha)
        *alpha = s->alpha;
    if (flags)
        *flags = s->attributeFlags;
    return true;
}

uint32_t ReadShownPixel(HWND hwnd, int32_t x, int32_t y)
{
    if (!IsWindow(hwnd))
        return 0;
    ShownPtr s = Find(hwnd);
    if (!s)
        return 0;
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height || !InRegion(*s, x, y))
        return 0;
    return ShownAtLocked(*s, static_cast<size_t>(y) * s->width + x);
}

namespace internal {

bool IsLayeredHole(HWND hwnd, int32_t x, int32_t y)
{
    ShownPtr s = Find(hwnd);
    if (!s)
        return true; // layered and never shown
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height)
        return true;
    size_t i = static_cast<size_t>(y) * s->width + x;
    if (s->source == Source::Frame)
        return s->frame.empty() || (s->frame[i] >> 24) == 0;
    if (!s->attributesSet)
        return true;
    return (s->attributeFlags & LWA_COLORKEY) && (s->painted[i] & kRgbMask) == s->keyRgb;
}

void LayeredStyleChanged(HWND hwnd, bool layered)
{
    ShownPtr s = Find(hwnd);
    if (!s)
        return;
    std::lock_guard lock(s->mutex);
    // A window that turns layered shows nothing until it is updated again;
    // one that stops shows its painted pixels.
    s->layered = layered;
    s->source = Source::Painted;
    s->attributesSet = false;
    s->frame.clear();
}

void PresentPainted(HWND hwnd, const RECT& rect)
{
    std::shared_ptr<WindowSurface> surface = GetWindowSurface(hwnd);
    if (!surface)
        return;
    std::unique_lock<std::mutex> lock;
    ShownPtr s = Prepare(hwnd, &lock);
    if (!s)
        return;
    RECT r { std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, s->width), std::min(rect.bottom, s->height) };
    {
        std::lock_guard surfaceLock(surface->mutex);
        r.right = std::min(r.right, surface->width);
        r.bottom = std::min(r.bottom, surface->height);
        // Opaque whatever the painter left in the alpha byte.
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint32_t* in = surface->pixels.data() + static_cast<size_t>(y) * surface->width;
            uint32_t* out = s->painted.data() + static_cast<size_t>(y) * s->width;
            for (int32_t x = r.left; x < r.right; ++x)
                out[x] = in[x] | kOpaque;
        }
    }
    if (s->layered && s->source == Source::Frame)
        return; // a frame of its own hides what WM_PAINT draws
    PresentLocked(hwnd, *s, r);
}

void PresentCurrent(HWND hwnd)
{
    std::unique_lock<std::mutex> lock;
    ShownPtr s = Prepare(hwnd, &lock);
    if (!s)
        return;
    RECT all { 0, 0, s->width, s->height };
    PresentLocked(hwnd, *s, all);
}

void ForgetShownOf(HWND hwnd)
{
    std::lock_guard lock(S().mutex);
    S().windows.erase(hwnd);
}

} // namespace internal

} // namespace ui

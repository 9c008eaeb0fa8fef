#include "platform/ui/paint.h"

#include "platform/gfx/deferred_dc.h"
#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace ui {
namespace {

struct PaintRecord {
    std::vector<RECT> area;
    bool erase { false };
    bool paintPosted { false };
    std::shared_ptr<WindowSurface> surface;
};

struct PaintTable {
    std::mutex mutex;
    std::map<HWND, PaintRecord> windows;
};

PaintTable& P()
{
    static PaintTable* table = new PaintTable;
    return *table;
}

RECT Bounds(const std::vector<RECT>& rects)
{
    RECT b = rects.front();
    for (const RECT& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Clip(RECT& r, const RECT& client)
{
    r.left = std::max(r.left, client.left);
    r.top = std::max(r.top, client.top);
    r.right = std::min(r.right, client.right);
    r.bottom = std::min(r.bottom, client.bottom);
    return r.left < r.right && r.top < r.bottom;
}

} // namespace

bool InvalidateRects(HWND hwnd, const std::vector<RECT>& rects, bool erase)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return false;
    bool post = false;
    {
        std::lock_guard lock(P().mutex);
        PaintRecord& rec = P().windows[hwnd];
        for (RECT r : rects) {
            if (Clip(r, client))
                rec.area.push_back(r);
        }
        rec.erase = rec.erase || erase;
        if (!rec.area.empty() && !rec.paintPosted) {
            rec.paintPosted = true;
            post = true;
        }
    }
    if (post && !PostMessage(hwnd, WM_PAINT, 0, 0)) {
        std::lock_guard lock(P().mutex);
        P().windows.erase(hwnd);
    }
    return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return false;
    return InvalidateRects(hwnd, { rect ? *rect : client }, erase);
}

bool ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!IsWindow(hwnd))
        return false;
    std::lock_guard lock(P().mutex);
    auto it = P().windows.find(hwnd);
    if (it == P().windows.end())
        return true;
    if (!rect) {
        it->second.area.clear();
        return true;
    }
    // Rectangles inside the validated one go; the others stay whole.
    std::erase_if(it->second.area, [&](const RECT& r) {
        return r.left >= rect->left && r.top >= rect->top && r.right <= rect->right && r.bottom <= rect->bottom;
    });
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect)
{
    std::lock_guard lock(P().mutex);
    auto it = P().windows.find(hwnd);
    if (it == P().windows.end() || it->second.area.empty()) {
        if (rect)
            *rect = RECT {};
        return false;
    }
    if (rect)
        *rect = Bounds(it->second.area);
    return true;
}

std::vector<RECT> GetUpdateRects(HWND hwnd)
{
    std::lock_guard lock(P().mutex);
    auto it = P().windows.find(hwnd);
    return it == P().windows.end() ? std::vector<RECT> {} : it->second.area;
}

bool BeginPaint(HWND hwnd, PAINTSTRUCT* ps)
{
    if (!ps || !IsWindow(hwnd))
        return false;
    std::lock_guard lock(P().mutex);
    PaintRecord& rec = P().windows[hwnd];
    ps->rcPaint = rec.area.empty() ? RECT {} : Bounds(rec.area);
    ps->fErase = rec.erase;
    rec.area.clear();
    rec.erase = false;
    rec.paintPosted = false;
    return true;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (ps)
        internal::PresentPainted(hwnd, ps->rcPaint);
}

bool UpdateWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return false;
    if (GetUpdateRect(hwnd, nullptr))
        SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool RedrawWindow(HWND hwnd, const RECT* rect, const std::vector<RECT>* rects, uint32_t flags)
{
    if (!IsWindow(hwnd))
        return false;
    std::vector<HWND> targets { hwnd };
    if (flags & RDW_ALLCHILDREN) {
        for (size_t i = 0; i < targets.size(); ++i) {
            for (HWND child : GetZOrder(targets[i]))
                targets.push_back(child);
        }
    }
    for (HWND h : targets) {
        bool self = h == hwnd;
        if (flags & RDW_INVALIDATE) {
            bool erase = (flags & RDW_ERASE) != 0;
            if (self && rects)
                InvalidateRects(h, *rects, erase);
            else
                InvalidateRect(h, self ? rect : nullptr, erase);
        } else if (flags & RDW_VALIDATE) {
            ValidateRect(h, self ? rect : nullptr);
        }
    }
    if (flags & RDW_UPDATENOW) {
        for (HWND h : targets)
            UpdateWindow(h);
    }
    return true;
}

std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return nullptr;
    std::shared_ptr<WindowSurface> surface;
    {
        std::lock_guard lock(P().mutex);
        PaintRecord& rec = P().windows[hwnd];
        if (!rec.surface)
            rec.surface = std::make_shared<WindowSurface>();
        surface = rec.surface;
    }
    std::lock_guard lock(surface->mutex);
    if (surface->width != client.Width() || surface->height != client.Height()) {
        std::vector<uint32_t> pixels(static_cast<size_t>(client.Width()) * static_cast<size_t>(client.Height()));
        for (int32_t y = 0; y < std::min(surface->height, client.Height()); ++y)
            for (int32_t x = 0; x < std::min(surface->width, client.Width()); ++x)
                pixels[static_cast<size_t>(y) * client.Width() + x] = surface->pixels[static_cast<size_t>(y) * surface->width + x];
        surface->pixels = std::move(pixels);
        surface->width = client.Width();
        surface->height = client.Height();
    }
    return surface;
}

uint32_t ReadSurfacePixel(HWND hwnd, int32_t x, int32_t y)
{
    std::shared_ptr<WindowSurface> surface = GetWindowSurface(hwnd);
    if (!surface)
        return 0;
    std::lock_guard lock(surface->mutex);
    if (x < 0 || y < 0 || x >= surface->width || y >= surface->height)
        return 0;
    return surface->pixels[static_cast<size_t>(y) * surface->width + x];
}

namespace {

// A DC out on a window: the surface it draws on is made (a copy of what the
// window holds) when something first draws or reads; what is left in `before`
// tells the drawn pixels apart at release.
struct WindowDc {
    HWND hwnd { 0 };
    gfx::SurfacePtr copy;
    std::vector<uint32_t> before;
};

struct WindowDcs {
    std::mutex mutex;
    std::map<gfx::HDC, std::shared_ptr<WindowDc>> out;
};

WindowDcs& Dcs()
{
    static WindowDcs* dcs = new WindowDcs;
    return *dcs;
}

gfx::SurfacePtr CopyOfWindow(HWND hwnd, WindowDc& record)
{
    std::shared_ptr<WindowSurface> window = GetWindowSurface(hwnd);
    gfx::SurfacePtr copy;
    if (window) {
        std::lock_guard lock(window->mutex);
        if (window->width > 0 && window->height > 0 && (copy = gfx::Surface::Create(window->width, window->height))) {
            uint8_t* data = copy->Data();
            for (int32_t y = 0; y < window->height; ++y)
                std::memcpy(data + static_cast<size_t>(y) * copy->Stride(),
                            &window->pixels[static_cast<size_t>(y) * window->width], static_cast<size_t>(window->width) * 4);
            record.before = window->pixels;
            copy->MarkDirty();
        }
    }
    if (!copy) // no client area: drawing lands nowhere
        copy = gfx::Surface::Create(1, 1);
    record.copy = copy;
    return copy;
}

gfx::HDC MakeWindowDc(HWND hwnd)
{
    auto record = std::make_shared<WindowDc>();
    record->hwnd = hwnd;
    gfx::HDC dc = gfx::CreateDeferredSurfaceDC([hwnd, weak = std::weak_ptr<WindowDc>(record)] {
        auto r = weak.lock();
        return r ? CopyOfWindow(hwnd, *r) : gfx::Surface::Create(1, 1);
    });
    if (!dc)
        return nullptr;
    std::lock_guard lock(Dcs().mutex);
    Dcs().out[dc] = std::move(record);
    return dc;
}

// Writes the pixels the DC changed into the window and shows their bounds;
// pixels it did not draw keep whatever the window holds now.
void WriteDrawnPixels(const WindowDc& record)
{
    if (!record.copy || record.before.empty())
        return;
    std::shared_ptr<WindowSurface> window = GetWindowSurface(record.hwnd);
    if (!window)
        return; // the window went meanwhile: nothing to show
    RECT drawn { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
    {
        std::lock_guard lock(window->mutex);
        const gfx::Surface& copy = *record.copy;
        const int32_t width = std::min(window->width, copy.Width()), height = std::min(window->height, copy.Height());
        const int32_t beforeWidth = copy.Width();
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(copy.Data() + static_cast<size_t>(y) * copy.Stride());
            const uint32_t* was = &record.before[static_cast<size_t>(y) * beforeWidth];
            uint32_t* to = &window->pixels[static_cast<size_t>(y) * window->width];
            for (int32_t x = 0; x < width; ++x) {
                if (row[x] == was[x])
                    continue;
                to[x] = row[x];
                drawn = RECT { std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.right, x + 1),
                               std::max(drawn.bottom, y + 1) };
            }
        }
    }
    if (drawn.left < drawn.right)
        internal::PresentPainted(record.hwnd, drawn);
}

} // namespace

gfx::HDC GetWindowDC(HWND hwnd)
{
    std::shared_ptr<WindowSurface> window = GetWindowSurface(hwnd);
    if (!window)
        return nullptr;
    {
        std::lock_guard lock(window->mutex);
        if (window->width < 1 || window->height < 1)
            return nullptr;
    }
    return MakeWindowDc(hwnd);
}

bool ReleaseWindowDC(HWND hwnd, gfx::HDC dc)
{
    std::shared_ptr<WindowDc> record;
    {
        std::lock_guard lock(Dcs().mutex);
        auto it = Dcs().out.find(dc);
        if (it == Dcs().out.end() || it->second->hwnd != hwnd)
            return false;
        record = std::move(it->second);
        Dcs().out.erase(it);
    }
    gfx::DeleteDC(dc);
    WriteDrawnPixels(*record);
    return true;
}

namespace internal {

gfx::HDC GetDcOfWindow(HWND hwnd) { return IsWindow(hwnd) ? MakeWindowDc(hwnd) : nullptr; }


void ForgetPaintOf(HWND hwnd)
{
    {
        std::lock_guard lock(P().mutex);
        P().windows.erase(hwnd);
    }
    ForgetShownOf(hwnd);
}

} // namespace internal

} // namespace ui

#include "platform/ui/paint.h"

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

// The window DCs out now, with the surface each draws on.
struct WindowDcs {
    std::mutex mutex;
    std::map<gfx::HDC, std::pair<HWND, gfx::SurfacePtr>> out;
};

WindowDcs& Dcs()
{
    static WindowDcs* dcs = new WindowDcs;
    return *dcs;
}

} // namespace

gfx::HDC GetWindowDC(HWND hwnd)
{
    std::shared_ptr<WindowSurface> window = GetWindowSurface(hwnd);
    if (!window)
        return nullptr;
    gfx::SurfacePtr copy;
    {
        std::lock_guard lock(window->mutex);
        if (window->width < 1 || window->height < 1)
            return nullptr;
        copy = gfx::Surface::Create(window->width, window->height);
        if (!copy)
            return nullptr;
        uint8_t* data = copy->Data();
        for (int32_t y = 0; y < window->height; ++y)
            std::memcpy(data + static_cast<size_t>(y) * copy->Stride(), &window->pixels[static_cast<size_t>(y) * window->width],
                        static_cast<size_t>(window->width) * 4);
        copy->MarkDirty();
    }
    gfx::HDC dc = gfx::CreateSurfaceDC(copy);
    if (!dc)
        return nullptr;
    std::lock_guard lock(Dcs().mutex);
    Dcs().out[dc] = { hwnd, std::move(copy) };
    return dc;
}

bool ReleaseWindowDC(HWND hwnd, gfx::HDC dc)
{
    gfx::SurfacePtr copy;
    {
        std::lock_guard lock(Dcs().mutex);
        auto it = Dcs().out.find(dc);
        if (it == Dcs().out.end() || it->second.first != hwnd)
            return false;
        copy = std::move(it->second.second);
        Dcs().out.erase(it);
    }
    gfx::DeleteDC(dc);
    std::shared_ptr<WindowSurface> window = GetWindowSurface(hwnd);
    if (!window)
        return true; // the window went meanwhile: nothing to show
    RECT shown;
    {
        std::lock_guard lock(window->mutex);
        const uint8_t* data = std::as_const(*copy).Data();
        int32_t width = std::min(window->width, copy->Width());
        int32_t height = std::min(window->height, copy->Height());
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&window->pixels[static_cast<size_t>(y) * window->width], data + static_cast<size_t>(y) * copy->Stride(),
                        static_cast<size_t>(width) * 4);
        shown = RECT { 0, 0, width, height };
    }
    internal::PresentPainted(hwnd, shown);
    return true;
}

namespace internal {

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

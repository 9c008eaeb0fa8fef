#include "platform/ui/d3d_window_port.h"

#include "platform/gfx/d3d9.h"
#include "platform/sys/thread.h"
#include "platform/ui/internal.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ui {
namespace {

bool ClientSize(uint32_t window, uint32_t* width, uint32_t* height)
{
    RECT r;
    if (!GetClientRect(HWND(window), &r))
        return false;
    *width = uint32_t(std::max(0, r.Width()));
    *height = uint32_t(std::max(0, r.Height()));
    return true;
}

void Show(uint32_t window, const gfx::Surface& pixels)
{
    HWND hwnd = HWND(window);
    std::shared_ptr<WindowSurface> surface = GetWindowSurface(hwnd);
    if (!surface)
        return;
    RECT all;
    {
        std::lock_guard lock(surface->mutex);
        const int32_t w = surface->width, h = surface->height;
        const int sw = pixels.Width(), sh = pixels.Height();
        if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
            return;
        const uint8_t* data = pixels.Data();
        // A back buffer of another size is stretched by nearest pixel; the
        // columns each output pixel takes are worked out once, not per row.
        std::vector<int32_t> columns;
        if (sw != w) {
            columns.resize(size_t(w));
            for (int32_t x = 0; x < w; ++x)
                columns[size_t(x)] = int32_t(int64_t(x) * sw / w);
        }
        for (int32_t y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(int64_t(y) * sh / h) * pixels.Stride());
            uint32_t* out = surface->pixels.data() + size_t(y) * size_t(w);
            if (columns.empty())
                std::copy_n(row, w, out);
            else
                for (int32_t x = 0; x < w; ++x)
                    out[x] = row[columns[size_t(x)]];
        }
        all = RECT { 0, 0, w, h };
    }
    // The display is reached from the window's own thread only.
    uint32_t thread = GetWindowThreadId(hwnd);
    if (thread == sys::CurrentThreadId())
        internal::PresentPainted(hwnd, all);
    else
        internal::PostJob(thread, [hwnd, all] {
            if (IsWindow(hwnd))
                internal::PresentPainted(hwnd, all);
        });
}

} // namespace

void InstallDirect3DWindowPort()
{
    static std::once_flag once;
    std::call_once(once, [] { gfx::d3d::SetWindowPort({ &ClientSize, &Show }); });
}

} // namespace ui

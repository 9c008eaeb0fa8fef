#include "platform/ui/desktop_input.h"

#include "platform/ui/backend.h"
#include "platform/ui/monitor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace ui {

namespace {

struct Recorded {
    std::mutex mutex;
    std::vector<DesktopInputEvent> events;
};

Recorded& R()
{
    static Recorded r;
    return r;
}

int32_t Hold(int64_t v, int64_t low, int64_t high) { return static_cast<int32_t>(std::clamp(v, low, high)); }

int32_t Normalise(int32_t offset, int32_t extent)
{
    if (extent <= 0)
        return 0;
    const double n = std::trunc(65536.0 / extent * offset - 1);
    return Hold(static_cast<int64_t>(n), 0, kNormalisedMax);
}

// The inverse of Normalise for every pixel of an extent below 32768: (n + 1)
// lies less than 65536 / extent below 65536 / extent * x, so rounding finds x.
int32_t Denormalise(int32_t n, int32_t extent)
{
    if (extent <= 0)
        return 0;
    const int64_t pixel = ((int64_t { n } + 1) * extent + 32768) / 65536;
    return Hold(pixel, 0, extent - 1);
}

} // namespace

void RecordDesktopInput(const DesktopInputEvent& event)
{
    std::lock_guard lock(R().mutex);
    R().events.push_back(event);
}

std::vector<DesktopInputEvent> TakeRecordedDesktopInput()
{
    std::lock_guard lock(R().mutex);
    return std::exchange(R().events, {});
}

void InjectDesktopKey(int32_t virtualKey, bool down)
{
    DesktopInputEvent e;
    e.kind = DesktopInputEvent::Kind::Key;
    e.virtualKey = virtualKey;
    e.scanCode = ScanCodeOf(virtualKey, &e.extended);
    e.down = down;
    CurrentBackend().InjectDesktopInput(e);
}

void InjectDesktopMove(int32_t normalisedX, int32_t normalisedY)
{
    DesktopInputEvent e;
    e.kind = DesktopInputEvent::Kind::Move;
    e.x = std::clamp(normalisedX, 0, kNormalisedMax);
    e.y = std::clamp(normalisedY, 0, kNormalisedMax);
    CurrentBackend().InjectDesktopInput(e);
}

void InjectDesktopButton(MouseButton button, bool down)
{
    DesktopInputEvent e;
    e.kind = DesktopInputEvent::Kind::Button;
    e.button = button;
    e.down = down;
    CurrentBackend().InjectDesktopInput(e);
}

void InjectDesktopWheel(int32_t delta)
{
    DesktopInputEvent e;
    e.kind = DesktopInputEvent::Kind::Wheel;
    e.wheelDelta = delta;
    CurrentBackend().InjectDesktopInput(e);
}

POINT NormaliseToVirtualScreen(POINT screen)
{
    const RECT vs = VirtualScreenRect();
    return POINT { Normalise(screen.x - vs.left, vs.Width()), Normalise(screen.y - vs.top, vs.Height()) };
}

POINT ScreenFromNormalised(POINT normalised)
{
    const RECT vs = VirtualScreenRect();
    return POINT { vs.left + Denormalise(normalised.x, vs.Width()), vs.top + Denormalise(normalised.y, vs.Height()) };
}

} // namespace ui

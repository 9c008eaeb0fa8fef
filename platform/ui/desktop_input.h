#pragma once
// Input for the whole desktop, as another program's window would receive it
// from the keyboard and the mouse (remote control of a shared screen). Unlike
// SendKey and SendMouse* (input.h), which post into this process's windows,
// these go to the display: the x11 back-end sends them through XTest, the
// headless one records them for tests. Any thread; nothing waits for the input
// to arrive.

#include "platform/ui/input.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <vector>

namespace ui {

// Absolute pointer positions travel normalised to the virtual screen: 0 is its
// left (top) edge, 65535 its right (bottom) one.
inline constexpr int32_t kNormalisedMax = 65535;

struct DesktopInputEvent {
    enum class Kind { Key, Move, Button, Wheel };
    Kind kind { Kind::Key };
    // Key: the virtual key, its usual scan code (ScanCodeOf) and down or up.
    int32_t virtualKey { 0 };
    uint32_t scanCode { 0 };
    bool extended { false };
    bool down { false };
    // Move: the normalised position. Button: which, with down.
    int32_t x { 0 };
    int32_t y { 0 };
    MouseButton button { MouseButton::Left };
    // Wheel: multiples of WHEEL_DELTA, positive away from the user.
    int32_t wheelDelta { 0 };
    bool operator==(const DesktopInputEvent&) const = default;
};

void InjectDesktopKey(int32_t virtualKey, bool down);
// Positions outside 0..kNormalisedMax are held at the edge.
void InjectDesktopMove(int32_t normalisedX, int32_t normalisedY);
void InjectDesktopButton(MouseButton button, bool down);
void InjectDesktopWheel(int32_t delta);

// A screen point normalised to the virtual screen (x' = 65536 / width * x - 1,
// truncated, held at 0..kNormalisedMax), and back to the pixel it came from.
POINT NormaliseToVirtualScreen(POINT screen);
POINT ScreenFromNormalised(POINT normalised);

// What the headless back-end was given, oldest first; the list is emptied.
std::vector<DesktopInputEvent> TakeRecordedDesktopInput();
// Where a back-end without a display of its own puts each event.
void RecordDesktopInput(const DesktopInputEvent& event);

} // namespace ui

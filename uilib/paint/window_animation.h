#pragma once
// The system's window animation: a window shown or hidden over a time by
// rolling or sliding in from an edge, collapsing to or growing from its centre,
// or fading. The picture is taken once through WM_PRINTCLIENT (the window must
// answer it), shown in frames as the window's layered picture, and the window
// is then shown or hidden for real. Blocks its caller for the time, as the
// system call does. UI thread of the window only.

#include "platform/ui/types.h"

#include <cstdint>

namespace UiLib {

inline constexpr uint32_t AW_HOR_POSITIVE = 0x00000001;
inline constexpr uint32_t AW_HOR_NEGATIVE = 0x00000002;
inline constexpr uint32_t AW_VER_POSITIVE = 0x00000004;
inline constexpr uint32_t AW_VER_NEGATIVE = 0x00000008;
inline constexpr uint32_t AW_CENTER = 0x00000010;
inline constexpr uint32_t AW_HIDE = 0x00010000;
inline constexpr uint32_t AW_ACTIVATE = 0x00020000;
inline constexpr uint32_t AW_SLIDE = 0x00040000;
inline constexpr uint32_t AW_BLEND = 0x00080000;

// WM_PRINTCLIENT's lParam.
inline constexpr uint32_t PRF_CLIENT = 0x00000004;
inline constexpr uint32_t PRF_ERASEBKGND = 0x00000008;

// One frame about every 10 ms.
inline constexpr uint32_t kAnimationFrameMs = 10;

// False (nothing done) for no window, for showing a visible window or hiding
// a hidden one, and for AW_CENTER together with a direction.
bool AnimateWindow(ui::HWND hwnd, uint32_t ms, uint32_t flags);

} // namespace UiLib

#pragma once
// The value types of the window layer. A window handle is a 32-bit value
// (table index and generation), never a pointer, so it survives the round
// trips through int that callers make. Parameters are pointer-sized.

#include <cstdint>

namespace ui {

using HWND = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct POINT {
    int32_t x { 0 };
    int32_t y { 0 };
};

struct SIZE {
    int32_t cx { 0 };
    int32_t cy { 0 };
};

struct RECT {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const RECT&) const = default;
};

struct MSG {
    HWND hwnd { 0 };
    UINT message { 0 };
    WPARAM wParam { 0 };
    LPARAM lParam { 0 };
    uint32_t time { 0 }; // 32-bit tick of the post
    POINT pt;            // the cursor in screen coordinates, for input
    uintptr_t extraInfo { 0 }; // what GetMessageExtraInfo gives once taken
    uint32_t textId { 0 };     // the text a key press typed, for TranslateMessage
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
// Called for WM_TIMER of a timer that has one: (window or 0, WM_TIMER, id, tick).
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, uint32_t);

// Handle for "messages of no window" in a peek filter.
inline constexpr HWND kThreadMessagesOnly = 0xFFFFFFFFu;

// Places in the z-order for SetWindowPos; no real window has these values.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;
inline constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;

inline constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr uint32_t MakeLong(uint16_t lo, uint16_t hi) { return uint32_t(lo) | (uint32_t(hi) << 16); }
inline constexpr LPARAM MakeLParam(int lo, int hi)
{
    return static_cast<LPARAM>(MakeLong(static_cast<uint16_t>(lo), static_cast<uint16_t>(hi)));
}

} // namespace ui

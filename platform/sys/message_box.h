#pragma once
// Message boxes go through one hook. Tests install an answering hook so that
// no box blocks; the window layer installs the real dialog. With no hook the
// box is written to the debugger sink and answered with IDOK.

#include <cstdint>
#include <functional>
#include <string>

namespace sys {

// Button sets and answers, with the values callers compare against.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInfo = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessageBoxRequest {
    uint32_t owner { 0 };    // window handle, 0 for none
    std::string text;        // UTF-8
    std::string caption;     // UTF-8; empty means the system's default caption
    uint32_t flags { kMbOk };
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

int ShowMessageBox(const MessageBoxRequest& request);

// Returns the hook installed before; an empty hook restores the default.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

} // namespace sys

#pragma once
// The filter an elevated process keeps of the messages a process of lower
// privilege may send it. This window system isolates no messages by
// privilege: every message already passes, so changing the filter succeeds
// and lets everything through. Any thread.

#include "platform/ui/types.h"

#include <cstdint>

namespace ui {

inline constexpr uint32_t MSGFLT_ADD = 1;
inline constexpr uint32_t MSGFLT_REMOVE = 2;

// True for MSGFLT_ADD and MSGFLT_REMOVE; false for any other action.
bool ChangeWindowMessageFilter(UINT message, uint32_t action);

} // namespace ui

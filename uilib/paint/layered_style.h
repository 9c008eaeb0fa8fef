#pragma once
// The extended style that makes windows and dialogs layered, for the whole
// process: WS_EX_LAYERED until one layered update fails, then 0, so later
// windows and dialogs stay ordinary (the display cannot show their frames).
// Any thread.

#include <cstdint>

namespace UiLib {

uint32_t LayeredStyleValue();
// After a failed layered update.
void DropLayeredStyle();
// Tests only: WS_EX_LAYERED again.
void ResetLayeredStyle();

} // namespace UiLib

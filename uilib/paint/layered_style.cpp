/*
 * One process-wide atomic holds the style bits; relaxed ordering is enough because the value
 * stands alone and guards no other data.
 */
#include "uilib/paint/layered_style.h"

#include "platform/ui/messages.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_layeredStyle { ui::WS_EX_LAYERED };
} // namespace

namespace UiLib {

uint32_t LayeredStyleValue() { return g_layeredStyle.load(std::memory_order_relaxed); }
void DropLayeredStyle() { g_layeredStyle.store(0, std::memory_order_relaxed); }
void ResetLayeredStyle() { g_layeredStyle.store(ui::WS_EX_LAYERED, std::memory_order_relaxed); }

} // namespace UiLib

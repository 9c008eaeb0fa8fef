#include "platform/web/engine_module.h"

namespace web {
std::vector<EngineEntry> WebKitEntries() { return {}; }
} // namespace web

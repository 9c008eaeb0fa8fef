#pragma once
// Small SDK routines the store relies on: reading a column as text, and the
// SDK's one-time start-up.

#include "platform/netkit/sqlite_db.h"

#include <cstdint>
#include <string>

namespace KivoSdk {

// The column as text; empty for NULL or an index beyond the row (which the
// binding logs). Never null.
std::string FieldOrEmpty(const netkit::SqlRow& row, size_t index);

// The key of a roster item or a conversation: "id::cid::type" (users 1,
// departments 7, sessions their session type).
std::string MakeRosterKey(const std::string& id, const std::string& cid, int32_t type);
inline std::string MakeItemKey(const std::string& id, const std::string& cid, int32_t type)
{
    return MakeRosterKey(id, cid, type);
}

} // namespace KivoSdk

// Start-up of the SDK, each once per process (a flag of its own each). Must run
// before the store renders its first statement. Always true.
bool kivo_global_init();
bool SdkInit();

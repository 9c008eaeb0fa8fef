#pragma once
// Brings one file's tables up to date: a missing table is created with its
// indexes, an existing one gets the columns it lacks. Caller holds the lock
// and has checked that the object is open.

#include "kivosdk/db/db_obj.h"
#include "kivosdk/db/schema.h"

#include <vector>

namespace KivoSdk {

void CreateOrUpgradeTables(IDbObj* db, const std::vector<TableSchema>& tables);

} // namespace KivoSdk

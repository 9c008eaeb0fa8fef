#pragma once
// Statement pieces of the department tree queries, shared with their tests.

#include "kivosdk/sdkdefine/roster_records.h"
#include "platform/netkit/sql_query.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KivoSdk {

// One select per company (in company order) of the members of the listed
// departments with their users and departments, joined by " union "; every
// list and company id bound. No text when no company has a department.
netkit::SqlQuery BuildDeptUsersUnionSql(const std::map<std::string, std::vector<std::string>>& idsByCompany);

// One department per non-empty piece of the path, with only did and cid set.
void SplitDeptPath(const std::string& path, const std::string& cid, std::vector<std::unique_ptr<IRosterItem>>& list);

} // namespace KivoSdk

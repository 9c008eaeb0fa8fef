#pragma once
// Statement builders of the roster writes: one record and one operation give
// one statement on t_customer, t_department, t_user or t_department_user.
// Every value is bound on the statement (ToString renders it with literals, as
// the logs and the builder tests read it); an update names only the fields the
// record carries, with pinyin and initials computed from a new name. An
// operation outside add, delete and update gives a query without text.

#include "kivosdk/sdkdefine/roster_records.h"
#include "platform/netkit/sql_query.h"

namespace KivoSdk {

netkit::SqlQuery BuildCustomerSql(const st_customer& record, RosterOp op);
netkit::SqlQuery BuildDeptSql(const st_dept& record, RosterOp op);
netkit::SqlQuery BuildUserSql(const RosterUserRecord& record, RosterOp op);
netkit::SqlQuery BuildDeptUserSql(const DeptUserRecord& record, RosterOp op);

} // namespace KivoSdk

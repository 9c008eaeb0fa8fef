#include "kivosdk/db/table_init.h"

#include "platform/netkit/log.h"

#include <string>

namespace KivoSdk {

namespace {

bool HasColumn(netkit::SqliteDb& handle, std::string_view table, std::string_view column)
{
    netkit::SqlQuery q("select count(*) from pragma_table_info(:t) where name = :c");
    q.SetText("t", table);
    q.SetText("c", column);
    return handle.ExecSelect(q) && handle.Length() > 0 && handle.Row(0)->Int64Field(0) > 0;
}

} // namespace

void CreateOrUpgradeTables(IDbObj* db, const std::vector<TableSchema>& tables)
{
    auto& handle = db->get_handle();
    for (const auto& table : tables) {
        if (!handle.TableExists(table.name)) {
            // A failure leaves the file as it was; the next open tries again.
            if (handle.ExecUpdate(table.create) && !table.indexes.empty())
                handle.ExecUpdate(table.indexes);
            if (!table.ensure.empty())
                handle.ExecUpdate(table.ensure);
            continue;
        }
        if (!table.ensure.empty())
            handle.ExecUpdate(table.ensure);
        // Each column on its own, so one that is present never keeps a later
        // one from being added.
        for (const auto& up : table.upgrades) {
            if (HasColumn(handle, table.name, up.column))
                continue;
            if (!handle.ExecUpdate(up.alter)
                && handle.LastErrorText().find("duplicate column") == std::string::npos) {
                NETKIT_LOG_ERROR("KivoSdk::CreateOrUpgradeTables", "adding %.*s.%.*s failed: %s",
                    static_cast<int>(table.name.size()), table.name.data(),
                    static_cast<int>(up.column.size()), up.column.data(), handle.LastErrorText().c_str());
            }
        }
    }
}

} // namespace KivoSdk

/*
 * Supplies the database object's setup and closing, and a few statement routines shared by the
 * store. Each object registers the full list of the store's tables, and the routines then name
 * their table through SetTable. The routines take no lock and do not test whether the file is
 * open, so the caller does both first.
 */
#include "kivosdk/db/db_obj.h"

#include "kivosdk/db/schema.h"
#include "kivosdk/sdkitem/item_base.h"
#include "platform/netkit/log.h"

#include <cstdio>

namespace KivoSdk {

namespace {

// Every object gets the names of all five lists, whichever file it opens.
std::vector<std::string> StoreTableNames()
{
    std::vector<std::string> names;
    for (const auto* list : { &GlobalTables(), &UserTables(), &RosterTables(), &GroupTables(), &MsgTables() }) {
        for (const auto& t : *list)
            names.emplace_back(t.name);
    }
    return names;
}

// Accepts ASCII letters, digits and underscores: "msg_id2" passes, while "a b" and an empty name
// do not.
bool IsColumnName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

} // namespace

kivo_db_obj::kivo_db_obj(const std::string& path, const std::string& charset)
    : m_handle(path, charset)
{
    m_handle.SetTables(StoreTableNames());
}

bool kivo_db_obj::close()
{
    // Waits for an operation that is still running, so the file is not closed between its select
    // and the copying of its rows.
    db_obj_guard guard(this, true);
    return m_handle.Close();
}

bool ClearTable(IDbObj* db, const std::string& table)
{
    if (!db)
        return false;
    netkit::SqlQuery q("delete from :tbl;");
    q.SetTable("tbl", table);
    return db->get_handle().ExecUpdate(q);
}

bool DeleteByColumn(IDbObj* db, const std::string& table, const std::string& column, const std::string& value)
{
    if (!db)
        return false;
    // The column goes into the text, so it must be a plain name.
    if (!IsColumnName(column)) {
        NETKIT_LOG_ERROR("KivoSdk::DeleteByColumn", "refused column name");
        return false;
    }
    netkit::SqlQuery q;
    // A column name cannot be bound as a value, so it is formatted into the text; the value itself
    // is bound.
    q.Format("delete from :tbl where %s=:value;", column.c_str());
    q.SetTable("tbl", table);
    q.SetText("value", value);
    return db->get_handle().ExecUpdate(q);
}

bool ApplyRowChange(IDbObj* db, const RowChange& change)
{
    if (!db)
        return false;
    // No row means nothing to write, which counts as success.
    if (!change.row)
        return true;
    auto& handle = db->get_handle();
    switch (change.kind) {
    case 3: {
        // A failed insert (the row exists) reports no change of its own.
        bool inserted = handle.ExecUpdate(change.row->insert_query());
        if (!inserted || handle.AffectedCount() == 0)
            handle.ExecUpdate(change.row->update_query());
        break;
    }
    case 2:
    case 4: handle.ExecUpdate(change.row->update_query()); break;
    default: break;
    }
    return true;
}

} // namespace KivoSdk

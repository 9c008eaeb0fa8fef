/*
 * Runs the single-statement operations on messages and avatar versions. Each one binds its values
 * to a query and executes it inside WithDb, on the database object the caller passes in.
 */
#include "kivosdk/db/sub_stores.h"

namespace KivoSdk {

namespace {

constexpr const char* kAvatarVersions = "t_avatar_version";

// Binds the key as :id, :cid and :tp; the read and the write both have to use these names.
void BindAvatarKey(netkit::SqlQuery& query, const st_chat_peer& key)
{
    query.SetTable("tbl", kAvatarVersions).SetText("id", key.id).SetText("cid", key.cid).SetInt("tp", key.type);
}

} // namespace

bool CxDbMessage::DelMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid)
{
    // Unlike the message store's own delete, type 3 means the group messages here.
    const char* table = key.type == SESSION_CHAT ? "t_chat_message"
        : key.type == SESSION_GROUP || key.type == SESSION_NONE ? "t_group_message"
                                                                 : nullptr;
    // An unsupported type is turned away before the database object is touched.
    if (!table)
        return false;
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("delete from :tbl where msgid=:mid;");
        query.SetTable("tbl", table).SetText("mid", msgid);
        return h.ExecUpdate(query);
    });
}

std::string CxDbRoster::GetAvatarVersion(IDbObj* db, const st_chat_peer& key)
{
    return WithDb(db, true, std::string(), [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("select version from :tbl where id=:id and cid=:cid and type=:tp;");
        BindAvatarKey(query, key);
        // A failed select and a missing row both give an empty string, so the caller cannot tell
        // them apart.
        if (!h.ExecSelect(query) || h.Length() == 0)
            return std::string();
        return h.Row(0)->FieldOrEmpty(0);
    });
}

bool CxDbRoster::SetAvatarVersion(IDbObj* db, const st_chat_peer& key, const std::string& version)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // The table's key is id, cid and type, so storing "4" after "3" for one key leaves only
        // "4".
        netkit::SqlQuery query("insert or replace into :tbl(id,cid,type,version) values(:id,:cid,:tp,:version);");
        BindAvatarKey(query, key);
        query.SetText("version", version);
        return h.ExecUpdate(query);
    });
}

} // namespace KivoSdk

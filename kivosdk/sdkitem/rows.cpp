/*
 * Declares the columns of the four row classes and builds their statements. Constructors fill
 * fields_ with names and kinds, which later decide what text or JSON input may set. Each statement
 * method first chooses operation and table on values_, then adds key conditions from the values
 * already set, and finally builds the query.
 */
#include "kivosdk/sdkitem/rows.h"

namespace global {

client_user_message::client_user_message()
{
    declare_text("msgid");
    // The default given to a declaration stays in fields_; getters and statements read values_, so
    // an unset msgtime is not written as -1.
    declare_int64("msgtime", -1);
    declare_text("status");
    declare_text("uid");
    declare_text("cid");
    declare_text("uname");
    declare_int("direction", -1);
    declare_text("message");
    declare_int("type", -1);
    declare_text("json_details");
    declare_text("resource");
}

netkit::SqlQuery& client_user_message::insert_query()
{
    // table_name is virtual in this class, so the same three methods serve client_group_message
    // and write to its table.
    values_.insert(table_name());
    return values_.to_query();
}

netkit::SqlQuery& client_user_message::update_query()
{
    values_.update(table_name());
    key_cond("msgid", true);
    return values_.to_query();
}

netkit::SqlQuery& client_user_message::delete_query()
{
    values_.delete_().from(table_name());
    key_cond("msgid", true);
    return values_.to_query();
}

// The base constructor has already declared the message columns; these three are added to them.
client_group_message::client_group_message()
{
    declare_text("ucid");
    declare_text("gid");
    declare_text("gcid");
}

fixedgroups_user_item::fixedgroups_user_item()
{
    for (const char* name : { "gid", "uid", "cid", "ucid", "name" })
        declare_text(name);
    declare_int("type", -1);
    declare_int("status", -1);
    declare_int("delflag", -1);
    declare_int64("createtime", -1);
    declare_int64("updatetime", -1);
    declare_int("note", 1);
    declare_int("sort", 0);
    for (const char* name : { "audio", "share", "speak", "cname", "video" })
        declare_int(name, 1);
    declare_int("avctl", 0);
}

netkit::SqlQuery& fixedgroups_user_item::insert_query()
{
    values_.insert(table_name());
    return values_.to_query();
}

// With uid unset, gid "g1" and cid "c1" select every row carrying that pair, whichever uid it has;
// setting uid narrows the update to that member.
netkit::SqlQuery& fixedgroups_user_item::update_query()
{
    bool with_uid = has_value("uid");
    values_.update(table_name());
    key_cond("gid", true);
    key_cond("cid", false);
    if (with_uid)
        key_cond("uid", false);
    return values_.to_query();
}

netkit::SqlQuery& fixedgroups_user_item::delete_query()
{
    values_.delete_().from(table_name());
    key_cond("gid", true);
    // Unlike in the update, uid is not optional: when unset it is compared with empty text, so a
    // forgotten uid does not delete the other members of the group.
    key_cond("uid", false);
    key_cond("cid", false);
    return values_.to_query();
}

fixedgroups_item::fixedgroups_item()
{
    for (const char* name : { "gid", "cid", "name", "topic" })
        declare_text(name);
    declare_int("type", -1);
    declare_int("maxnum", -1);
    declare_int("delflag", -1);
    declare_int64("createtime", -1);
    declare_int64("updatetime", -1);
    for (const char* name : { "audio", "share", "note" })
        declare_int(name, 1);
    declare_int("auth", 0);
    for (const char* name : { "speak", "cname", "video" })
        declare_int(name, 1);
}

netkit::SqlQuery& fixedgroups_item::insert_query()
{
    values_.insert(table_name());
    return values_.to_query();
}

// A group is identified by gid and cid together, and the key_cond call with true has to come first
// because it opens the condition chain.
netkit::SqlQuery& fixedgroups_item::update_query()
{
    values_.update(table_name());
    key_cond("gid", true);
    key_cond("cid", false);
    return values_.to_query();
}

netkit::SqlQuery& fixedgroups_item::delete_query()
{
    values_.delete_().from(table_name());
    key_cond("gid", true);
    key_cond("cid", false);
    return values_.to_query();
}

} // namespace global

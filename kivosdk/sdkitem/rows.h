/*
 * Gives each store table a C++ row type whose accessors are generated from column names. A macro
 * turns its field argument into both the method names and the column string, so that string has to
 * match the one declared in the class's constructor for text and JSON input to reach the same
 * column. The accessors go through item_base into the row's values, and the statement methods then
 * read the keys from there. Callers set the key columns first and ask for an UPDATE or DELETE
 * afterwards.
 */
#pragma once
// The four row classes of the store: chat messages, group messages, fixed-group
// members and fixed groups. Each declares its columns, names its table and
// writes its UPDATE and DELETE by its key. Setters store into the row's values
// and return the row; getters answer null (texts) or -1 (numbers) when unset.

#include "kivosdk/sdkitem/item_base.h"

#include <string>

// Accessors of one declared column.
#define GLOBAL_ROW_STR(Row, field)                                                                   \
    Row& set_##field(const std::string& v) { set_text(#field, v.c_str()); return *this; }          \
    const char* get_##field() const { return get_text(#field); }
// Takes a raw pointer and hands it on unchanged, whereas the std::string form above must never be
// given a null pointer, because a std::string cannot be built from one.
#define GLOBAL_ROW_CSTR(Row, field)                                                                  \
    Row& set_##field(const char* v) { set_text(#field, v); return *this; }                         \
    const char* get_##field() const { return get_text(#field); }
// The getter answers -1 for an unset column, so where -1 is also a possible stored value,
// has_value is the way to tell them apart.
#define GLOBAL_ROW_INT(Row, field)                                                                   \
    Row& set_##field(int32_t v) { set_int(#field, v); return *this; }                              \
    int32_t get_##field() const { return get_int(#field); }
// Same pattern at 64 bits, used here for the time columns; passing them through the 32-bit form
// would cut off large values.
#define GLOBAL_ROW_INT64(Row, field)                                                                 \
    Row& set_##field(int64_t v) { set_int64(#field, v); return *this; }                            \
    int64_t get_##field() const { return get_int64(#field); }

namespace global {

// Row of a chat message, keyed by msgid alone. It is also the base of the group message row, which
// reuses its columns and statements.
class client_user_message : public item_base {
public:
    client_user_message();

    netkit::SqlQuery& insert_query() override;
    netkit::SqlQuery& update_query() override;
    netkit::SqlQuery& delete_query() override;
    // Virtual because the inherited statement methods ask for the table at run time; this is the
    // single point a derived row changes to write elsewhere.
    virtual const char* table_name() const { return "t_chat_message"; }
    virtual const char* short_name() const { return "chat_message"; }

    GLOBAL_ROW_STR(client_user_message, msgid)
    GLOBAL_ROW_INT64(client_user_message, msgtime)
    // Declared as text, but its accessors store and read a number.
    GLOBAL_ROW_INT(client_user_message, status)
    GLOBAL_ROW_STR(client_user_message, uid)
    GLOBAL_ROW_STR(client_user_message, cid)
    GLOBAL_ROW_STR(client_user_message, uname)
    GLOBAL_ROW_INT(client_user_message, direction)
    GLOBAL_ROW_STR(client_user_message, message)
    GLOBAL_ROW_INT(client_user_message, type)
    GLOBAL_ROW_STR(client_user_message, json_details)
    GLOBAL_ROW_STR(client_user_message, resource)
};

// Adds three columns and another table but no statement methods, so its updates and deletes still
// go by msgid. The inherited setters return client_user_message&, which affects chaining:
// set_gid("g").set_msgid("m") compiles, while the reverse order does not, because set_gid is
// unknown to the base type.
class client_group_message : public client_user_message {
public:
    client_group_message();

    const char* table_name() const override { return "t_group_message"; }
    const char* short_name() const override { return "group_message"; }

    GLOBAL_ROW_STR(client_group_message, ucid)
    GLOBAL_ROW_STR(client_group_message, gid)
    GLOBAL_ROW_STR(client_group_message, gcid)
};

// Row of one member of a fixed group. Its delete always uses gid, uid and cid, while its update
// can leave uid out and so cover several members at once.
class fixedgroups_user_item : public item_base {
public:
    fixedgroups_user_item();

    netkit::SqlQuery& insert_query() override;
    // gid and cid, and uid when it is set (even to the empty text).
    netkit::SqlQuery& update_query() override;
    netkit::SqlQuery& delete_query() override;
    // Not virtual, unlike in the message rows: a class derived from this one cannot redirect the
    // statements by declaring its own table_name.
    const char* table_name() const { return "t_groupusers"; }
    const char* short_name() const { return "groupusers"; }

    // The text columns here accept raw pointers, so a C string passes through without a temporary
    // std::string.
    GLOBAL_ROW_CSTR(fixedgroups_user_item, gid)
    GLOBAL_ROW_CSTR(fixedgroups_user_item, uid)
    GLOBAL_ROW_CSTR(fixedgroups_user_item, cid)
    GLOBAL_ROW_CSTR(fixedgroups_user_item, ucid)
    GLOBAL_ROW_CSTR(fixedgroups_user_item, name)
    GLOBAL_ROW_INT(fixedgroups_user_item, type)
    GLOBAL_ROW_INT(fixedgroups_user_item, status)
    GLOBAL_ROW_INT(fixedgroups_user_item, delflag)
    GLOBAL_ROW_INT64(fixedgroups_user_item, createtime)
    GLOBAL_ROW_INT64(fixedgroups_user_item, updatetime)
    GLOBAL_ROW_INT(fixedgroups_user_item, note)
    GLOBAL_ROW_INT(fixedgroups_user_item, sort)
    GLOBAL_ROW_INT(fixedgroups_user_item, audio)
    GLOBAL_ROW_INT(fixedgroups_user_item, share)
    GLOBAL_ROW_INT(fixedgroups_user_item, speak)
    GLOBAL_ROW_INT(fixedgroups_user_item, cname)
    GLOBAL_ROW_INT(fixedgroups_user_item, video)
    GLOBAL_ROW_INT(fixedgroups_user_item, avctl)
};

// Row of a fixed group itself, keyed by gid and cid in both update and delete. Member rows carry
// the same two columns, but nothing here links the tables: deleting a group row builds a statement
// for t_groups only, and member rows need their own.
class fixedgroups_item : public item_base {
public:
    fixedgroups_item();

    netkit::SqlQuery& insert_query() override;
    netkit::SqlQuery& update_query() override;
    netkit::SqlQuery& delete_query() override;
    const char* table_name() const { return "t_groups"; }
    const char* short_name() const { return "groups"; }

    GLOBAL_ROW_CSTR(fixedgroups_item, gid)
    GLOBAL_ROW_CSTR(fixedgroups_item, cid)
    GLOBAL_ROW_CSTR(fixedgroups_item, name)
    GLOBAL_ROW_CSTR(fixedgroups_item, topic)
    GLOBAL_ROW_INT(fixedgroups_item, type)
    GLOBAL_ROW_INT(fixedgroups_item, maxnum)
    GLOBAL_ROW_INT(fixedgroups_item, delflag)
    GLOBAL_ROW_INT64(fixedgroups_item, createtime)
    GLOBAL_ROW_INT64(fixedgroups_item, updatetime)
    GLOBAL_ROW_INT(fixedgroups_item, audio)
    GLOBAL_ROW_INT(fixedgroups_item, share)
    GLOBAL_ROW_INT(fixedgroups_item, note)
    GLOBAL_ROW_INT(fixedgroups_item, auth)
    GLOBAL_ROW_INT(fixedgroups_item, speak)
    GLOBAL_ROW_INT(fixedgroups_item, cname)
    GLOBAL_ROW_INT(fixedgroups_item, video)
};

} // namespace global

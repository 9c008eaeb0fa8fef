#include "kivosdk/sdkitem/validators.h"

#include "platform/netkit/log.h"

namespace global {

namespace {

bool Empty(const item_base& row, const char* name)
{
    const char* text = row.get_text(name);
    return !text || !*text;
}

// Logs "error=<name> empty" and answers false when the text is empty.
bool Require(const item_base& row, const char* name, const char* function)
{
    if (!Empty(row, name))
        return true;
    NETKIT_LOG_ERROR(function, "error=%s empty", name);
    return false;
}

bool RequireAll(const item_base& row, std::initializer_list<const char*> names, const char* function)
{
    for (const char* name : names) {
        if (!Require(row, name, function))
            return false;
    }
    return true;
}

bool RequireNumber(const item_base& row, const char* name, const char* function)
{
    if (row.get_int(name) >= 0)
        return true;
    NETKIT_LOG_ERROR(function, "error=%s empty", name);
    return false;
}

} // namespace

bool fixedgroups_user::check_add(item_base& row)
{
    const char* fn = "global::fixedgroups_user::check_add";
    if (!RequireAll(row, { "gid", "uid", "cid", "ucid" }, fn) || !RequireNumber(row, "type", fn)
        || !RequireNumber(row, "status", fn))
        return false;
    if (row.get_int("delflag") < 0)
        row.set_int("delflag", 0);
    return true;
}

bool fixedgroups_user::check_del(item_base& row)
{
    return RequireAll(row, { "gid", "uid", "cid", "ucid" }, "global::fixedgroups_user::check_del");
}

bool fixedgroups_user::check_mod(item_base& row)
{
    const char* fn = "global::fixedgroups_user::check_mod";
    if (!RequireAll(row, { "gid", "uid", "cid" }, fn))
        return false;
    if (Empty(row, "ucid"))
        NETKIT_LOG_ERROR(fn, "error=ucid emtpy");
    for (const char* name : { "type", "status", "delflag" }) {
        if (row.get_int(name) < 0)
            row.remove_value(name);
    }
    row.remove_value("createtime"); // a change never rewrites the creation time
    return true;
}

bool fixedgroups_user::create_key(item_base& row, std::string& key, std::string& field)
{
    if (!RequireAll(row, { "gid", "uid", "cid", "ucid" }, "global::fixedgroups_user::create_key"))
        return false;
    key = std::string("kivodb/fixedgroups/user/hash/") + row.get_text("cid") + "@" + row.get_text("gid");
    field = std::string(row.get_text("uid")) + "@" + row.get_text("ucid");
    return true;
}

bool fixedgroups_user::create_key(item_base& row, std::string& key)
{
    if (!RequireAll(row, { "gid", "cid" }, "global::fixedgroups_user::create_key"))
        return false;
    key = std::string("kivodb/fixedgroups/user/hash/") + row.get_text("cid") + "@" + row.get_text("gid");
    return true;
}

bool fixedgroups::check_add(item_base& row)
{
    const char* fn = "global::fixedgroups::check_add";
    if (!RequireAll(row, { "gid", "cid" }, fn) || !RequireNumber(row, "type", fn)
        || !RequireNumber(row, "maxnum", fn))
        return false;
    if (row.get_int("delflag") < 0)
        row.set_int("delflag", 0);
    row.set_int64("createtime", row.get_int64("createtime"));
    row.set_int64("updatetime", row.get_int64("updatetime"));
    return true;
}

bool fixedgroups::check_del(item_base& row)
{
    return RequireAll(row, { "gid", "cid" }, "global::fixedgroups::check_del");
}

bool fixedgroups::check_mod(item_base& row)
{
    if (!RequireAll(row, { "gid", "cid" }, "global::fixedgroups::check_mod"))
        return false;
    const char* name = row.get_text("name");
    if (row.has_value("name") && (!name || !*name))
        row.remove_value("name");
    for (const char* n : { "type", "maxnum", "delflag" }) {
        if (row.has_value(n) && row.get_int(n) == -1)
            row.remove_value(n);
    }
    row.remove_value("createtime");
    return true;
}

bool fixedgroups::create_key(item_base& row, std::string& key, std::string& field)
{
    if (!RequireAll(row, { "gid", "cid" }, "global::fixedgroups::create_key"))
        return false;
    key = std::string("kivodb/fixedgroups/hash/") + row.get_text("cid");
    field = row.get_text("gid");
    return true;
}

} // namespace global

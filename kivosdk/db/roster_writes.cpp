/*
 * Turns one roster record and an operation into a single SQL statement with its values bound by
 * name. Each builder binds the table and the row's keys first, then picks the text. An add writes
 * a whole row, with defaults for absent fields; a delete matches on the keys; an update gathers
 * the present fields in a SetClause and joins them to a where clause in Update. The key values are
 * bound before SetSql is called, so setting the text has to leave earlier bindings in place.
 * Nothing is executed here; the caller gets the query back.
 */
#include "kivosdk/db/roster_writes.h"

#include "kivosdk/db/roster_rows.h"
#include "kivosdk/sdkglobal/pinyin.h"

#include <optional>

namespace KivoSdk {

namespace {

// The set clause of an update: one "column=:name" fragment per present field,
// in the given order; each value bound under its own name.
class SetClause {
public:
    // Keeps a reference, not a copy: each fragment and its value go to the builder's own query,
    // which must outlive this object.
    explicit SetClause(netkit::SqlQuery& query) : m_query(query) {}

    // An absent value adds no fragment, so the column keeps what the row holds. A present but
    // empty string is still a value and overwrites the column with empty text.
    void Text(const char* column, const std::optional<std::string>& value)
    {
        if (value)
            Add(column).SetText(ParamOf(column), *value);
    }
    void Int(const char* column, const std::optional<int32_t>& value)
    {
        if (value)
            Add(column).SetInt(ParamOf(column), *value);
    }
    void Int64(const char* column, const std::optional<int64_t>& value)
    {
        if (value)
            Add(column).SetInt64(ParamOf(column), *value);
    }
    // A new name brings its pinyin and initials with it.
    void Name(const std::optional<std::string>& name, const char* pinyinColumn)
    {
        if (!name)
            return;
        std::string fulls, initials;
        MakePinyinFields(*name, fulls, initials);
        // The three columns are set together so that search by pinyin or initials cannot lag
        // behind a renamed record. The pinyin column is a parameter because t_customer calls it py
        // where the other tables call it pinyin.
        Add("name").SetText("set_name", *name);
        Add(pinyinColumn).SetText(std::string("set_") + pinyinColumn, fulls);
        Add("pyhead").SetText("set_pyhead", initials);
    }

    const std::string& Text() const { return m_clause; }

private:
    // The prefix keeps new values apart from the key parameters of the where clause, such as :cid,
    // which share the same query.
    static std::string ParamOf(const char* column) { return std::string("set_") + column; }
    netkit::SqlQuery& Add(const char* column)
    {
        // Appends to the comma list and hands back the query, so the caller binds the value under
        // the name just written. Sort and path present give "path=:set_path,sort=:set_sort" for a
        // customer.
        AppendListItem(m_clause, std::string(column) + "=:" + ParamOf(column));
        return m_query;
    }

    netkit::SqlQuery& m_query;
    std::string m_clause;
};

// Binds the two values under the names :pinyin and :pyhead that the insert texts use, whatever the
// column is called. An absent name is converted as an empty string, so both parameters still get a
// value.
void BindPinyin(netkit::SqlQuery& query, const std::optional<std::string>& name)
{
    std::string fulls, initials;
    MakePinyinFields(name.value_or(""), fulls, initials);
    query.SetText("pinyin", fulls).SetText("pyhead", initials);
}

// An update with nothing to set keeps its empty clause: SQLite refuses the
// statement and the row stays as it was.
netkit::SqlQuery Update(netkit::SqlQuery query, const SetClause& clause, const char* where)
{
    // The copy carries the bindings made so far, keys included. A customer with only usernum 12
    // gives "update :tbl set total=:set_total where cid=:cid;" with set_total bound to 12.
    query.SetSql("update :tbl set " + clause.Text() + " " + where);
    return query;
}

} // namespace

netkit::SqlQuery BuildCustomerSql(const st_customer& r, RosterOp op)
{
    netkit::SqlQuery q;
    q.SetTable("tbl", "t_customer").SetText("cid", r.cid);
    switch (op) {
    case RosterOp::Add:
        // A row with the same cid is replaced as a whole, so fields the record lacks do not
        // survive from the old row; they become empty text, 0 or, for total, -1. Use an update to
        // change single fields.
        q.SetSql("insert or replace into :tbl(cid,name,py,pyhead,path,sort,total,createtime,updatetime) "
                 "values(:cid,:name,:pinyin,:pyhead,:path,:sort,:total,:createtime,:updatetime);");
        q.SetText("name", r.name.value_or("")).SetText("path", r.path.value_or(""));
        BindPinyin(q, r.name);
        q.SetInt("sort", r.sort.value_or(0)).SetInt("total", r.usernum.value_or(-1));
        q.SetInt64("createtime", r.createtime.value_or(0)).SetInt64("updatetime", r.updatetime.value_or(0));
        return q;
    case RosterOp::Delete:
        // Removes the company's row alone. The tables declare no foreign keys, so its departments,
        // users and memberships stay until they are deleted by their own statements.
        q.SetSql("delete from :tbl where cid=:cid;");
        return q;
    case RosterOp::Update: {
        SetClause set(q);
        set.Name(r.name, "py");
        set.Text("path", r.path);
        set.Int("sort", r.sort);
        set.Int("total", r.usernum);
        set.Int64("createtime", r.createtime);
        set.Int64("updatetime", r.updatetime);
        return Update(q, set, "where cid=:cid;");
    }
    }
    return {};
}

netkit::SqlQuery BuildDeptSql(const st_dept& r, RosterOp op)
{
    netkit::SqlQuery q;
    // The did is bound twice because the texts differ: insert and delete name it :id, the update
    // names it :did.
    q.SetTable("tbl", "t_department").SetText("id", r.did).SetText("did", r.did).SetText("cid", r.cid);
    switch (op) {
    case RosterOp::Add:
        // total is not written: a replaced department counts anew from -1.
        q.SetSql("insert or replace into :tbl(did,cid,name,pdid,level,sort,path,pinyin,pyhead,createtime,updatetime) "
                 "values(:id,:cid,:name,:pdid,:level,:sort,:path,:pinyin,:pyhead,:createtime,:updatetime);");
        q.SetText("name", r.name.value_or("")).SetText("pdid", r.pdid.value_or("")).SetText("path", r.path.value_or(""));
        q.SetInt("level", r.level.value_or(0)).SetInt("sort", r.sort.value_or(0));
        BindPinyin(q, r.name);
        q.SetInt64("createtime", r.createtime.value_or(0)).SetInt64("updatetime", r.updatetime.value_or(0));
        return q;
    case RosterOp::Delete:
        q.SetSql("delete from :tbl where did=:id and cid=:cid;");
        return q;
    case RosterOp::Update: {
        SetClause set(q);
        set.Name(r.name, "pinyin");
        set.Text("pdid", r.pdid);
        set.Int("level", r.level);
        set.Int("sort", r.sort);
        // Changes the path of this row only; departments below it store their own path and need
        // their own updates.
        set.Text("path", r.path);
        set.Int64("createtime", r.createtime);
        set.Int64("updatetime", r.updatetime);
        return Update(q, set, "where did=:did and cid=:cid;");
    }
    }
    return {};
}

netkit::SqlQuery BuildUserSql(const RosterUserRecord& r, RosterOp op)
{
    netkit::SqlQuery q;
    q.SetTable("tbl", "t_user").SetText("uid", r.uid).SetText("cid", r.cid);
    switch (op) {
    case RosterOp::Add:
        q.SetSql("insert or replace into :tbl(uid,cid,name,pinyin,pyhead,mobile,mail,tel,fax,position,signname,portraiturl,"
                 "type,createtime,updatetime) values(:uid,:cid,:name,:pinyin,:pyhead,:mobile,:mail,:tel,:fax,:position,"
                 ":signname,:portraiturl,:type,:createtime,:updatetime);");
        q.SetText("name", r.name.value_or(""));
        BindPinyin(q, r.name);
        q.SetText("mobile", r.mobile.value_or("")).SetText("mail", r.mail.value_or("")).SetText("tel", r.tel.value_or(""));
        q.SetText("fax", r.fax.value_or("")).SetText("position", r.position.value_or(""));
        q.SetText("signname", r.signname.value_or("")).SetText("portraiturl", r.portraiturl.value_or(""));
        // The type is carried as text while the column is declared int; SQLite's column affinity
        // stores the text "2" as the integer 2.
        q.SetText("type", r.type.value_or(""));
        q.SetInt64("createtime", r.createtime.value_or(0)).SetInt64("updatetime", r.updatetime.value_or(0));
        return q;
    case RosterOp::Delete:
        // Leaves the user's rows in t_department_user; BuildDeptUserSql with an empty did removes
        // those.
        q.SetSql("delete from :tbl where uid=:uid and cid=:cid;");
        return q;
    case RosterOp::Update: {
        SetClause set(q);
        set.Name(r.name, "pinyin");
        set.Text("mobile", r.mobile);
        set.Text("mail", r.mail);
        set.Text("tel", r.tel);
        set.Text("fax", r.fax);
        set.Text("position", r.position);
        set.Text("signname", r.signname);
        set.Text("portraiturl", r.portraiturl);
        set.Text("type", r.type);
        set.Int64("createtime", r.createtime);
        set.Int64("updatetime", r.updatetime);
        return Update(q, set, "where uid=:uid and cid=:cid;");
    }
    }
    return {};
}

netkit::SqlQuery BuildDeptUserSql(const DeptUserRecord& r, RosterOp op)
{
    netkit::SqlQuery q;
    q.SetTable("tbl", "t_department_user").SetText("did", r.did).SetText("uid", r.uid).SetText("cid", r.cid);
    switch (op) {
    case RosterOp::Add:
        q.SetSql("insert or replace into :tbl(did,uid,cid,sort,createtime,updatetime) "
                 "values(:did,:uid,:cid,:sort,:createtime,:updatetime);");
        // The sort belongs to the membership, so one user can stand at different positions in two
        // departments.
        q.SetInt("sort", r.sort.value_or(0));
        q.SetInt64("createtime", r.createtime.value_or(0)).SetInt64("updatetime", r.updatetime.value_or(0));
        return q;
    case RosterOp::Delete:
        // Without a department: every membership of the user in the company.
        q.SetSql(r.did.empty() ? "delete from :tbl where cid=:cid and uid=:uid;"
                               : "delete from :tbl where did=:did and cid=:cid and uid=:uid;");
        return q;
    case RosterOp::Update: {
        SetClause set(q);
        set.Int("sort", r.sort);
        set.Int64("createtime", r.createtime);
        set.Int64("updatetime", r.updatetime);
        return Update(q, set, "where did=:did and uid=:uid and cid=:cid;");
    }
    }
    return {};
}

} // namespace KivoSdk

/*
 * Builds one SQL statement from chained calls and renders it into query_, with values as named
 * parameters. insert, update, delete_ or select picks the operation; the setters collect column
 * values; where, and_ and or_ name a field that the next add_value_cond completes with an operator
 * and a value. to_query then hands over to the builder for the chosen operation. The collected
 * parts stay in the table until reset clears them, which has to happen before an unrelated
 * statement is built.
 */
#include "kivosdk/sdkitem/db_table.h"

#include "platform/netkit/log.h"

#include <cstdio>
#include <cstring>

namespace global {

namespace {

// The setters, get_field and remove_field all pass names through here, so "Name" and "name" reach
// the same field. Null becomes an empty text.
std::string Lower(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Expects a name already lower-cased, as capitals are refused. The setters use it because names go
// into the SQL text itself, both as column and as ":name"; a name that fails is silently skipped.
bool IsIdentifier(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& items, const char* sep)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

// Condition values are bound under names of their own; value names are
// lower-case identifiers of the table's columns and never take this form.
std::string CondName(size_t index)
{
    return "__cond" + std::to_string(index);
}

} // namespace

// Null text is stored as empty text, not as an SQL NULL. Members are initialised in the order of
// their declaration, so len_ needs text_ declared before it.
db_field::db_field(const std::string& name, const char* text, bool json)
    : name_(name)
    , kind_(json ? DB_FIELD_JSON : DB_FIELD_TEXT)
    , text_(text ? text : "")
    , len_(static_cast<int32_t>(text_.size()))
{
}

db_field::db_field(const std::string& name, int32_t value)
    : name_(name)
    , kind_(DB_FIELD_INT)
    , int_(value)
    , len_(4)
{
}

db_field::db_field(const std::string& name, double value)
    : name_(name)
    , kind_(DB_FIELD_DOUBLE)
    , double_(value)
    , len_(8)
{
}

db_field::db_field(const std::string& name, int64_t value)
    : name_(name)
    , kind_(DB_FIELD_INT64)
    , int64_(value)
    , len_(8)
{
}

// The getters do not convert: when the field's kind differs from the one asked for, the default
// comes back. A field set with set_int gives the default through get_int64.
const char* db_field::get_text(const char* def) const
{
    return kind_ == DB_FIELD_TEXT || kind_ == DB_FIELD_JSON ? text_.c_str() : def;
}

int32_t db_field::get_int(int32_t def) const { return kind_ == DB_FIELD_INT ? int_ : def; }
double db_field::get_double(double def) const { return kind_ == DB_FIELD_DOUBLE ? double_ : def; }
int64_t db_field::get_int64(int64_t def) const { return kind_ == DB_FIELD_INT64 ? int64_ : def; }

db_table& db_table::insert(const char* table)
{
    oper_ = 3;
    tables_ = { table ? table : "" };
    return *this;
}

db_table& db_table::update(const char* table)
{
    oper_ = 4;
    tables_ = { table ? table : "" };
    return *this;
}

// Clears the tables, so from has to come after delete_. select leaves them alone and works with
// from on either side.
db_table& db_table::delete_()
{
    oper_ = 2;
    tables_.clear();
    return *this;
}

db_table& db_table::from(const char* table)
{
    tables_.emplace_back(table ? table : "");
    return *this;
}

// Replaces the table list, while the overload for a single name adds to it.
db_table& db_table::from(const std::vector<std::string>& tables)
{
    tables_ = tables;
    return *this;
}

db_table& db_table::select_collected(const std::vector<std::string>& names)
{
    if (names.empty())
        NETKIT_LOG_FATAL("global::db_table::select", "fields empty!");
    // The first name is taken unchecked here; select drops it if it is empty. {"", "a"} therefore
    // selects just "a".
    std::vector<std::string> taken { names.front() };
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i].empty()) {
            NETKIT_LOG_ERROR("global::db_table::select", "null string!");
            continue;
        }
        taken.push_back(names[i]);
    }
    return select(taken);
}

db_table& db_table::select(const std::vector<std::string>& names)
{
    oper_ = 1;
    fields_query_.clear();
    for (const auto& n : names) {
        if (!n.empty())
            fields_query_.push_back(n);
    }
    if (fields_query_.empty())
        NETKIT_LOG_FATAL("global::db_table::select", "fields_query_ empty!");
    return *this;
}

db_table& db_table::order_by(const char* field, bool asc)
{
    // Null or empty leaves an earlier ordering in place; otherwise the last call wins, as one
    // field is kept. Only build_select uses it.
    if (field && *field) {
        order_field_ = field;
        order_asc_ = asc;
    }
    return *this;
}

void db_table::set_field(std::unique_ptr<db_field> field)
{
    auto name = field->name_;
    // Setting a name again replaces the earlier value, even one of another kind.
    fields_update_[name] = std::move(field);
}

// The json flag changes the kind of the field but not the binding: both kinds are bound as text.
db_table& db_table::set_text(const char* name, const char* text, bool json)
{
    auto key = Lower(name);
    if (IsIdentifier(key))
        set_field(std::make_unique<db_field>(key, text, json));
    return *this;
}

db_table& db_table::set_int(const char* name, int32_t value)
{
    auto key = Lower(name);
    if (IsIdentifier(key))
        set_field(std::make_unique<db_field>(key, value));
    return *this;
}

db_table& db_table::set_double(const char* name, double value)
{
    auto key = Lower(name);
    if (IsIdentifier(key))
        set_field(std::make_unique<db_field>(key, value));
    return *this;
}

db_table& db_table::set_int64(const char* name, int64_t value)
{
    auto key = Lower(name);
    if (IsIdentifier(key))
        set_field(std::make_unique<db_field>(key, value));
    return *this;
}

// The table keeps ownership; the pointer holds until the same name is set again or removed, or the
// table is reset.
const db_field* db_table::get_field(const char* name) const
{
    auto it = fields_update_.find(Lower(name));
    return it == fields_update_.end() ? nullptr : it->second.get();
}

void db_table::remove_field(const char* name)
{
    fields_update_.erase(Lower(name));
}

// Opens a condition that stays pending in cond_field_name until push_cond stores it. Opening
// another one before that is a fatal error. With whole set, the name is itself the full condition,
// such as "a is null", and is stored at once without operator or value.
void db_table::begin_cond(const char* function, const char* link, const char* name, bool whole)
{
    if (!cond_field_name.empty())
        NETKIT_LOG_FATAL(function, "cond_field_name(%s) hasn't been used yet!", cond_field_name.c_str());
    cond_link_ = link;
    cond_field_name = Lower(name);
    if (whole) {
        check_cond(function);
        auto cond = std::make_unique<db_field>(cond_field_name, "", false);
        cond->whole_ = true;
        push_cond(std::move(cond), "");
    }
}

// Sets an empty link, so this belongs to the first condition; later ones need and_ or or_ to be
// joined.
db_table& db_table::where(const char* name, bool whole)
{
    begin_cond("global::db_table::where", "", name, whole);
    return *this;
}

db_table& db_table::and_(const char* name, bool whole)
{
    begin_cond("global::db_table::and_", "AND", name, whole);
    return *this;
}

db_table& db_table::or_(const char* name, bool whole)
{
    begin_cond("global::db_table::or_", "OR", name, whole);
    return *this;
}

void db_table::check_cond(const char* function)
{
    if (cond_field_name.empty())
        NETKIT_LOG_FATAL(function, "cond_field_name is empty!");
}

// A null value is compared as empty text. The pending name is used up, so each value needs its own
// where, and_ or or_ first.
db_table& db_table::add_value_cond(const char* op, const char* value)
{
    check_cond("global::db_table::check_cond");
    push_cond(std::make_unique<db_field>(cond_field_name, value, false), op);
    return *this;
}

db_table& db_table::add_value_cond(const char* op, int32_t value)
{
    check_cond("global::db_table::check_cond");
    push_cond(std::make_unique<db_field>(cond_field_name, value), op);
    return *this;
}

db_table& db_table::add_value_cond(const char* op, double value)
{
    check_cond("global::db_table::check_cond");
    push_cond(std::make_unique<db_field>(cond_field_name, value), op);
    return *this;
}

db_table& db_table::add_value_cond(const char* op, int64_t value)
{
    check_cond("global::db_table::check_cond");
    push_cond(std::make_unique<db_field>(cond_field_name, value), op);
    return *this;
}

void db_table::push_cond(std::unique_ptr<db_field> cond, const char* op)
{
    cond->op_ = op;
    cond->link_ = cond_link_;
    conds_.push_back(std::move(cond));
    // Clearing the name is what lets begin_cond accept the next condition.
    cond_field_name.clear();
    cond_link_.clear();
}

// Returns a reference to the table's own query object, which the next call writes again. Calling
// it without having chosen an operation is fatal.
netkit::SqlQuery& db_table::to_query()
{
    switch (oper_) {
    case 1: build_select(); break;
    case 2: build_delete(); break;
    case 3: build_insert(); break;
    case 4: build_update(); break;
    default: NETKIT_LOG_FATAL("global::db_table::to_query", "invalid operation!");
    }
    return query_;
}

std::string db_table::to_string()
{
    return to_query().ToString();
}

// oper_ keeps its old value, so begin the next statement with insert, update, delete_ or select.
// order_asc_ also stays, but has no effect until order_by sets it together with a field.
void db_table::reset()
{
    fields_update_.clear();
    conds_.clear();
    cond_field_name.clear();
    cond_link_.clear();
    tables_.clear();
    fields_query_.clear();
    order_field_.clear();
    query_.ResetValues();
}

// An int condition on a with "=" followed by the whole condition "b is null" gives " WHERE
// a=:__cond0 AND b is null". Parameter numbers follow the position in conds_, whole conditions
// included, so a third one would use __cond2.
void db_table::build_conds(std::string& sql)
{
    if (conds_.empty())
        return;
    sql += " WHERE ";
    for (size_t i = 0; i < conds_.size(); ++i) {
        const db_field& c = *conds_[i];
        // The link of the first condition is not written, so a statement that starts with and_
        // renders as if it started with where.
        if (i) {
            sql += ' ';
            sql += c.link_;
            sql += ' ';
        }
        sql += c.name_;
        if (c.whole_)
            continue;
        // No space is added around the operator; a word such as LIKE must bring its own, as in "
        // LIKE ".
        sql += c.op_;
        // The value is a parameter: the rendered text shows it as a literal,
        // the database gets it bound.
        auto name = CondName(i);
        switch (c.kind_) {
        case DB_FIELD_TEXT:
        case DB_FIELD_JSON: query_.SetText(name, c.text_); break;
        case DB_FIELD_INT: query_.SetInt(name, c.int_); break;
        case DB_FIELD_DOUBLE: query_.SetDouble(name, c.double_, 8); break;
        case DB_FIELD_INT64: query_.SetInt64(name, c.int64_); break;
        default: NETKIT_LOG_FATAL("global::db_table::add_cond", "unknown field type: %d", c.kind_);
        }
        sql += ':';
        sql += name;
    }
}

void db_table::build_select()
{
    if (fields_query_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_select", "fields_query_ empty!");
    if (tables_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_select", "tables_ empty!");
    std::string sql = "SELECT " + Join(fields_query_, ", ") + " FROM " + Join(tables_, ", ");
    build_conds(sql);
    if (!order_field_.empty()) {
        sql += " ORDER BY " + order_field_;
        sql += order_asc_ ? " ASC" : " DESC";
    }
    query_.SetSql(std::move(sql));
}

// Without conditions there is no WHERE, and the statement deletes all rows.
void db_table::build_delete()
{
    if (tables_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_delete", "tables_ empty!");
    std::string sql = "DELETE FROM  " + Join(tables_, ", ");
    build_conds(sql);
    query_.SetSql(std::move(sql));
}

// Uses just the first table and ignores any conditions. Names and parameters grow in the same
// loop, so each column lines up with its own value: "INSERT INTO t (a, b) values (:a, :b)".
void db_table::build_insert()
{
    if (tables_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_insert", "tables_ empty!");
    if (fields_update_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_insert", "fields_update_ empty");
    std::string names;
    std::string params;
    for (const auto& [name, field] : fields_update_) {
        if (!names.empty()) {
            names += ", ";
            params += ", ";
        }
        names += name;
        params += ":" + name;
    }
    query_.SetSql("INSERT INTO " + tables_.front() + " (" + names + ") values (" + params + ")");
    build_query();
}

// Gives for example "UPDATE t set a=:a WHERE a=:__cond0". The new value and the compared one have
// separate parameters, so a column can be both set and tested. Without conditions the update
// reaches every row.
void db_table::build_update()
{
    if (tables_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_update", "tables_ empty!");
    if (fields_update_.empty())
        NETKIT_LOG_FATAL("global::db_table::build_update", "fields_update_ empty");
    std::string sql = "UPDATE " + tables_.front() + " set ";
    bool first = true;
    for (const auto& [name, field] : fields_update_) {
        if (!first)
            sql += ", ";
        first = false;
        sql += name + "=:" + name;
    }
    build_query();
    build_conds(sql);
    query_.SetSql(std::move(sql));
}

// Binds the collected values for both insert and update, under the same names that their SQL text
// puts after the colon.
void db_table::build_query()
{
    for (const auto& [name, f] : fields_update_) {
        switch (f->kind_) {
        case DB_FIELD_TEXT:
        case DB_FIELD_JSON: query_.SetText(name, f->text_); break;
        case DB_FIELD_INT: query_.SetInt(name, f->int_); break;
        case DB_FIELD_DOUBLE: query_.SetDouble(name, f->double_, 8); break;
        case DB_FIELD_INT64: query_.SetInt64(name, f->int64_); break;
        default: NETKIT_LOG_FATAL("global::db_table::build_query", "unknown field type: %d", f->kind_);
        }
    }
}

} // namespace global

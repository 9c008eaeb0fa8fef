#pragma once
// db_table composes one statement of the local store (SELECT, INSERT, UPDATE or
// DELETE) from calls: tables, named values and a chain of conditions. It writes
// the statement and its values into the kit's query object: named values are
// ":name" parameters, and condition values travel as parameters too, so no value
// is ever pasted into SQL; the query object's rendered text shows them as SQL
// literals ('it''s', 0.50000000, -1). Breaking the calling contract (a pending
// condition left unused, building without tables or values) is fatal.
// One thread at a time; no lock.

#include "platform/netkit/sql_query.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace global {

enum db_field_kind : int32_t {
    DB_FIELD_TEXT = 0,
    DB_FIELD_INT = 1,
    DB_FIELD_DOUBLE = 2,
    DB_FIELD_INT64 = 3,
    DB_FIELD_JSON = 5,
};

// One named value, or one condition (with its operator and link word).
class db_field {
public:
    db_field(const std::string& name, const char* text, bool json);
    db_field(const std::string& name, int32_t value);
    db_field(const std::string& name, double value);
    db_field(const std::string& name, int64_t value);

    const std::string& name() const { return name_; }
    int32_t kind() const { return kind_; }
    int32_t len() const { return len_; }
    const std::string& op() const { return op_; }
    const std::string& link() const { return link_; }
    bool whole() const { return whole_; }

    const char* get_text(const char* def) const;
    int32_t get_int(int32_t def) const;
    double get_double(double def) const;
    int64_t get_int64(int64_t def) const;

private:
    friend class db_table;
    std::string name_;
    int32_t kind_ { DB_FIELD_TEXT };
    std::string text_;
    int32_t int_ { 0 };
    double double_ { 0 };
    int64_t int64_ { 0 };
    int32_t len_ { 0 };
    std::string op_;
    std::string link_;
    bool whole_ { false };
};

class db_table {
public:
    db_table() = default;
    ~db_table() { reset(); }
    db_table(const db_table&) = delete;
    db_table& operator=(const db_table&) = delete;

    // Chosen operation.
    db_table& insert(const char* table);
    db_table& update(const char* table);
    db_table& delete_();
    db_table& from(const char* table);
    // from(t1, t2, ..., nullptr): replaces the table list.
    template <class... More>
    db_table& from(const char* first, const char* second, More... more)
    {
        std::vector<std::string> tables;
        collect(tables, first, second, more...);
        return from(tables);
    }
    db_table& from(const std::vector<std::string>& tables);
    // select(n1, n2, ..., nullptr): the first name is always taken, an empty
    // further name is logged and skipped.
    template <class... More>
    db_table& select(const char* first, More... more)
    {
        std::vector<std::string> names { first ? first : "" };
        collect_names(names, more...);
        return select_collected(names);
    }
    db_table& select(const std::vector<std::string>& names);
    db_table& order_by(const char* field, bool asc);

    // Named values of INSERT and UPDATE; a name that is not an identifier
    // leaves the builder unchanged.
    db_table& set_text(const char* name, const char* text, bool json = false);
    db_table& set_int(const char* name, int32_t value);
    db_table& set_double(const char* name, double value);
    db_table& set_int64(const char* name, int64_t value);
    const db_field* get_field(const char* name) const;
    void remove_field(const char* name);
    const std::map<std::string, std::unique_ptr<db_field>>& fields() const { return fields_update_; }

    // Conditions: where/and_/or_ name the field (or, with whole, give a complete
    // condition text), then one comparison supplies operator and value.
    db_table& where(const char* name, bool whole = false);
    db_table& and_(const char* name, bool whole = false);
    db_table& or_(const char* name, bool whole = false);
    db_table& eq(const char* value) { return add_value_cond("=", value); }
    db_table& eq(int32_t value) { return add_value_cond("=", value); }
    db_table& eq(double value) { return add_value_cond("=", value); }
    db_table& eq(int64_t value) { return add_value_cond("=", value); }
    db_table& gt(const char* value) { return add_value_cond(">", value); }
    db_table& gt(int32_t value) { return add_value_cond(">", value); }
    db_table& gt(double value) { return add_value_cond(">", value); }
    db_table& gt(int64_t value) { return add_value_cond(">", value); }
    db_table& ge(const char* value) { return add_value_cond(">=", value); }
    db_table& ge(int32_t value) { return add_value_cond(">=", value); }
    db_table& ge(double value) { return add_value_cond(">=", value); }
    db_table& ge(int64_t value) { return add_value_cond(">=", value); }
    db_table& lt(const char* value) { return add_value_cond("<", value); }
    db_table& lt(int32_t value) { return add_value_cond("<", value); }
    db_table& lt(double value) { return add_value_cond("<", value); }
    db_table& lt(int64_t value) { return add_value_cond("<", value); }
    db_table& le(const char* value) { return add_value_cond("<=", value); }
    db_table& le(int32_t value) { return add_value_cond("<=", value); }
    db_table& le(double value) { return add_value_cond("<=", value); }
    db_table& le(int64_t value) { return add_value_cond("<=", value); }

    // Builds the statement of the chosen operation into the query object.
    netkit::SqlQuery& to_query();
    // to_query, then the query object's text with every value as a literal.
    std::string to_string();
    // Forgets values, conditions, tables and bound values; keeps the operation.
    void reset();

private:
    static void collect(std::vector<std::string>&) {}
    template <class... More>
    static void collect(std::vector<std::string>& out, const char* t, More... more)
    {
        if (!t)
            return;
        out.emplace_back(t);
        collect(out, more...);
    }
    static void collect_names(std::vector<std::string>&) {}
    template <class... More>
    static void collect_names(std::vector<std::string>& out, const char* n, More... more)
    {
        if (!n)
            return;
        out.emplace_back(n);
        collect_names(out, more...);
    }
    db_table& select_collected(const std::vector<std::string>& names);

    void begin_cond(const char* function, const char* link, const char* name, bool whole);
    void check_cond(const char* function);
    db_table& add_value_cond(const char* op, const char* value);
    db_table& add_value_cond(const char* op, int32_t value);
    db_table& add_value_cond(const char* op, double value);
    db_table& add_value_cond(const char* op, int64_t value);
    void push_cond(std::unique_ptr<db_field> cond, const char* op);
    void set_field(std::unique_ptr<db_field> field);

    void build_select();
    void build_delete();
    void build_insert();
    void build_update();
    void build_query();
    void build_conds(std::string& sql);

    int32_t oper_ { 0 };
    std::string cond_link_;
    std::string cond_field_name;
    std::vector<std::string> tables_;
    std::map<std::string, std::unique_ptr<db_field>> fields_update_;
    std::vector<std::string> fields_query_;
    std::vector<std::unique_ptr<db_field>> conds_;
    std::string order_field_;
    bool order_asc_ { true };
    netkit::SqlQuery query_;
};

} // namespace global

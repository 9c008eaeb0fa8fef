#pragma once
// A row object: one row of a store table as named, typed values, with the
// statements that write it (INSERT, UPDATE by key, DELETE by key). fields_
// declares the row's columns and kinds (which names text or JSON may set, and
// how their text converts); values_ holds what was set and builds the
// statements, so a statement carries exactly the fields that were set.
// Made on the stack, filled, handed to the store and dropped; one thread.
// A row serves one UPDATE or one DELETE: their key conditions stay in values_.

#include "kivosdk/sdkitem/db_table.h"

#include <cstdint>
#include <map>
#include <string>

namespace netkit {
class JsonDocument;
class JsonNode;
} // namespace netkit

namespace global {

class item_base {
public:
    item_base() = default;
    virtual ~item_base() = default;
    item_base(const item_base&) = delete;
    item_base& operator=(const item_base&) = delete;

    virtual netkit::SqlQuery& insert_query();
    virtual netkit::SqlQuery& update_query();
    virtual netkit::SqlQuery& delete_query();

    // Generic accessors; a null or empty name is ignored.
    void set_text(const char* name, const char* text);
    void set_int(const char* name, int32_t value);
    void set_double(const char* name, double value);
    void set_int64(const char* name, int64_t value);
    void set_json(const char* name, const char* text);
    void set_time(const char* name, int64_t value) { set_int64(name, value); }
    // Null when absent or of a number kind.
    const char* get_text(const char* name) const;
    int32_t get_int(const char* name) const;       // -1 when absent
    double get_double(const char* name) const;     // -1.0 when absent
    int64_t get_int64(const char* name) const;     // -1 when absent
    int64_t get_time(const char* name) const;      // 0 when absent
    const char* get_json(const char* name) const { return get_text(name); }
    bool has_value(const char* name) const;
    void remove_value(const char* name);
    void clear_values();

    // Converts the text to the declared kind of name; undeclared names are ignored.
    void set_from_text(const char* name, const char* text);
    void from_json(const netkit::JsonNode& object);
    void from_json(const netkit::JsonDocument& document);
    void from_map(const std::map<std::string, std::string>& values);
    void to_map(std::map<std::string, std::string>& out) const;
    void to_json(netkit::JsonDocument& document) const;
    void copy_to(item_base& other) const;

    const db_table& values() const { return values_; }

protected:
    void declare_text(const char* name) { fields_.set_text(name, ""); }
    void declare_int(const char* name, int32_t def) { fields_.set_int(name, def); }
    void declare_int64(const char* name, int64_t def) { fields_.set_int64(name, def); }
    void declare_double(const char* name, double def) { fields_.set_double(name, def); }
    // "where name = current text" (first) or "and name = current text".
    void key_cond(const char* name, bool first);

    db_table fields_;
    db_table values_;
};

} // namespace global

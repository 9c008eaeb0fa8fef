/*
 * Holds a row's values and converts them between typed fields, text, maps and JSON, then has
 * db_table write them as SQL. Bulk input (from_json, from_map) goes through set_from_text, which
 * takes the kind from fields_ and stores the converted value in values_; the typed setters write
 * values_ directly and do not consult fields_. Getters, to_map and to_json read values_ alone, so
 * a column that is declared but never set stays out of their results. Statement builders work on
 * the same values_, which is why the values must be in place before a statement is built.
 */
#include "kivosdk/sdkitem/item_base.h"

#include "platform/netkit/json.h"

#include <cstdio>
#include <cstdlib>

namespace global {

namespace {

// Shared guard of the accessors: with a null or empty name a setter does nothing and a getter
// gives its absent value, so neither passes such a name on to db_table.
bool Named(const char* name)
{
    return name && *name;
}

} // namespace

// Base form with a fixed table name; the row classes override it with their own table. The
// returned reference is to the query object that values_ owns, so it must not outlive the row.
netkit::SqlQuery& item_base::insert_query()
{
    values_.insert("tablename");
    return values_.to_query();
}

netkit::SqlQuery& item_base::update_query()
{
    values_.update("tablename");
    // The base class knows no key column, so the condition is a fixed pair instead of a key_cond
    // call. A row class that writes real rows has to override this.
    values_.where("1").eq("2");
    return values_.to_query();
}

netkit::SqlQuery& item_base::delete_query()
{
    values_.delete_().from("tablename");
    values_.where("1").eq("2");
    return values_.to_query();
}

// Takes the key from the row's own values, so the key must be set before the statement is built.
// An absent key, or one stored as a number, reads as null and is compared as empty text: the
// condition is still added, and the statement is not widened to more rows. The first call of a
// chain passes true, later ones false.
void item_base::key_cond(const char* name, bool first)
{
    const char* value = get_text(name);
    if (first)
        values_.where(name);
    else
        values_.and_(name);
    values_.eq(value ? value : "");
}

void item_base::set_text(const char* name, const char* text)
{
    if (Named(name))
        values_.set_text(name, text, false);
}

void item_base::set_int(const char* name, int32_t value)
{
    if (Named(name))
        values_.set_int(name, value);
}

void item_base::set_double(const char* name, double value)
{
    if (Named(name))
        values_.set_double(name, value);
}

void item_base::set_int64(const char* name, int64_t value)
{
    if (Named(name))
        values_.set_int64(name, value);
}

void item_base::set_json(const char* name, const char* text)
{
    if (Named(name))
        values_.set_text(name, text, true);
}

const char* item_base::get_text(const char* name) const
{
    const db_field* f = Named(name) ? values_.get_field(name) : nullptr;
    return f ? f->get_text(nullptr) : nullptr;
}

// A stored -1 and an absent field look the same here; has_value tells them apart.
int32_t item_base::get_int(const char* name) const
{
    const db_field* f = Named(name) ? values_.get_field(name) : nullptr;
    return f ? f->get_int(-1) : -1;
}

double item_base::get_double(const char* name) const
{
    const db_field* f = Named(name) ? values_.get_field(name) : nullptr;
    return f ? f->get_double(-1.0) : -1.0;
}

int64_t item_base::get_int64(const char* name) const
{
    const db_field* f = Named(name) ? values_.get_field(name) : nullptr;
    return f ? f->get_int64(-1) : -1;
}

// Differs from get_int64 only in the answer for an absent name, 0 instead of -1; a field that
// exists is still read with -1 as its default.
int64_t item_base::get_time(const char* name) const
{
    const db_field* f = Named(name) ? values_.get_field(name) : nullptr;
    return f ? f->get_int64(-1) : 0;
}

bool item_base::has_value(const char* name) const
{
    return Named(name) && values_.get_field(name) != nullptr;
}

void item_base::remove_value(const char* name)
{
    if (Named(name))
        values_.remove_field(name);
}

// The reset also drops conditions and tables left by an earlier statement. Declarations live in
// fields_ and survive, so the row can be filled from text again.
void item_base::clear_values()
{
    values_.reset();
}

// Only the declared kind is used here, not the declared default. On fixedgroups_item, "type" with
// "2" is stored as the integer 2, while a name missing from fields_ is dropped silently.
void item_base::set_from_text(const char* name, const char* text)
{
    if (!Named(name) || !text)
        return;
    const db_field* declared = fields_.get_field(name);
    if (!declared)
        return;
    switch (declared->kind()) {
    case DB_FIELD_TEXT: values_.set_text(name, text, false); break;
    case DB_FIELD_JSON: values_.set_text(name, text, true); break;
    // The number parsers stop at the first character that does not fit and report nothing: "12abc"
    // is stored as 12, and "abc" or an empty text as 0. Bad input therefore still counts as a set
    // value.
    case DB_FIELD_INT: values_.set_int(name, static_cast<int32_t>(std::strtol(text, nullptr, 10))); break;
    case DB_FIELD_DOUBLE: values_.set_double(name, std::strtod(text, nullptr)); break;
    case DB_FIELD_INT64: values_.set_int64(name, std::strtoll(text, nullptr, 10)); break;
    default: break;
    }
}

// Replaces the whole row: values from before the call are gone even if the object has no usable
// member.
void item_base::from_json(const netkit::JsonNode& object)
{
    clear_values();
    for (const auto& member : object.Members()) {
        const netkit::JsonNode* value = member.value;
        // A null member leaves its column unset, so has_value is false for it and an INSERT does
        // not carry it.
        if (!value || value->IsNull())
            continue;
        std::string text = value->Text();
        // An object or array whose plain text is empty is stored as its serialized form. The
        // container test keeps an empty string member as empty text.
        if (text.empty() && value->IsContainer())
            text = value->ToString();
        set_from_text(member.key.c_str(), text.c_str());
    }
}

// A document without a root empties the row, so old values cannot be mistaken for the content of
// the new document.
void item_base::from_json(const netkit::JsonDocument& document)
{
    if (document.Root())
        from_json(*document.Root());
    else
        clear_values();
}

void item_base::from_map(const std::map<std::string, std::string>& values)
{
    clear_values();
    for (const auto& [name, text] : values)
        set_from_text(name.c_str(), text.c_str());
}

// Writes each set value as text that set_from_text can read back, provided the receiving row
// declares the name.
void item_base::to_map(std::map<std::string, std::string>& out) const
{
    out.clear();
    char buf[64];
    for (const auto& [name, f] : values_.fields()) {
        switch (f->kind()) {
        case DB_FIELD_TEXT:
        case DB_FIELD_JSON: out[name] = f->get_text(""); break;
        case DB_FIELD_INT:
            std::snprintf(buf, sizeof buf, "%d", f->get_int(0));
            out[name] = buf;
            break;
        case DB_FIELD_DOUBLE:
            // Six digits follow the point, so 0.5 becomes "0.500000" and 0.0000001 becomes
            // "0.000000"; small fractions do not survive a round trip through the map.
            std::snprintf(buf, sizeof buf, "%lf", f->get_double(0));
            out[name] = buf;
            break;
        case DB_FIELD_INT64:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(f->get_int64(0)));
            out[name] = buf;
            break;
        default: break;
        }
    }
}

// Members come out sorted by name, since the fields sit in a std::map. Numbers are written bare,
// and names and texts pass through AppendJsonString so that quotes inside them cannot break the
// object.
void item_base::to_json(netkit::JsonDocument& document) const
{
    document.Clear();
    // Built as text and parsed once, so a JSON value nests as itself.
    std::string text = "{";
    bool first = true;
    char buf[64];
    for (const auto& [name, f] : values_.fields()) {
        if (!first)
            text += ',';
        first = false;
        netkit::AppendJsonString(text, name);
        text += ':';
        switch (f->kind()) {
        case DB_FIELD_TEXT: netkit::AppendJsonString(text, f->get_text("")); break;
        case DB_FIELD_JSON: {
            std::string json = f->get_text("");
            // The stored text is parsed on its own before it joins the object. Pasting it in raw
            // would let one malformed value spoil the parse of the entire row at the end.
            netkit::JsonDocument nested;
            if (json.empty())
                text += "[]";
            else if (nested.Parse(json) && nested.Root())
                text += nested.ToString();
            else
                netkit::AppendJsonString(text, json); // not JSON: kept as its text
            break;
        }
        case DB_FIELD_INT: text += std::to_string(f->get_int(0)); break;
        case DB_FIELD_INT64: text += std::to_string(f->get_int64(0)); break;
        case DB_FIELD_DOUBLE:
            // Keeps eight significant digits, unlike the fixed six decimals of to_map: 0.123456789
            // gives 0.12345679 here and 0.123457 there.
            std::snprintf(buf, sizeof buf, "%.8g", f->get_double(0));
            text += buf;
            break;
        default: text += "null"; break;
        }
    }
    text += '}';
    document.Parse(text);
}

// Merges instead of replacing: same-named fields in the target are overwritten and its other
// fields stay. Conditions, tables and the chosen operation are not copied, so the target needs its
// own statement call.
void item_base::copy_to(item_base& other) const
{
    for (const auto& [name, f] : values_.fields()) {
        switch (f->kind()) {
        case DB_FIELD_TEXT: other.values_.set_text(name.c_str(), f->get_text(""), false); break;
        case DB_FIELD_JSON: other.values_.set_text(name.c_str(), f->get_text(""), true); break;
        case DB_FIELD_INT: other.values_.set_int(name.c_str(), f->get_int(0)); break;
        case DB_FIELD_DOUBLE: other.values_.set_double(name.c_str(), f->get_double(0)); break;
        case DB_FIELD_INT64: other.values_.set_int64(name.c_str(), f->get_int64(0)); break;
        default: break;
        }
    }
    // Declarations travel too, so the target afterwards accepts from text or JSON the names this
    // row accepts.
    for (const auto& [name, f] : fields_.fields()) {
        switch (f->kind()) {
        case DB_FIELD_TEXT: other.fields_.set_text(name.c_str(), f->get_text(""), false); break;
        case DB_FIELD_JSON: other.fields_.set_text(name.c_str(), f->get_text(""), true); break;
        case DB_FIELD_INT: other.fields_.set_int(name.c_str(), f->get_int(0)); break;
        case DB_FIELD_DOUBLE: other.fields_.set_double(name.c_str(), f->get_double(0)); break;
        case DB_FIELD_INT64: other.fields_.set_int64(name.c_str(), f->get_int64(0)); break;
        default: break;
        }
    }
}

} // namespace global

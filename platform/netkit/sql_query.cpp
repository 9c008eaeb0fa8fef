/*
 * Turns a statement text and its bound values into either a readable text for logs or a numbered
 * form for SQLite. The setters store values under the lower-cased name, and ToString and Compile
 * look names up the same way. Both send the text through Scan, so they agree on what counts as a
 * name and what is quoted. Compile hands out pointers into the query's own map, so the query must
 * outlive the compiled form and keep its values unchanged while that form is in use.
 */
#include "platform/netkit/sql_query.h"

#include "platform/netkit/json.h"

#include "platform/netkit/log.h"

#include <cstdarg>
#include <cstdio>

namespace netkit {
namespace {

// Plain ASCII ranges, independent of the locale; a UTF-8 byte of an accented letter therefore ends
// a name.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Lower(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The setters drop a value whose name fails this test, without a log line. Scan could not match
// such a name anyway: from ":a-b" it reads just "a".
bool ValidName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!IsNameChar(c))
            return false;
    return true;
}

// Walks the text, handing plain runs and ":name" references to the callbacks.
template<typename Plain, typename Ref>
void Scan(const std::string& sql, Plain plain, Ref ref)
{
    // run marks the start of plain text not yet handed out. For "a=:id;" the calls are plain "a=",
    // ref "id", then plain ";", with i and run both at 5 after the name.
    size_t i = 0;
    size_t run = 0;
    while (i < sql.size()) {
        char c = sql[i];
        // run stays put, so the quoted part goes out with the plain text around it. A doubled
        // quote as in 'it''s' reads as two quoted parts side by side, which skips the same
        // characters. A quote that never closes swallows the rest of the text.
        if (c == '\'' || c == '"') {
            size_t close = sql.find(c, i + 1);
            i = close == std::string::npos ? sql.size() : close + 1;
            continue;
        }
        // A colon without a name character after it stays plain text.
        if (c == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
            size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end]))
                ++end;
            plain(std::string_view(sql).substr(run, i - run));
            ref(std::string_view(sql).substr(i + 1, end - i - 1));
            i = end;
            run = end;
            continue;
        }
        ++i;
    }
    plain(std::string_view(sql).substr(run));
}

std::string FormatDouble(double value, int precision)
{
    // The largest double has 309 digits before the point, so this holds any value with up to 200
    // decimals; snprintf cuts what is longer.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", precision, value);
    return buf;
}

} // namespace

// O'Neil becomes 'O''Neil'; an empty text becomes two single quotes.
std::string SqlQuote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

SqlQuery& SqlQuery::SetSql(std::string sql)
{
    m_sql = std::move(sql);
    return *this;
}

SqlQuery& SqlQuery::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative n) gives an empty statement text. The result is built apart
    // from m_sql, so an argument may point into the current Sql().
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    m_sql = std::move(text);
    return *this;
}

SqlQuery& SqlQuery::SetText(std::string_view name, std::string_view value)
{
    if (ValidName(name))
        m_values[Lower(name)] = Value { ValueKind::Text, std::string(value) };
    return *this;
}

SqlQuery& SqlQuery::SetInt(std::string_view name, int32_t value)
{
    // Value is filled by position here and in the other setters: kind, text, integer, real,
    // precision. Reordering its fields would break them. Both integer kinds share the integer
    // field.
    if (ValidName(name))
        m_values[Lower(name)] = Value { ValueKind::Int, {}, value };
    return *this;
}

SqlQuery& SqlQuery::SetInt64(std::string_view name, int64_t value)
{
    if (ValidName(name))
        m_values[Lower(name)] = Value { ValueKind::Int64, {}, value };
    return *this;
}

SqlQuery& SqlQuery::SetDouble(std::string_view name, double value, int precision)
{
    // precision shapes just the literal in ToString; the binding passes the full double.
    if (ValidName(name))
        m_values[Lower(name)] = Value { ValueKind::Double, {}, 0, value, precision };
    return *this;
}

SqlQuery& SqlQuery::SetTable(std::string_view name, std::string_view table)
{
    if (ValidName(name))
        m_values[Lower(name)] = Value { ValueKind::Table, std::string(table) };
    return *this;
}

SqlQuery& SqlQuery::SetTextList(std::string_view name, const std::vector<std::string>& items)
{
    if (!ValidName(name))
        return *this;
    // Keeps the list twice: text as a JSON array such as ["a","b"], which is bound, and items,
    // from which ToString writes literals. No items gives [], which json_each turns into no rows,
    // so "in" matches nothing.
    Value v { ValueKind::TextList };
    v.text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            v.text += ',';
        AppendJsonString(v.text, items[i]);
    }
    v.text += ']';
    v.items = items;
    m_values[Lower(name)] = std::move(v);
    return *this;
}

std::string SqlQuery::ToString() const
{
    if (m_values.empty())
        return m_sql;
    std::string out;
    out.reserve(m_sql.size() + 32);
    Scan(
        m_sql, [&](std::string_view run) { out += run; },
        [&](std::string_view name) {
            auto it = m_values.find(Lower(name));
            if (it == m_values.end()) {
                NETKIT_LOG_WARN("netkit::SqlQuery::ToString", "no value for name :%.*s", static_cast<int>(name.size()), name.data());
                out += name;
                return;
            }
            const Value& v = it->second;
            switch (v.kind) {
            case ValueKind::Text:
            case ValueKind::Table: out += SqlQuote(v.text); break;
            case ValueKind::Int:
            case ValueKind::Int64: out += std::to_string(v.integer); break;
            case ValueKind::Double: out += FormatDouble(v.real, v.precision); break;
            case ValueKind::TextList:
                for (size_t i = 0; i < v.items.size(); ++i) {
                    if (i)
                        out += ',';
                    out += SqlQuote(v.items[i]);
                }
                break;
            }
        });
    return out;
}

// With t bound as table msg, "select * from :t where a=:id or b=:ID" becomes select * from "msg"
// where a=?1 or b=?1, with one entry in params.
SqlQuery::Compiled SqlQuery::Compile() const
{
    Compiled c;
    std::map<std::string, int> numbers;
    c.sql.reserve(m_sql.size() + 16);
    Scan(
        m_sql, [&](std::string_view run) { c.sql += run; },
        [&](std::string_view name) {
            std::string key = Lower(name);
            auto it = m_values.find(key);
            if (it == m_values.end()) {
                // Added once per occurrence, so a repeated name appears repeatedly; a non-empty
                // list makes the database refuse the statement.
                c.unbound.push_back(key);
                c.sql += name;
                return;
            }
            // SQLite takes no parameter in place of a table name, so the name goes into the text
            // and also into tables for the check before the run.
            if (it->second.kind == ValueKind::Table) {
                c.tables.push_back(it->second.text);
                c.sql += '"';
                c.sql += it->second.text; // checked against the fixed list before it runs
                c.sql += '"';
                return;
            }
            // The next number is the current count plus one; for a name seen before, emplace
            // changes nothing and slot keeps the first number.
            auto [slot, added] = numbers.emplace(key, static_cast<int>(c.params.size()) + 1);
            if (added)
                c.params.push_back(&it->second);
            const bool list = it->second.kind == ValueKind::TextList;
            // "x in(:ids)" becomes "x in(select value from json_each(?1))", so the text stays the
            // same for lists of different lengths and its prepared statement can be reused.
            c.sql += list ? "select value from json_each(?" : "?";
            c.sql += std::to_string(slot->second);
            if (list)
                c.sql += ')';
        });
    return c;
}

} // namespace netkit

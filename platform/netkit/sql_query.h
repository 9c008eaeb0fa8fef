#pragma once
// The query object: a statement text with named values written ":name" and the
// values bound to those names. SqliteDb runs it with the values as SQLite
// parameters, never pasted into the text; ToString renders the text with each
// value as an SQL literal (texts in single quotes, inner quotes doubled), for logs
// and for tests of statement builders. A value bound with SetTable stands for a
// table name: it is checked against the database's fixed list of tables before the
// statement runs. Names are letters, digits and "_", compared ignoring case;
// quoted parts of the text ('...' and "...") are never scanned for names.
// One thread at a time.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace netkit {

class SqlQuery {
public:
    SqlQuery() = default;
    explicit SqlQuery(std::string sql)
        : m_sql(std::move(sql))
    {
    }

    // Replaces the statement text; bound values stay.
    SqlQuery& SetSql(std::string sql);
    // printf-style, for texts the caller builds itself (column names, set clauses).
    SqlQuery& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& Sql() const { return m_sql; }

    // A second value under the same name replaces the first.
    SqlQuery& SetText(std::string_view name, std::string_view value);
    SqlQuery& SetInt(std::string_view name, int32_t value);
    SqlQuery& SetInt64(std::string_view name, int64_t value);
    SqlQuery& SetDouble(std::string_view name, double value, int precision = 8);
    SqlQuery& SetTable(std::string_view name, std::string_view table);
    // A list of texts for "x in(:name)": bound as one JSON array read with
    // json_each, so a list of any length is one value; rendered as the
    // literals 'a','b' (empty for no item).
    SqlQuery& SetTextList(std::string_view name, const std::vector<std::string>& items);
    // Forgets every bound value.
    void ResetValues() { m_values.clear(); }

    // The text with literals in place of the names, for logs. A name without a
    // value is written bare, without its colon, and logged as a warning;
    // SqliteDb refuses to run such a statement.
    std::string ToString() const;

    enum class ValueKind { Text, Int, Int64, Double, Table, TextList };
    struct Value {
        ValueKind kind { ValueKind::Text };
        std::string text;
        int64_t integer { 0 };
        double real { 0 };
        int precision { 8 };
        std::vector<std::string> items; // TextList; text holds their JSON array
    };
    // The form the binding runs: names replaced by "?N" (one number per name),
    // table names by quoted identifiers, unbound names by their bare name.
    struct Compiled {
        std::string sql;
        std::vector<const Value*> params; // params[N-1] is "?N"
        std::vector<std::string> tables;
        std::vector<std::string> unbound;
    };
    Compiled Compile() const;

private:
    std::string m_sql;
    std::map<std::string, Value> m_values; // by lower-case name
};

// A text as an SQL literal: single quotes, every inner single quote doubled.
std::string SqlQuote(std::string_view text);

} // namespace netkit

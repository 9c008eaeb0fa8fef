#pragma once
// The kit's SQLite binding, linked directly. One object is one database file.
// Open creates missing folders, waits on a busy database (10 ms sleeps, retried)
// and turns synchronous writes off. Statements run from a text (several
// statements run one after the other) or from a SqlQuery, whose values are bound
// as SQLite parameters. The rows of the last select stay on the object until the
// next statement; callers hold Lock() across a statement and the reading of its
// rows. Every operation takes the same re-entrant lock itself, so any thread may
// call; none throws.

#include "platform/netkit/sql_query.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace netkit {

class SqlRow {
public:
    size_t Size() const { return m_fields.size(); }
    // Null for SQL NULL; an index beyond the row logs and gives null too.
    const char* Field(size_t index) const;
    std::string FieldOrEmpty(size_t index) const;
    // 0 for NULL or beyond the row; texts converted by their leading number.
    int64_t Int64Field(size_t index) const;
    int32_t IntField(size_t index) const { return static_cast<int32_t>(Int64Field(index)); }
    double DoubleField(size_t index) const;
    // Column names of the select, shared by all its rows; a column SQLite
    // gives no name has the empty text. As many names as fields.
    const std::vector<std::string>& Names() const;

private:
    friend class SqliteDb;
    std::vector<std::optional<std::string>> m_fields;
    std::shared_ptr<const std::vector<std::string>> m_names;
};

class SqliteDb {
public:
    // charset names the charset of the path; "utf-8" uses it unchanged.
    explicit SqliteDb(std::string path, std::string charset = "utf-8");
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool Open();
    // False, and the file stays open, while SQLite reports the database busy.
    bool Close();
    bool IsOpened() const;
    const std::string& Path() const { return m_path; }

    // The only table names that SqlQuery::SetTable values may carry here.
    void SetTables(std::vector<std::string> names);

    bool TableExists(std::string_view table);
    bool ExecUpdate(std::string_view sql);
    bool ExecUpdate(const SqlQuery& query);
    bool ExecSelect(std::string_view sql);
    bool ExecSelect(const SqlQuery& query);
    // Rows changed by the last statement.
    int AffectedCount() const;
    bool Begin();
    bool Commit();
    bool Rollback();

    // Result of the last select.
    size_t Length() const { return m_rows.size(); }
    const SqlRow* Row(size_t index) const { return index < m_rows.size() ? &m_rows[index] : nullptr; }
    const std::vector<SqlRow>& Rows() const { return m_rows; }
    void FreeResult() { m_rows.clear(); }

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    int LastErrorCode() const { return m_lastError; }
    const std::string& LastErrorText() const { return m_lastErrorText; }

private:
    bool Run(const SqlQuery::Compiled& compiled, bool select, const char* function);
    void FinalizeStatements();
    bool Step(sqlite3_stmt* stmt, bool select);
    void SetError(const char* function, const std::string& sql);

    std::string m_path;
    std::string m_charset;
    sqlite3* m_db { nullptr };
    std::vector<std::string> m_tables;
    std::vector<SqlRow> m_rows;
    // Prepared statements of single-statement texts, by text; always reset.
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    int m_changes { 0 };
    int m_lastError { 0 };
    std::string m_lastErrorText;
    mutable std::recursive_mutex m_mutex;
};

} // namespace netkit

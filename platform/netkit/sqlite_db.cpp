/*
 * Runs SQL texts and compiled queries on one SQLite connection and keeps the outcome on the
 * object. The Exec methods lead into Run, which checks table names and missing values, prepares or
 * reuses a statement, binds values and lets Step collect rows. Rows, change count and last error
 * are shared state, so a caller holds the lock from a statement until it has read them. The lock
 * is re-entrant because Open and TableExists call Run while holding it. Open must come before any
 * statement, and SetTables before a query that names a table through a value.
 */
#include "platform/netkit/sqlite_db.h"

#include "platform/sys/private_files.h"

#include "platform/netkit/charset.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"
#include "platform/sys/clock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>

namespace netkit {
namespace {

// At this size the whole cache is emptied; no single entry is picked for removal.
constexpr size_t kStatementCacheSize = 64;

// Decides whether a text held a single statement. A further ";" counts as blank, but a trailing
// SQL comment does not, so such a text is prepared anew on each run.
bool OnlyBlanks(const char* text, const char* end)
{
    for (; text < end; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text)) && *text != ';')
            return false;
    }
    return true;
}

int BusyWait(void*, int)
{
    // The try count is ignored, so the wait has no limit of its own. Run holds the object's lock
    // meanwhile, and other threads using this object wait too.
    sys::SleepMs(10);
    return 1; // retry
}

} // namespace

// ---- rows ----

const std::vector<std::string>& SqlRow::Names() const
{
    // Serves a row that was not filled by Step and so has no shared names.
    static const std::vector<std::string> none;
    return m_names ? *m_names : none;
}

const char* SqlRow::Field(size_t index) const
{
    if (index >= m_fields.size()) {
        NETKIT_LOG_ERROR("netkit::SqlRow::Field", "invalid index %zu, row has %zu fields", index, m_fields.size());
        return nullptr;
    }
    // The pointer belongs to the row and dies with it.
    return m_fields[index] ? m_fields[index]->c_str() : nullptr;
}

std::string SqlRow::FieldOrEmpty(size_t index) const
{
    const char* field = Field(index);
    // Copies the stored string, not the char pointer, so a text with zero bytes inside keeps its
    // full length.
    return field ? std::string(*m_fields[index]) : std::string();
}

int64_t SqlRow::Int64Field(size_t index) const
{
    const char* field = Field(index);
    // "12abc" gives 12, a text without leading digits gives 0, and a number too large is held at
    // the int64 limit.
    return field ? std::strtoll(field, nullptr, 10) : 0;
}

double SqlRow::DoubleField(size_t index) const
{
    const char* field = Field(index);
    double value = 0;
    if (field)
        std::from_chars(field, field + m_fields[index]->size(), value);
    return value;
}

// ---- database ----

SqliteDb::SqliteDb(std::string path, std::string charset)
    : m_path(std::move(path))
    , m_charset(std::move(charset))
{
}

SqliteDb::~SqliteDb()
{
    // Statements go before the connection they belong to.
    std::lock_guard lock(m_mutex);
    FinalizeStatements();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteDb::Open()
{
    std::lock_guard lock(m_mutex);
    if (m_db)
        return true;
    if (m_path.empty())
        return false;
    std::string path = m_path;
    // SQLite expects file names in UTF-8, so a path in another charset is converted first; m_path
    // keeps the original form.
    if (!m_charset.empty() && !EqualsIgnoreCase(m_charset, "utf-8") && !EqualsIgnoreCase(m_charset, "utf8")) {
        std::string converted;
        if (!ConvertCharset(m_charset, "utf-8", m_path, converted)) {
            NETKIT_LOG_ERROR("netkit::SqliteDb::Open", "path %s not in charset %s", m_path.c_str(), m_charset.c_str());
            return false;
        }
        path = converted;
    }
    // A store holds the user's session and messages: 0700 folders, a 0600 file
    // (SQLite gives its journals the mode of the store).
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        sys::MakePrivateFolders(parent.string());
    // Creating the file empty beforehand gives it its private mode before SQLite writes anything;
    // SQLite treats an empty file as a new database.
    if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            sys::MakeFilePrivate(path);
        else
            sys::WritePrivateFile(path, {});
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // A failed open usually still returns a handle, which carries the error text and has to be
    // closed.
    if (rc != SQLITE_OK) {
        NETKIT_LOG_ERROR("netkit::SqliteDb::Open", "open %s failed: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_handler(db, BusyWait, nullptr);
    m_db = db;
    ExecUpdate("PRAGMA synchronous = off");
    return true;
}

bool SqliteDb::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return true;
    // sqlite3_close reports busy while prepared statements exist, so the cache goes first. If the
    // close is refused, the connection stays usable and the cache fills again with later runs.
    FinalizeStatements();
    int rc = sqlite3_close(m_db);
    if (rc == SQLITE_BUSY) {
        NETKIT_LOG_WARN("netkit::SqliteDb::Close", "database busy, %s stays open", m_path.c_str());
        return false;
    }
    m_db = nullptr;
    m_rows.clear();
    return true;
}

bool SqliteDb::IsOpened() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

void SqliteDb::SetTables(std::vector<std::string> names)
{
    std::lock_guard lock(m_mutex);
    m_tables = std::move(names);
}

// Call it with the lock held and straight after the failing SQLite call, because a later call on
// the connection can replace the error it reads.
void SqliteDb::SetError(const char* function, const std::string& sql)
{
    m_lastError = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    m_lastErrorText = m_db ? sqlite3_errmsg(m_db) : "database not open";
    // The text carries "?N" in place of values, so no user data reaches the log.
    NETKIT_LOG_ERROR(function, "sql error %d in %s: %s, sql: %s", m_lastError, m_path.c_str(), m_lastErrorText.c_str(), sql.c_str());
}

void SqliteDb::FinalizeStatements()
{
    // Pointers taken from the cache are dead after this; Run calls it only while its current
    // statement is not yet in the map.
    for (auto& [text, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
}

// Runs one statement to its end. Rows are appended, so a text with several selects leaves them all
// in m_rows, and rows read before an error stay there too.
bool SqliteDb::Step(sqlite3_stmt* stmt, bool select)
{
    std::shared_ptr<const std::vector<std::string>> names;
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
        if (!select)
            continue;
        SqlRow row;
        int columns = sqlite3_column_count(stmt);
        // Names are read with the first row and shared by the rest, so a select without rows
        // leaves no names behind.
        if (!names) {
            auto made = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                made->emplace_back(name ? name : "");
            }
            names = std::move(made);
        }
        row.m_names = names;
        row.m_fields.resize(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            // The type is asked before the text is fetched, since the fetch may convert the value.
            // SQL NULL leaves the field without a string, distinct from an empty text.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                continue;
            const unsigned char* text = sqlite3_column_text(stmt, i);
            // Must follow sqlite3_column_text, so that the length is that of the converted text.
            int bytes = sqlite3_column_bytes(stmt, i);
            row.m_fields[static_cast<size_t>(i)].emplace(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
        }
        m_rows.push_back(std::move(row));
    }
}

bool SqliteDb::Run(const SqlQuery::Compiled& compiled, bool select, const char* function)
{
    std::lock_guard lock(m_mutex);
    // An update leaves the rows of an earlier select in place; a select drops them even if it is
    // then refused.
    if (select)
        m_rows.clear();
    m_changes = 0;
    if (!m_db) {
        SetError(function, compiled.sql);
        return false;
    }
    // Compile has already put these names into the text, so they are checked before anything is
    // prepared. The comparison is exact: with "msg" in the list, "Msg" is refused.
    for (const std::string& table : compiled.tables) {
        if (std::find(m_tables.begin(), m_tables.end(), table) == m_tables.end()) {
            m_lastError = SQLITE_MISUSE;
            m_lastErrorText = "unknown table";
            NETKIT_LOG_ERROR(function, "refused: table name not in the list of %s", m_path.c_str());
            return false;
        }
    }
    // A name without a value would match as a bare column name ("msgid=mid" is
    // true on every row), so such a statement never runs.
    if (!compiled.unbound.empty()) {
        m_lastError = SQLITE_MISUSE;
        m_lastErrorText = "no value for name :" + compiled.unbound.front();
        NETKIT_LOG_ERROR(function, "refused: no value for name :%s, in %s", compiled.unbound.front().c_str(), m_path.c_str());
        return false;
    }

    const char* sql = compiled.sql.c_str();
    const char* end = sql + compiled.sql.size();
    while (sql < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        // True just for the first statement of the text. The cache is keyed by the full text, so
        // later statements are not looked up.
        const bool whole = sql == compiled.sql.c_str();
        auto found = whole ? m_statements.find(compiled.sql) : m_statements.end();
        bool cached = found != m_statements.end();
        if (cached) {
            stmt = found->second;
            // A cached text had nothing but blanks after its statement, so the loop ends after
            // this pass.
            tail = end;
        } else {
            // Prepares one statement and sets tail to where the next begins. If a later one fails
            // here, those before it have already run and are not undone.
            int rc = sqlite3_prepare_v2(m_db, sql, static_cast<int>(end - sql), &stmt, &tail);
            if (rc != SQLITE_OK) {
                SetError(function, compiled.sql);
                return false;
            }
            // A text of one statement is kept prepared for its next run.
            if (stmt && whole && OnlyBlanks(tail, end)) {
                if (m_statements.size() >= kStatementCacheSize)
                    FinalizeStatements();
                // From here the map owns the statement, and cached makes the code below reset it
                // instead of finalizing it.
                m_statements.emplace(compiled.sql, stmt);
                cached = true;
            }
        }
        sql = tail;
        if (!stmt)
            continue; // blank text or a lone ";"
        int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            // Compile's "?2" gives slot 2, which is params[1]. A bare "?" has no name and ":x" has
            // another first character, so both give 0 and are refused.
            size_t slot = name && name[0] == '?' ? std::strtoul(name + 1, nullptr, 10) : 0;
            if (slot == 0 || slot > compiled.params.size()) {
                // A parameter written into a plain text has no value either.
                m_lastError = SQLITE_MISUSE;
                m_lastErrorText = std::string("no value for parameter ") + (name ? name : "?");
                NETKIT_LOG_ERROR(function, "refused: no value for parameter %s, in %s", name ? name : "?", m_path.c_str());
                if (!cached)
                    sqlite3_finalize(stmt);
                return false;
            }
            const SqlQuery::Value& v = *compiled.params[slot - 1];
            switch (v.kind) {
            case SqlQuery::ValueKind::Text:
            case SqlQuery::ValueKind::Table:
            case SqlQuery::ValueKind::TextList:
                // SQLITE_TRANSIENT makes SQLite copy the bytes. The data pointer of an empty
                // string is not null, so it binds as an empty text and not as NULL.
                sqlite3_bind_text(stmt, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
                break;
            case SqlQuery::ValueKind::Int:
            case SqlQuery::ValueKind::Int64: sqlite3_bind_int64(stmt, i, v.integer); break;
            case SqlQuery::ValueKind::Double: sqlite3_bind_double(stmt, i, v.real); break;
            }
        }
        // On failure the error is recorded before the reset or finalize below, while the
        // connection still holds it. Counts are not summed: statements changing 3 and then 2 rows
        // leave 2.
        bool ok = Step(stmt, select);
        if (ok)
            m_changes = sqlite3_changes(m_db);
        else
            SetError(function, compiled.sql);
        if (cached) {
            // Reset at once: a kept statement must hold no lock on the file.
            sqlite3_reset(stmt);
            // A reset keeps the bound values; clearing them frees the copied texts and keeps them
            // out of the next run.
            sqlite3_clear_bindings(stmt);
        } else {
            sqlite3_finalize(stmt);
        }
        if (!ok)
            return false;
    }
    m_lastError = 0;
    m_lastErrorText.clear();
    return true;
}

bool SqliteDb::ExecUpdate(std::string_view sql)
{
    SqlQuery::Compiled c;
    // No values come with a plain text, so a parameter written in it is refused in Run.
    c.sql = sql;
    return Run(c, false, "netkit::SqliteDb::ExecUpdate");
}

bool SqliteDb::ExecUpdate(const SqlQuery& query) { return Run(query.Compile(), false, "netkit::SqliteDb::ExecUpdate"); }

bool SqliteDb::ExecSelect(std::string_view sql)
{
    SqlQuery::Compiled c;
    c.sql = sql;
    return Run(c, true, "netkit::SqliteDb::ExecSelect");
}

bool SqliteDb::ExecSelect(const SqlQuery& query) { return Run(query.Compile(), true, "netkit::SqliteDb::ExecSelect"); }

int SqliteDb::AffectedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

bool SqliteDb::TableExists(std::string_view table)
{
    std::lock_guard lock(m_mutex);
    SqlQuery q("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:name");
    q.SetText("name", table);
    std::vector<SqlRow> saved;
    saved.swap(m_rows); // a check between a select and its reading keeps the rows
    // False also covers a failed query, for example on a closed database. The name must match in
    // case. Rows are restored afterwards, but the change count and last error are those of this
    // check.
    bool found = Run(q.Compile(), true, "netkit::SqliteDb::TableExists") && !m_rows.empty() && m_rows[0].Int64Field(0) > 0;
    m_rows.swap(saved);
    return found;
}

// Each call locks for itself alone. Other threads' statements on this object would join the
// transaction unless the caller holds Lock() from Begin to Commit or Rollback.
bool SqliteDb::Begin() { return ExecUpdate("BEGIN TRANSACTION"); }
bool SqliteDb::Commit() { return ExecUpdate("COMMIT"); }
bool SqliteDb::Rollback() { return ExecUpdate("ROLLBACK"); }

} // namespace netkit

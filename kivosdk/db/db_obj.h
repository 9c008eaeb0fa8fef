#pragma once
// The database object: one SQLite file of the store with its own re-entrant
// lock. Every store operation holds the lock (through db_obj_guard) from its
// first statement until it has copied the rows it needs, because the handle
// keeps only its last select. Closing leaves the object itself alive so that
// an operation that fetched it earlier finds it closed, not freed.

#include "platform/netkit/locker.h"
#include "platform/netkit/sqlite_db.h"

#include <cstdint>
#include <string>

namespace global {
class item_base;
}

namespace KivoSdk {

class IDbObj {
public:
    virtual ~IDbObj() = default;
    virtual bool open() = 0;
    // False, and the file stays open, while SQLite reports it busy.
    virtual bool close() = 0;
    virtual bool is_opened() = 0;
    virtual bool lock() = 0;
    virtual bool unlock() = 0;
    virtual netkit::SqliteDb& get_handle() = 0;
};

class kivo_db_obj : public IDbObj {
public:
    // The path is UTF-8 with charset "utf-8"; it must not be empty. Statements
    // may name only the store's own tables.
    kivo_db_obj(const std::string& path, const std::string& charset);

    bool open() override { return m_handle.Open(); }
    bool close() override;
    bool is_opened() override { return m_handle.IsOpened(); }
    bool lock() override
    {
        m_lock.Lock();
        return true;
    }
    bool unlock() override
    {
        m_lock.Unlock();
        return true;
    }
    netkit::SqliteDb& get_handle() override { return m_handle; }

private:
    netkit::Locker m_lock;
    netkit::SqliteDb m_handle;
};

// Holds a database object's lock for a scope, when there is an object and take is true.
class db_obj_guard {
public:
    db_obj_guard(IDbObj* db, bool take)
        : m_take(take && db)
        , m_db(db)
    {
        if (m_take)
            m_db->lock();
    }
    ~db_obj_guard()
    {
        if (m_take)
            m_db->unlock();
    }
    db_obj_guard(const db_obj_guard&) = delete;
    db_obj_guard& operator=(const db_obj_guard&) = delete;

private:
    bool m_take;
    IDbObj* m_db;
};

// The frame of every store operation: no object, no lock; a closed object
// answers fail with its lock taken and released; otherwise body runs under the
// lock (when take) with the object's handle.
template <class R, class Body>
R WithDb(IDbObj* db, bool take, R fail, Body body)
{
    if (!db)
        return fail;
    db_obj_guard guard(db, take);
    if (!db->is_opened())
        return fail;
    return body(db->get_handle());
}

// Kinds of a row change: 3 insert, and update when the insert changed no row;
// 4 (and 2) update.
struct RowChange {
    int32_t kind { 0 };
    global::item_base* row { nullptr };
};

// Statement routines for callers that hold the lock and checked the object is
// open. The table must be one of the store's.
bool ClearTable(IDbObj* db, const std::string& table);
bool DeleteByColumn(IDbObj* db, const std::string& table, const std::string& column, const std::string& value);
// Always true for an object; the statements' own results are not reported.
bool ApplyRowChange(IDbObj* db, const RowChange& change);

} // namespace KivoSdk

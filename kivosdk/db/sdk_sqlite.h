#pragma once
// CxSdkSqlite owns the open database objects of the four store files: the
// global "config.db" in the application's data folder and the account's
// "msg.db", "user.db" and "roster.db" in its folder. It creates or upgrades the
// tables right after each open. A closed object is kept alive (not freed) for
// the rest of the process, so a handle fetched earlier reads as closed.
// Any thread; one lock guards the folder and the handles.

#include "kivosdk/db/db_obj.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "platform/netkit/locker.h"

#include <memory>
#include <string>

namespace KivoSdk {

// Kinds of GetDb.
enum : unsigned { DB_GLOBAL = 0, DB_USER = 1, DB_MSG = 2, DB_ROSTER = 3 };

class ISdkSqlite {
public:
    virtual ~ISdkSqlite() = default;
    // The folder ends with a path separator; the file name is appended to it.
    virtual bool OpenDbGlobal(const std::string& folder, const std::string& password) = 0;
    virtual bool OpenDbUser(const std::string& folder, const std::string& password) = 0;
    virtual bool CloseDbGlobal() = 0;
    virtual bool CloseDbUser() = 0;
    virtual IDbObj* GetDb(unsigned kind) = 0;
    virtual std::string GetUserPath() = 0;
    virtual bool IsDbUserOpen() = 0;
    virtual bool IsDbGlobalOpen() = 0;
    virtual bool ClearAccountData(const st_account& account) = 0;
    virtual bool ClearGlobalData() = 0;
};

class CxSdkSqlite : public ISdkSqlite {
public:
    CxSdkSqlite() = default;
    // Leaves open files open; their objects join the keep list.
    ~CxSdkSqlite() override;
    CxSdkSqlite(const CxSdkSqlite&) = delete;
    CxSdkSqlite& operator=(const CxSdkSqlite&) = delete;

    bool OpenDbGlobal(const std::string& folder, const std::string& password) override;
    bool OpenDbUser(const std::string& folder, const std::string& password) override;
    bool CloseDbGlobal() override;
    bool CloseDbUser() override;
    IDbObj* GetDb(unsigned kind) override;
    std::string GetUserPath() override;
    bool IsDbUserOpen() override;
    bool IsDbGlobalOpen() override;
    bool ClearAccountData(const st_account& account) override;
    bool ClearGlobalData() override;

private:
    // Closes the object (when close is true) and hands it to the process-wide keep list.
    static void Retire(IDbObj*& handle, bool close = true);

    IDbObj* m_msg { nullptr };
    IDbObj* m_user { nullptr };
    IDbObj* m_roster { nullptr };
    IDbObj* m_global { nullptr };
    std::string m_user_path;
    netkit::Locker m_lock;
};

} // namespace KivoSdk

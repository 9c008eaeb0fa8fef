#pragma once
// The message store of msg.db: its tables now, its sessions and messages with
// the message store's own work. A base of the store object; no state.

#include "kivosdk/db/db_obj.h"

namespace KivoSdk {

class DbMessage {
public:
    virtual ~DbMessage() = default;

    // Creates the tables of msg.db that are missing; false when not open.
    bool InitMsgTbl(IDbObj* db);
};

} // namespace KivoSdk

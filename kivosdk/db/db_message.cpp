#include "kivosdk/db/db_message.h"

#include "kivosdk/db/table_init.h"

namespace KivoSdk {

bool DbMessage::InitMsgTbl(IDbObj* db)
{
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return false;
    CreateOrUpgradeTables(db, MsgTables());
    return true;
}

} // namespace KivoSdk

#pragma once
// Two of the store's sub-stores: the deletion of one message by id
// (CxDbMessage, on msg.db) and the version of each cached avatar picture
// (CxDbRoster, t_avatar_version of roster.db); the group store is in
// group_store.h. No state; each operation holds the object's lock.

#include "kivosdk/db/db_obj.h"
#include "kivosdk/db/group_store.h"
#include "kivosdk/sdkdefine/message_records.h"

#include <string>

namespace KivoSdk {

class IDbMessage {
public:
    virtual ~IDbMessage() = default;
    // Type 1 chat messages, 2 and 3 group messages; any other deletes nothing
    // and is false.
    virtual bool DelMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid) = 0;
};

class IDbRoster {
public:
    virtual ~IDbRoster() = default;
    // The avatar key is (id, cid, type); empty when none is kept.
    virtual std::string GetAvatarVersion(IDbObj* db, const st_chat_peer& key) = 0;
    virtual bool SetAvatarVersion(IDbObj* db, const st_chat_peer& key, const std::string& version) = 0;
};

class CxDbMessage : public IDbMessage {
public:
    bool DelMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid) override;
};

class CxDbRoster : public IDbRoster {
public:
    std::string GetAvatarVersion(IDbObj* db, const st_chat_peer& key) override;
    bool SetAvatarVersion(IDbObj* db, const st_chat_peer& key, const std::string& version) override;
};

} // namespace KivoSdk

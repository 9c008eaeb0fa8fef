#pragma once
// Checks of a fixed-group row before it is added, deleted or changed, and the
// hash key and field that name the row in a key/value hash store. Stateless;
// a refusal is logged at error level and answered false. Nothing in the client
// constructs these yet: they apply where a caller chooses to use them.

#include "kivosdk/sdkitem/rows.h"

#include <string>

namespace global {

class user_base_ex {
public:
    virtual ~user_base_ex() = default;
    virtual bool check_add(item_base& row) = 0;
    virtual bool check_del(item_base& row) = 0;
    virtual bool check_mod(item_base& row) = 0;
    virtual bool create_key(item_base& row, std::string& key, std::string& field) = 0;

protected:
    std::string name_;
};

class fixedgroups_user : public user_base_ex {
public:
    bool check_add(item_base& row) override;
    bool check_del(item_base& row) override;
    bool check_mod(item_base& row) override;
    // key "kivodb/fixedgroups/user/hash/<cid>@<gid>", field "<uid>@<ucid>".
    bool create_key(item_base& row, std::string& key, std::string& field) override;
    bool create_key(item_base& row, std::string& key);
};

class fixedgroups : public user_base_ex {
public:
    bool check_add(item_base& row) override;
    bool check_del(item_base& row) override;
    bool check_mod(item_base& row) override;
    // key "kivodb/fixedgroups/hash/<cid>", field "<gid>".
    bool create_key(item_base& row, std::string& key, std::string& field) override;
};

} // namespace global

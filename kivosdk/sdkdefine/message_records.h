#pragma once
// Message records: the conversation key, the message record and its parts,
// the session record, and the update and query requests of the message store.

#include "kivosdk/sdkdefine/group_records.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace KivoSdk {

// Session types of a conversation key.
enum : int32_t { SESSION_CHAT = 1, SESSION_GROUP = 2, SESSION_NONE = 3, SESSION_GROUP_ACTION = 9 };

struct st_chat_peer {
    std::string id;
    std::string cid;
    std::string name;
    int32_t type { 0 };
};

class ISubMsg {
public:
    virtual ~ISubMsg() = default;
    virtual std::unique_ptr<ISubMsg> Clone() const = 0;
};

class SubMsgText : public ISubMsg {
public:
    explicit SubMsgText(std::string text = {}) : text(std::move(text)) {}
    std::unique_ptr<ISubMsg> Clone() const override { return std::make_unique<SubMsgText>(*this); }
    std::string text;
};

class SubMsgGpAction : public ISubMsg {
public:
    explicit SubMsgGpAction(const DbGroupAction& action = {}) : action(action) {}
    std::unique_ptr<ISubMsg> Clone() const override { return std::make_unique<SubMsgGpAction>(*this); }
    DbGroupAction action;
};

// A message as the windows see it (notification type 1); owns its parts.
class st_chat_info : public st_chat_peer, public IReBase {
public:
    st_chat_info() = default;
    st_chat_info(const st_chat_info& other) { *this = other; }
    st_chat_info& operator=(const st_chat_info& other)
    {
        if (this != &other) {
            static_cast<st_chat_peer&>(*this) = other;
            sender_id = other.sender_id, sender_cid = other.sender_cid;
            sender_name = other.sender_name, resource = other.resource, msgid = other.msgid;
            msgtime = other.msgtime, status = other.status, msgtype = other.msgtype;
            direction = other.direction;
            parts.clear();
            for (const auto& p : other.parts)
                parts.push_back(p->Clone());
        }
        return *this;
    }
    st_chat_info(st_chat_info&&) = default;
    st_chat_info& operator=(st_chat_info&&) = default;

    int32_t GetType() const override { return 1; }

    std::string sender_id, sender_cid, sender_name;
    std::string resource, msgid;
    int64_t msgtime { 0 };
    int32_t status { 4 };
    int32_t msgtype { 0 };
    int32_t direction { 0 };
    std::vector<std::unique_ptr<ISubMsg>> parts;
};

struct st_session_info {
    std::string uid, cid, name;
    int64_t sestime { 0 };
    int32_t type { 1 };
    int32_t unreadnum { 0 };
    std::string msgid, last_chat;
    int32_t msgstatus { 0 };
};

struct st_msg_update {
    std::string uid, cid;
    int32_t type { 1 };
    std::string msgid;
    int64_t msgtime { 0 };     // 0: unchanged
    int32_t status { -1 };     // -1: unchanged
    std::string json_details;  // empty: unchanged
};

// A paged message query. A copy takes the text and the numbers; the store
// copies the result list itself.
struct st_msg_query {
    explicit st_msg_query(std::string text = {}) : text(std::move(text)) {}
    st_msg_query(const st_msg_query& o) { *this = o; }
    st_msg_query& operator=(const st_msg_query& o)
    {
        if (this != &o) {
            text = o.text, lstart = o.lstart, lend = o.lend, count = o.count, page = o.page;
            pages = o.pages, status = o.status;
        }
        return *this;
    }

    std::string text;
    int64_t lstart { 0 };
    int64_t lend { 0 };
    int32_t count { 0 };
    int32_t page { 0 }; // 1-based; 0: no paging
    int32_t pages { 0 };// in: below 1 asks for the count; out: the count
    int32_t status { -1 };
    std::list<st_chat_info> result;
};

} // namespace KivoSdk

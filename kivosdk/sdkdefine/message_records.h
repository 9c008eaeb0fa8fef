#pragma once
// Message records: the conversation key, the message record and its parts,
// the session record, and the update and query requests of the message store.

#include "kivosdk/sdkdefine/group_records.h"

#include <cstdint>
#include <list>
#include <map>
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

// One part of a message body; the node type tells the kinds apart.
class ISubMsg {
public:
    virtual ~ISubMsg() = default;
    virtual int32_t GetType() const = 0;
    // The part's display text, as the session list and notices show it.
    virtual std::string GetText() const = 0;
    virtual std::unique_ptr<ISubMsg> Clone() const = 0;
};

// Node types of the body format.
enum : int32_t {
    NODE_TEXT = 0, NODE_IMAGE = 1, NODE_VOICE = 2, NODE_FACE = 3, NODE_GROUP_ACTION = 4,
    NODE_VIDEO_MEET = 5, NODE_ACTION = 6, NODE_MEET_NOTIFY = 7
};

template <typename Part, int32_t kType>
class SubMsgOf : public ISubMsg {
public:
    int32_t GetType() const override { return kType; }
    std::unique_ptr<ISubMsg> Clone() const override { return std::make_unique<Part>(static_cast<const Part&>(*this)); }
};

class SubMsgText : public SubMsgOf<SubMsgText, NODE_TEXT> {
public:
    explicit SubMsgText(std::string text = {}) : text(std::move(text)) {}
    std::string GetText() const override { return text; }
    std::string text;
};

class SubMsgImage : public SubMsgOf<SubMsgImage, NODE_IMAGE> {
public:
    std::string GetText() const override { return "[图片]"; }
    int32_t size { 0 };
    std::string key;   // the file's key on the file service
    std::string local; // local path
    std::string url;
};

class SubMsgVoice : public SubMsgOf<SubMsgVoice, NODE_VOICE> {
public:
    std::string GetText() const override { return "[语音]"; }
    int32_t misc { 0 }; // the clip's length
    std::string key, local, url;
};

class SubMsgFace : public SubMsgOf<SubMsgFace, NODE_FACE> {
public:
    explicit SubMsgFace(std::string facecode = {}) : facecode(std::move(facecode)) {}
    std::string GetText() const override { return facecode; }
    std::string facecode;
};

class SubMsgGpAction : public SubMsgOf<SubMsgGpAction, NODE_GROUP_ACTION> {
public:
    explicit SubMsgGpAction(const DbGroupAction& action = {}) : action(action) {}
    std::string GetText() const override { return "[null]"; }
    DbGroupAction action;
};

class SubMsgVideoMeet : public SubMsgOf<SubMsgVideoMeet, NODE_VIDEO_MEET> {
public:
    explicit SubMsgVideoMeet(int32_t type = 0) : type(type) {}
    std::string GetText() const override { return title + "|" + roomid; }
    std::string title, body, roomid;
    std::string password; // not in the body format; the meeting history keeps it as the pass code
    std::string roomname;
    int64_t start { 0 };
    int32_t type { 0 };
};

class SubMsgAction : public SubMsgOf<SubMsgAction, NODE_ACTION> {
public:
    std::string GetText() const override { return body; }
    int32_t action { 0 };
    std::string body, event;
};

class SubMsgMeetNotify : public SubMsgOf<SubMsgMeetNotify, NODE_MEET_NOTIFY> {
public:
    struct Creator {
        std::string uid, cid, name;
    };
    std::string GetText() const override { return text; }
    int32_t act { 0 };
    std::string title, text, roomid, roomname;
    Creator creator;
};

// The parts of one body in order; owns them. Moving takes them over; a copy
// copies every part (a record is copied when it travels to a window).
class SubMsgList {
public:
    SubMsgList() = default;
    SubMsgList(SubMsgList&&) = default;
    SubMsgList& operator=(SubMsgList&&) = default;
    SubMsgList(const SubMsgList& other) { *this = other; }
    SubMsgList& operator=(const SubMsgList& other)
    {
        if (this != &other) {
            m_parts.clear();
            for (const auto& part : other.m_parts)
                m_parts.push_back(part->Clone());
        }
        return *this;
    }

    void AddText(std::string text) { Append(std::make_unique<SubMsgText>(std::move(text))); }
    void AddFace(std::string facecode) { Append(std::make_unique<SubMsgFace>(std::move(facecode))); }
    // local and url both the text.
    void AddImageUrl(const std::string& text)
    {
        auto image = std::make_unique<SubMsgImage>();
        image->local = image->url = text;
        Append(std::move(image));
    }
    void AddImage(const SubMsgImage& image) { Append(image.Clone()); }
    void AddVoiceUrl(const std::string& local, int32_t length)
    {
        auto voice = std::make_unique<SubMsgVoice>();
        voice->local = local;
        voice->misc = length;
        Append(std::move(voice));
    }
    void AddVoice(const SubMsgVoice& voice) { Append(voice.Clone()); }
    void AddVideoMeet(const SubMsgVideoMeet& meet) { Append(meet.Clone()); }
    void AddGpAction(const DbGroupAction& action) { Append(std::make_unique<SubMsgGpAction>(action)); }
    void AddAction(const SubMsgAction& action) { Append(action.Clone()); }
    void AddMeetNotify(const SubMsgMeetNotify& notify) { Append(notify.Clone()); }
    void Append(std::unique_ptr<ISubMsg> part) { m_parts.push_back(std::move(part)); }
    // Moves every part of other to the end of this list.
    void Append(SubMsgList&& other)
    {
        for (auto& part : other.m_parts)
            m_parts.push_back(std::move(part));
        other.m_parts.clear();
    }

    size_t size() const { return m_parts.size(); }
    bool empty() const { return m_parts.empty(); }
    void clear() { m_parts.clear(); }
    const ISubMsg* operator[](size_t index) const { return m_parts[index].get(); }
    auto begin() const { return m_parts.begin(); }
    auto end() const { return m_parts.end(); }

private:
    std::vector<std::unique_ptr<ISubMsg>> m_parts;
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
            direction = other.direction, cmd = other.cmd;
            parts = other.parts;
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
    int32_t cmd { 0 }; // the channel command it came under
    SubMsgList parts;
};

struct st_session_info {
    std::string uid, cid, name;
    int64_t sestime { 0 };
    int32_t type { 1 };
    int32_t unreadnum { 0 };
    std::string msgid, last_chat;
    int32_t msgstatus { 0 };
};

// One conversation of the session list (a row of t_session_list).
using SessionEntry = st_session_info;

// Sessions by their key "uid::cid::type", compared bytewise.
using SessionMap = std::map<std::string, st_session_info>;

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
    // A move takes the list too, so a result returned by value keeps its page.
    st_msg_query(st_msg_query&&) = default;
    st_msg_query& operator=(st_msg_query&&) = default;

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

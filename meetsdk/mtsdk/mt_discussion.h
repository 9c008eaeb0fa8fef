#pragma once
// The discussion-group client: one blocking POST per operation to a path under
// "/corvanamg/" of its own service URL, with the user's session id written into
// the request body's `sid` (no header) and a connect time-out of 10 s. The
// operations hand back the reply's records: the payload by value and the reply
// header where the caller passes one; no status, no last error, no log line.
//
// A reply is read twice: its top level into the header, whatever the status;
// then the payload from the first member named "data" at any depth (any letter
// case, an object or array), or from the top level, as each operation says. A
// header that an operation makes itself starts at status -1 and ts 0, so a
// missing reply never reads as 200. The URL sits behind the client's state
// lock; an operation copies it at its start.

#include "meetsdk/mtsdk/records.h"

#include <string>

namespace mtsdk {

class MtClientContext;

class IMtDiscussion {
public:
    virtual ~IMtDiscussion() = default;

    virtual void SetServerUrl(const std::string& url) = 0;
    // Fills the caller's preset from the reply's pre_data text.
    virtual MtResDiscussionList GroupList(const std::string& meetingId, StMtGroupPreset& preset,
        MtResDiscusson& header) = 0;
    virtual StMtGroupSimple GroupCreate(StMtGroupCreate& request, MtResDiscusson& header) = 0;
    virtual StMtGroupDetails GroupInfo(const std::string& mgid, MtResDiscusson& header) = 0;
    virtual StMtGroupSimple GroupModify(StMtGroupModify& request, MtResDiscusson& header) = 0;
    virtual MtResDiscusson GroupDelete(const std::string& mgid) = 0;
    virtual StSendResult GroupPostMessage(StSendMessage& request, MtResDiscusson& header) = 0;
    virtual MtResDiscusson GroupStart(const std::string& mgid) = 0;
    virtual MtResDiscusson GroupStop(const std::string& mgid) = 0;
    virtual StGroupItems TeamCreate(StMtCreateGroupItems& request, MtResDiscusson& header) = 0;
    virtual StMtGroupItem TeamInfo(const std::string& mgid, const std::string& tid, MtResDiscusson& header) = 0;
    virtual MtResDiscusson TeamModify(StMtGroupItemRename& request) = 0;
    virtual MtResDiscusson TeamDelete(const std::string& mgid, const std::string& tid) = 0;
    virtual MtResDiscusson TeamSetHost(StLeader& request) = 0;
    virtual MtResDiscusson TeamChangeUser(StMoveMember& request) = 0;
    virtual MtResDiscusson TeamInviteHost(StItemInfo& request) = 0;
    virtual MtResDiscusson TeamInviteFeedback(StHelperAnswer& request) = 0;
};

class MtDiscussion final : public IMtDiscussion {
public:
    explicit MtDiscussion(MtClientContext* root);
    MtDiscussion(const MtDiscussion&) = delete;
    MtDiscussion& operator=(const MtDiscussion&) = delete;

    void SetServerUrl(const std::string& url) override;
    std::string ServerUrl() const;
    MtResDiscussionList GroupList(const std::string& meetingId, StMtGroupPreset& preset,
        MtResDiscusson& header) override;
    StMtGroupSimple GroupCreate(StMtGroupCreate& request, MtResDiscusson& header) override;
    StMtGroupDetails GroupInfo(const std::string& mgid, MtResDiscusson& header) override;
    StMtGroupSimple GroupModify(StMtGroupModify& request, MtResDiscusson& header) override;
    MtResDiscusson GroupDelete(const std::string& mgid) override;
    StSendResult GroupPostMessage(StSendMessage& request, MtResDiscusson& header) override;
    MtResDiscusson GroupStart(const std::string& mgid) override;
    MtResDiscusson GroupStop(const std::string& mgid) override;
    StGroupItems TeamCreate(StMtCreateGroupItems& request, MtResDiscusson& header) override;
    StMtGroupItem TeamInfo(const std::string& mgid, const std::string& tid, MtResDiscusson& header) override;
    MtResDiscusson TeamModify(StMtGroupItemRename& request) override;
    MtResDiscusson TeamDelete(const std::string& mgid, const std::string& tid) override;
    MtResDiscusson TeamSetHost(StLeader& request) override;
    MtResDiscusson TeamChangeUser(StMoveMember& request) override;
    MtResDiscusson TeamInviteHost(StItemInfo& request) override;
    MtResDiscusson TeamInviteFeedback(StHelperAnswer& request) override;

    // The HTTP status, -1 without a URL (nothing sent), -2 when the payload was
    // found but did not read. No operation passes it on.
    template <class Request, class Payload>
    int PostRequest(const std::string& url, const char* path, const Request& request, Payload& payload,
        MtResDiscusson& header, bool fromData);

private:
    std::string Sid() const;
    // A header of the operation's own, for the calls that return it.
    static MtResDiscusson NewHeader() { return MtResDiscusson { -1, 0, {}, {}, {} }; }
    template <class Request>
    MtResDiscusson HeaderCall(const char* path, const Request& request, bool fromData);

    MtClientContext* m_root;
    std::string m_url; // guarded by the client's state lock
};

// The first member named "data" (any letter case) under node, in document
// order, whose value is an object or array; null when the first such member
// holds anything else, or when there is none.
const netkit::JsonNode* FindDataMember(const netkit::JsonNode& node);

} // namespace mtsdk

#pragma once
// Records of one-to-one, group and multi-recipient chat messages, the server's
// acknowledgements, message status reports and the message history. Fields are
// in wire order (bases first). Plain values.

#include "kivo/codec.h"
#include "kivo/identity_records.h"
#include "kivo/interface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// ---- messages ------------------------------------------------------------

// A message to one user; also read when one arrives under the same number.
struct client_message_t : IInterface {
    static constexpr int32_t kCmd = 1101;
    int32_t Cmd() const override { return kCmd; }

    std::string to;
    std::string tocid;
    uint32_t type { 0 };
    std::string body;

    KIVO_RECORD(client_message_t, KIVO_OPT(to), KIVO_OPT(tocid), KIVO_OPT(type), KIVO_REQ(body))
};

// A message to a group. Written only.
struct client_gpmessage_t : IInterface {
    static constexpr int32_t kCmd = 1301;
    int32_t Cmd() const override { return kCmd; }

    std::string gid;
    std::string cid;
    uint32_t type { 0 };
    std::string body;

    KIVO_RECORD(client_gpmessage_t, KIVO_OPT(gid), KIVO_OPT(cid), KIVO_OPT(type), KIVO_REQ(body))
};

// One message to several users. Written only.
struct client_multi_message : IInterface {
    static constexpr int32_t kCmd = 2101;
    int32_t Cmd() const override { return kCmd; }

    std::vector<ExRecver> users;
    std::string body;
    uint32_t type { 0 };

    KIVO_RECORD(client_multi_message, KIVO_REQ(users), KIVO_REQ(body), KIVO_OPT(type))
};

// A message delivered by the server. Read only.
struct server_message_t : IInterface {
    static constexpr int32_t kCmd = 1103;
    int32_t Cmd() const override { return kCmd; }

    ExFromer from;
    ExRecver to;
    uint32_t type { 0 };
    std::string body;

    KIVO_RECORD(server_message_t, KIVO_OPT(from), KIVO_OPT(to), KIVO_REQ(type), KIVO_REQ(body))
};

// A group message delivered by the server; the SDK also reads it back from
// the JSON text it stored.
struct group_recv_msg_t : IInterface {
    static constexpr int32_t kCmd = 1303;
    int32_t Cmd() const override { return kCmd; }

    ExFromer from;
    ExRecver to;
    ExSession sess;
    uint32_t type { 0 };
    std::string body;

    KIVO_RECORD(group_recv_msg_t, KIVO_OPT(from), KIVO_OPT(to), KIVO_OPT(sess), KIVO_REQ(type), KIVO_REQ(body))
};

// The client's answer to a message from the server, sent under the number it
// holds (the SDK sets the received number plus one). Written only.
struct server_message_reply_t : IInterface {
    int32_t Cmd() const override { return iCmd; }

    std::string id;
    int32_t iCmd { 0 };

    KIVO_RECORD(server_message_reply_t, KIVO_REQ(id), KIVO_REQ(iCmd))
};

// The server's generic answer to a request. Its own number is kCmd; it arrives
// under each of kReceivedCmds. Read only.
struct send_message_reply : IInterface {
    static constexpr int32_t kCmd = 1;
    static constexpr int32_t kReceivedCmds[] = { 1102, 1302, 1402, 1404, 1406, 1408, 1410, 1412, 1414, 1416, 1418,
                                                 1420, 1422, 1424, 1426, 1428, 1430, 1432, 1434, 1502, 2402 };
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(send_message_reply, KIVO_REQ(status), KIVO_REQ(info))
};

// ---- message status ------------------------------------------------------

// A report of the status of messages; every field but the kind may be absent
// and is then written as null. Written only.
struct message_status_t : IInterface {
    static constexpr int32_t kCmd = 1501;
    int32_t Cmd() const override { return kCmd; }

    std::string type;
    std::optional<int32_t> status;
    std::optional<object> session;
    std::optional<int64_t> updatetime;
    std::optional<std::vector<std::string>> msgids;

    KIVO_RECORD(message_status_t, KIVO_REQ(type), KIVO_OPT(status), KIVO_OPT(session), KIVO_OPT(updatetime),
                KIVO_OPT(msgids))
};

// The server's notice of message status, with the same fields. Read only.
struct message_status_down_t : message_status_t {
    static constexpr int32_t kCmd = 5101;
    int32_t Cmd() const override { return kCmd; }

    KIVO_RECORD_EXTENDS(message_status_down_t, message_status_t)
};

// ---- history -------------------------------------------------------------

// The conversation whose history is asked for.
struct session_id_t {
    std::string id;
    std::string cid;

    KIVO_RECORD(session_id_t, KIVO_OPT(id), KIVO_OPT(cid))
};

// A request for the history of one conversation. Written only.
struct request_history_up_t : IInterface {
    static constexpr int32_t kCmd = 2401;
    int32_t Cmd() const override { return kCmd; }

    std::string type;
    session_id_t session;
    int32_t max { 0 };
    int64_t updatetime { 0 };
    int32_t direction { 0 };

    KIVO_RECORD(request_history_up_t, KIVO_OPT(type), KIVO_OPT(session), KIVO_OPT(max), KIVO_OPT(updatetime),
                KIVO_OPT(direction))
};

// One stored message of a history. Read only.
struct message_item_t {
    std::string fid;
    std::string fcid;
    std::string fname;
    std::string msgid;
    std::string msgbody;
    int32_t type { 0 };
    int32_t direct { 0 };
    int32_t status { 0 };
    int64_t createtime { 0 };
    int64_t updatetime { 0 };

    KIVO_RECORD(message_item_t, KIVO_OPT(fid), KIVO_OPT(fcid), KIVO_OPT(fname), KIVO_OPT(msgid), KIVO_OPT(msgbody),
                KIVO_OPT(type), KIVO_OPT(direct), KIVO_OPT(status), KIVO_OPT(createtime), KIVO_OPT(updatetime))
};

// The history of one conversation. Read only.
struct message_history_t {
    std::string id;
    std::string cid;
    std::string name;
    int32_t type { 0 };
    std::vector<message_item_t> messages;

    KIVO_RECORD(message_history_t, KIVO_REQ(id), KIVO_REQ(cid), KIVO_OPT(name), KIVO_REQ(type), KIVO_OPT(messages))
};

// The history answer: the request's fields, then what came back. Read only.
struct request_history_down_t : request_history_up_t {
    static constexpr int32_t kCmd = 4201;
    int32_t Cmd() const override { return kCmd; }

    int32_t number { 0 };
    std::vector<message_history_t> history;

    KIVO_RECORD_EXTENDS(request_history_down_t, request_history_up_t, KIVO_OPT(number), KIVO_OPT(history))
};

// ---- raw notices ---------------------------------------------------------

// A notice to all members of a fixed group, kept as the unparsed body text.
// Arrives under each of kReceivedCmds; filled by the dispatcher, never from JSON.
struct fixed_group_all_message_notify_t : IInterface {
    static constexpr int32_t kCmd = 3107;
    static constexpr int32_t kReceivedCmds[] = { 3107, 3125, 3127 };
    int32_t Cmd() const override { return kCmd; }

    std::string json_body;
};

} // namespace kivo

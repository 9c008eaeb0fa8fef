#pragma once
// Records of the chat rooms of an application id: binding the id, joining and
// leaving rooms, public and raw chat-room messages, and the server's notices.
// Every received message of a chat-room command comes as one record with its
// body unparsed (cr_chat_room_msg_notify_t). Fields are in wire order; empty
// texts are written as "". Plain values.

#include "kivo/codec.h"
#include "kivo/interface.h"

#include <cstdint>
#include <string>

namespace kivo {

// ---- requests and acknowledgements (written only) -------------------------

struct cr_bind_app_id : IInterface {
    static constexpr int32_t kCmd = 103;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;

    KIVO_RECORD(cr_bind_app_id, KIVO_REQ(app_id))
};

struct cr_unbind_app_id : IInterface {
    static constexpr int32_t kCmd = 105;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;

    KIVO_RECORD(cr_unbind_app_id, KIVO_REQ(app_id))
};

// The client's answer to a bind notice.
struct cr_bind_app_id_notify_reply_t : IInterface {
    static constexpr int32_t kCmd = 104;
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(cr_bind_app_id_notify_reply_t, KIVO_REQ(status), KIVO_REQ(info))
};

// The client's answer to an unbind notice.
struct cr_unbind_app_id_notify_reply_t : IInterface {
    static constexpr int32_t kCmd = 106;
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(cr_unbind_app_id_notify_reply_t, KIVO_REQ(status), KIVO_REQ(info))
};

struct cr_join_t : IInterface {
    static constexpr int32_t kCmd = 1605;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;
    std::string room_id;
    std::string msg;

    KIVO_RECORD(cr_join_t, KIVO_OPT(app_id), KIVO_REQ(room_id), KIVO_OPT(msg))
};

struct cr_leave_t : IInterface {
    static constexpr int32_t kCmd = 1607;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;

    KIVO_RECORD(cr_leave_t, KIVO_OPT(app_id))
};

// A public chat message; its body text travels as a JSON string, escaped,
// never as a nested object.
struct cr_public_chat_message_t : IInterface {
    static constexpr int32_t kCmd = 1701;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;
    std::string json_body;

    KIVO_RECORD(cr_public_chat_message_t, KIVO_OPT(app_id), KIVO_REQ(json_body))
};

// The raw chat-room request: it goes out under the number in cmd with
// json_body, unchanged, as the whole body. Its JSON form exists but is not
// what is sent.
struct cr_chat_room_message_t : IInterface {
    int32_t Cmd() const override { return cmd; }
    bool IsRawBody() const override { return true; }
    std::string RawBody() const override { return json_body; }

    std::string json_body;
    int32_t cmd { 0 };

    KIVO_RECORD(cr_chat_room_message_t, KIVO_REQ(json_body), KIVO_REQ(cmd))
};

// ---- notices (read only) --------------------------------------------------

// The application id was bound; the dispatcher logs the whole message.
struct cr_bind_app_id_notify_t : IInterface {
    static constexpr int32_t kCmd = 103;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;
    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(cr_bind_app_id_notify_t, KIVO_REQ(app_id), KIVO_REQ(status), KIVO_REQ(info))
};

// The application id was unbound; the dispatcher logs the whole message.
struct cr_unbind_app_id_notify_t : IInterface {
    static constexpr int32_t kCmd = 105;
    int32_t Cmd() const override { return kCmd; }

    std::string app_id;
    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(cr_unbind_app_id_notify_t, KIVO_REQ(app_id), KIVO_REQ(status), KIVO_REQ(info))
};

// Every received chat-room message, whatever its number: the text after the
// header's empty line, unparsed. Filled by the dispatcher, never from JSON;
// never sent, so its raw body is empty.
struct cr_chat_room_msg_notify_t : IInterface {
    static constexpr int32_t kCmd = 65337;
    int32_t Cmd() const override { return kCmd; }
    bool IsRawBody() const override { return true; }

    std::string json_body;
};

} // namespace kivo

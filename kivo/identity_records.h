#pragma once
// Records that name users, groups and devices, register an account, log the
// channel in and out, report being pushed off or a device's presence, answer a
// push registration, and stand for messages that carry no JSON record.
// Fields are in wire order; "cid" is a customer (organisation) id, "uid" a
// user id within it, "gid" a group id, "dev" a device name. Plain values.

#include "kivo/codec.h"
#include "kivo/interface.h"

#include <cstdint>
#include <string>

namespace kivo {

// ---- nested records ------------------------------------------------------

// The sender of a message; only its time stamp is required.
struct ExFromer {
    std::string cid;
    std::string uid;
    std::string name;
    std::string dev;
    int64_t ts { 0 };

    KIVO_RECORD(ExFromer, KIVO_OPT(cid), KIVO_OPT(uid), KIVO_OPT(name), KIVO_OPT(dev), KIVO_REQ(ts))
};

// A recipient.
struct ExRecver {
    std::string cid;
    std::string uid;
    std::string name;

    KIVO_RECORD(ExRecver, KIVO_REQ(cid), KIVO_REQ(uid), KIVO_REQ(name))
};

// The group conversation of a group message.
struct ExSession {
    std::string gid;
    std::string cid;
    std::string name;

    KIVO_RECORD(ExSession, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_REQ(name))
};

// A user or group identity.
struct object {
    std::string id;
    std::string cid;

    KIVO_RECORD(object, KIVO_REQ(id), KIVO_REQ(cid))
};

// Account credentials.
struct account_auth_t {
    std::string user;
    std::string passwd;
    std::string name;

    KIVO_RECORD(account_auth_t, KIVO_REQ(user), KIVO_REQ(passwd), KIVO_OPT(name))
};

struct account_contact_t {
    std::string email;
    std::string tel;
    std::string phone;
    std::string fax;

    KIVO_RECORD(account_contact_t, KIVO_OPT(email), KIVO_OPT(tel), KIVO_OPT(phone), KIVO_OPT(fax))
};

// ---- account -------------------------------------------------------------

// An account registration. It has no command number: the SDK posts its JSON
// text to the registration command, keeps that text, and reads it back.
struct account_register_t {
    std::string cmd;
    account_auth_t user;
    account_contact_t info;

    KIVO_RECORD(account_register_t, KIVO_REQ(cmd), KIVO_REQ(user), KIVO_OPT(info))
};

// ---- channel login and logout --------------------------------------------

// The channel's login request: the whole text of one frame, without header
// lines, so it keeps the base's command number 0. Written only.
struct auth_session_t : IInterface {
    uint32_t aid { 0 };
    std::string cmd;
    std::string sid;

    KIVO_RECORD(auth_session_t, KIVO_REQ(aid), KIVO_REQ(cmd), KIVO_REQ(sid))
};

// The answer to the channel login. It arrives under kReceivedCmd while its own
// command number stays the base's 0. Read only.
struct client_login_reply_t : IInterface {
    static constexpr int32_t kReceivedCmd = 1100;

    std::string id;
    uint32_t status { 0 };
    std::string info;
    std::string ver;

    KIVO_RECORD(client_login_reply_t, KIVO_OPT(id), KIVO_REQ(status), KIVO_REQ(info), KIVO_OPT(ver))
};

// The logout request: no fields, written as {}.
struct logout_t : IInterface {
    static constexpr int32_t kCmd = 999;
    int32_t Cmd() const override { return kCmd; }

    KIVO_RECORD(logout_t)
};

// The answer to the logout request. Read only.
struct logout_result_t : IInterface {
    static constexpr int32_t kCmd = 1000;
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(logout_result_t, KIVO_REQ(status), KIVO_REQ(info))
};

// This login was pushed off the service. Read only.
struct bekicked_t : IInterface {
    static constexpr int32_t kCmd = 9004;
    int32_t Cmd() const override { return kCmd; }

    int32_t id { 0 };
    int32_t status { 0 };
    std::string info;
    std::string ver;

    KIVO_RECORD(bekicked_t, KIVO_REQ(id), KIVO_REQ(status), KIVO_REQ(info), KIVO_REQ(ver))
};

// A device of the account came online or went offline. Read only.
struct devnotify_t : IInterface {
    static constexpr int32_t kCmd = 100;
    int32_t Cmd() const override { return kCmd; }

    bool online { true };
    std::string devId;
    std::string devType;

    KIVO_RECORD(devnotify_t, KIVO_OPT(online), KIVO_REQ(devId), KIVO_REQ(devType))
};

// ---- messages without a JSON record --------------------------------------

// The body of the message that stands for a WebSocket ping or pong frame.
struct ping_result_t : IInterface { };

// A received message whose command has no record: the whole text, header lines
// included. Filled by the dispatcher, never from JSON.
struct server_unknow_cmd : IInterface {
    std::string sJson;
};

// ---- push registration ---------------------------------------------------

// The device's push platform and token. Nothing sends it yet, so it keeps the
// base's command number 0. Written only.
struct platform_info_t : IInterface {
    int32_t type { 0 };
    std::string token;

    KIVO_RECORD(platform_info_t, KIVO_REQ(type), KIVO_REQ(token))
};

// The answer to a push registration. Read only.
struct register_push_result_t : IInterface {
    static constexpr int32_t kCmd = 1108;
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(register_push_result_t, KIVO_REQ(status), KIVO_REQ(info))
};

// The answer to a push unregistration. Read only.
struct unregister_push_result_t : IInterface {
    static constexpr int32_t kCmd = 1110;
    int32_t Cmd() const override { return kCmd; }

    int32_t status { 0 };
    std::string info;

    KIVO_RECORD(unregister_push_result_t, KIVO_REQ(status), KIVO_REQ(info))
};

} // namespace kivo

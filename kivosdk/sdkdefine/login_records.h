#pragma once
// Records of the signed-in account that the SDK hands to the local store and
// gets back from it: the login record, the account key, server addresses and
// the local client information. Plain values.

#include "kivo/codec.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KivoSdk {

struct st_log {
    virtual ~st_log() = default;
    st_log() = default;
    st_log(const st_log&) = default;
    st_log& operator=(const st_log&) = default;

    std::string logname;
    std::string passwd; // kept as the SDK gives it; protecting it is the SDK's job
    std::string charset { "utf-8" };
    int32_t reserved { -1 }; // the answer to a picture captcha; -1 when none was asked
    std::string appid { "corvana_conf" };

    int32_t captcha() const { return reserved; }
    void set_captcha(int32_t value) { reserved = value; }
};

struct st_loginfo : st_log {
    uint8_t flag1 { 0 };
    uint8_t flag2 { 0 };
    std::string uid;
    std::string cid;
    std::string authsid;
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
    int32_t status { 0 };
    int32_t presence { 0 };
    int32_t authtype { 0 };
};

// The key of one account in the login list and its side tables.
struct st_account {
    std::string uid;
    std::string cid;
    std::string logname;
};

// Server addresses of one login name: (address kind, address).
using ServerAddrList = std::vector<std::pair<int32_t, std::string>>;

// The client's identity, sent with the location lookup and the sign-in. The
// store keeps the five texts after logname per login name; the last three
// are the SDK's only (on the wire: tag, name, cmd, version, dev, devt, os,
// appname, app_id).
struct st_local_info {
    std::string logname; // "name" on the wire
    std::string cmd;
    std::string version;
    std::string dev;
    std::string devt;
    std::string os;
    std::string tag;
    std::string appname;
    std::string app_id;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_local_info, KIVO_OPT(tag), ::kivo::codec::optional("name", &Self::logname), KIVO_OPT(cmd),
        KIVO_OPT(version), KIVO_OPT(dev), KIVO_OPT(devt), KIVO_OPT(os), KIVO_OPT(appname), KIVO_OPT(app_id))
};

// The reply of an authentication.
struct st_auth_result {
    std::string tag;
    int32_t status { 0 };
    std::string info;
    std::string ver;
    std::string sid;
    std::string uid;
    std::string cid;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_auth_result, KIVO_OPT(tag), KIVO_OPT(status), KIVO_OPT(info), KIVO_OPT(ver), KIVO_OPT(sid),
        KIVO_OPT(uid), KIVO_OPT(cid))
};

// The reply of a session-key request.
struct ST_SESSION_KEY {
    int32_t status { 0 };
    std::string info;
    int64_t ts { 0 };
    std::string uid;
    std::string cid;
    std::string sessionKey;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_SESSION_KEY, KIVO_OPT(status), KIVO_OPT(info), KIVO_OPT(ts), KIVO_OPT(uid), KIVO_OPT(cid),
        KIVO_OPT(sessionKey))
};

// One server of the location reply, and the reply.
struct st_addr {
    int32_t type { 0 };
    std::string addr;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_addr, KIVO_OPT(type), KIVO_OPT(addr))
};

struct st_addr_list {
    std::string tag;
    int32_t status { 0 };
    std::vector<st_addr> serverAddress;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_addr_list, KIVO_OPT(tag), KIVO_OPT(status), KIVO_OPT(serverAddress))
};

// Message and reply records of the service; nothing reads or writes them yet.
struct st_message {
    std::string id, from, fromcid, type, body;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_message, KIVO_OPT(id), KIVO_OPT(from), KIVO_OPT(fromcid), KIVO_OPT(type), KIVO_OPT(body))
};

struct st_send_message {
    std::string to, tocid, toname;
    uint32_t type { 0 };
    std::string body;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_send_message, KIVO_OPT(to), KIVO_OPT(tocid), KIVO_OPT(toname), KIVO_OPT(type), KIVO_OPT(body))
};

struct st_reply_id {
    int32_t status { 0 };
    std::string info;
    int64_t ts { 0 };
    std::string id;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_reply_id, KIVO_OPT(status), KIVO_OPT(info), KIVO_OPT(ts), KIVO_OPT(id))
};

struct st_reply_id2 : st_reply_id {
    KIVO_RECORD_EXTENDS(st_reply_id2, st_reply_id)
};

} // namespace KivoSdk

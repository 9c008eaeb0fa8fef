#pragma once
// Records of the signed-in account that the SDK hands to the local store and
// gets back from it: the login record, the account key, server addresses and
// the local client information. Plain values.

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
};

} // namespace KivoSdk

#pragma once
// The collaboration service's one-shot HTTP commands: service location, login
// with picture captchas, and the user-data downloads (contacts, fixed groups).
// Each command collects its request fields, posts one JSON body through a pool
// of the caller's connection manager and hands the reply back as text; the
// caller parses the reply. A command is made on the stack for one request and
// used by one thread; the manager and its pools may be shared. Nothing here
// logs: a failure is a false result, and the connection involved is closed
// rather than reused.
//
// Setters taking a text leave the value unchanged when given null.

#include "kivo/query_params.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/sys/owner_thread.h"

#include <cstdint>
#include <string>

namespace kivo {

namespace location {

class location_command {
public:
    explicit location_command(netkit::HttpRequestManager& manager);
    virtual ~location_command() = default;
    location_command(const location_command&) = delete;
    location_command& operator=(const location_command&) = delete;

    location_command& set_tag(const char* tag);
    location_command& set_cmd(const char* cmd);
    location_command& set_ver(const char* ver);
    location_command& set_dev(const char* dev);
    location_command& set_devt(const char* devt);
    location_command& set_os(const char* os);
    location_command& set_app_id(const char* app_id);

protected:
    location_command(netkit::HttpRequestManager& manager, const char* path);
    // Writes the common members into a fresh request document.
    virtual void build();
    // The query of the request: "cmd"; login adds "captchas".
    virtual query_params query() const;
    // Posts the request document; the reply document holds the reply read as
    // JSON. True when its first "status" (at any depth) is 200, as text or
    // number. reply receives the reply document as text in every case.
    bool send(const query_params& query, std::string& reply);

    netkit::JsonDocument m_request;
    netkit::HttpRequestManager& m_manager;
    netkit::JsonDocument m_reply;
    std::string m_tag;
    std::string m_cmd;
    std::string m_ver;
    std::string m_dev;
    std::string m_devt;
    std::string m_os;
    std::string m_app_id;
    sys::OwnerThread m_owner;

private:
    const char* m_path { "/login/location" };
};

class location_lookup : public location_command {
public:
    using location_command::location_command;
    bool lookup(const char* name, std::string& reply);
};

} // namespace location

namespace ulogin {

// The location command's fields, plus the captcha numbers (-1: not set).
class ulogin_command : public location::location_command {
public:
    explicit ulogin_command(netkit::HttpRequestManager& manager);

    ulogin_command& set_captcha(int32_t captcha);
    ulogin_command& set_captchas(int32_t captchas);

protected:
    void build() override;
    query_params query() const override;

    int32_t m_captcha { -1 };
    int32_t m_captchas { -1 };
};

class ulogin_auth : public ulogin_command {
public:
    using ulogin_command::ulogin_command;
    bool auth(const char* name, const char* passwd, std::string& reply);
    // Posts only "cmd" (the command already set) and "name".
    bool send_name(const char* name, std::string& reply);
};

} // namespace ulogin

namespace userdata {

class userdata_command {
public:
    explicit userdata_command(netkit::HttpRequestManager& manager);
    virtual ~userdata_command() = default;
    userdata_command(const userdata_command&) = delete;
    userdata_command& operator=(const userdata_command&) = delete;

    userdata_command& set_sid(const char* sid);
    userdata_command& set_cmd(const char* cmd);
    userdata_command& set_obj(const char* obj);
    userdata_command& set_updatetime(int64_t updatetime);

protected:
    virtual void build();
    // Posts the request document. True, with the reply body as it came, when
    // a reply was read whatever it says; reply is left alone on failure.
    bool send(std::string& reply);

    netkit::JsonDocument m_request;
    netkit::HttpRequestManager& m_manager;
    std::string m_reply;
    std::string m_tag;
    std::string m_sid;
    std::string m_cmd;
    std::string m_obj;
    std::string m_ver;
    std::string m_dev;
    std::string m_devt;
    std::string m_os;
    int64_t m_updatetime { 0 };
    bool m_cache { true };
    sys::OwnerThread m_owner;
};

class userdata_update : public userdata_command {
public:
    using userdata_command::userdata_command;
    bool update_orgcontacts(const char* cid, const char* version, int32_t offset, int32_t count, bool header,
        std::string& reply);
};

class userdata_download : public userdata_command {
public:
    using userdata_command::userdata_command;
    // version goes out only when it is not empty.
    bool download_orgcontacts(const char* cid, const char* version, int32_t rangefrom, int32_t rangeto, bool header,
        std::string& reply);
    bool download_orgcontacts_all(const char* cid, bool header, std::string& reply);
};

// Every id may be null, and then goes out as no member at all.
class userdata_get : public userdata_command {
public:
    using userdata_command::userdata_command;
    bool get_fixedgroups(const char* cid, const char* gid, std::string& reply);
    bool get_fixedgroups_user(const char* cid, const char* gid, const char* uid, const char* ucid, std::string& reply);
    bool get_user(const char* cid, const char* uid, std::string& reply);
    bool get_user_fixedgroups(const char* cid, const char* uid, const char* gid, const char* gcid, std::string& reply);
};

} // namespace userdata

} // namespace kivo

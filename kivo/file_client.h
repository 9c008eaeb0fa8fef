#pragma once
// The file server client: one HTTP connection to the file server that carries
// the user's session id ("sid", always the last query parameter) on every
// request, over TLS (chain and host name checked) unless the address begins
// with "http://" ("https://" or no scheme both mean TLS), and the upload and
// download of one file over it. Made for one transfer and dropped afterwards;
// one thread. The request object is made on first use; a client made with an
// empty address or session id never makes one, so every operation fails and
// nothing reaches the network.
//
// write_head, write and write_end keep the shape of a streamed request, but the
// request goes out whole at write_end (or request) and the reply is read whole
// then; read hands that body out once and then gives 0.

#include "kivo/codec.h"
#include "kivo/file_client_records.h"
#include "kivo/query_params.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"
#include "platform/sys/owner_thread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Fills record from json with its reader; logs "deserialize error=%s, json=%s"
// and gives false when a required field fails.
template <codec::record R>
bool deserialize(const netkit::JsonNode& json, R& record)
{
    read_result result = from_json(json, record);
    if (!result.first)
        NETKIT_LOG_ERROR("kivo::deserialize", "deserialize error=%s, json=%s", result.second.c_str(),
            json.ToString().c_str());
    return result.first;
}

// What the caller fills before write_head or request.
struct file_request_header {
    std::string method { "GET" };
    query_params params;
    std::vector<netkit::HttpHeader> fields; // after the standard ones
    std::optional<uint64_t> content_length;
};

class file_client {
public:
    file_client(std::string addr, std::string sid, int connect_timeout, int rw_timeout);
    ~file_client();
    file_client(const file_client&) = delete;
    file_client& operator=(const file_client&) = delete;

    void open();
    // Null when the client cannot work (empty address or session id).
    file_request_header* request_header();
    bool write_head();
    bool write(const char* bytes, size_t length);
    bool write_end();
    bool request(const char* body, size_t length);
    bool get_result(netkit::JsonDocument& out);
    // Appends the next piece of the body: its length, 0 at the end, -1 on error.
    int64_t read(std::string& out);
    int32_t get_status() const { return m_status; }
    // What the last failed operation failed with, for the callers' logs.
    const std::string& error_text() const { return m_error; }

private:
    struct transfer;
    bool send(std::string body);

    std::string m_addr; // "host:port", the scheme taken off
    bool m_tls { true };
    std::string m_sid;
    int m_connect_timeout { 30 };
    int m_rw_timeout { 30 };
    std::unique_ptr<transfer> m_req;
    int32_t m_status { 200 };
    std::string m_error;
    sys::OwnerThread m_owner;
};

class file_base {
public:
    explicit file_base(file_client& client)
        : m_client(client)
    {
    }
    virtual ~file_base() = default;
    int32_t status() const { return m_status; }

protected:
    file_client& m_client;
    int32_t m_status { 200 };
};

class upload : public file_base {
public:
    using file_base::file_base;
    bool set_thumbnail(bool thumbnail)
    {
        m_thumbnail = thumbnail;
        return true;
    }
    bool open(const std::string& filename, size_t length, const std::string& ctype, int64_t ttl);
    bool do_upload(const std::string& filename, const std::string& ctype, int64_t ttl, const char* bytes,
        size_t length, fclient::file_info_t& info);

private:
    bool m_thumbnail { false };
};

class download : public file_base {
public:
    using file_base::file_base;
    bool set_thumbnail(bool thumbnail)
    {
        m_thumbnail = thumbnail;
        return true;
    }
    bool open(const std::string& key);
    bool do_download(const std::string& key, std::string& out);

private:
    bool m_thumbnail { false };
};

} // namespace kivo

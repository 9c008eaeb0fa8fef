#pragma once
// Two one-shot HTTP clients of the collaboration service: http_request posts
// one body to one path (the QR login, live notices, account operations and the
// exported HttpRequest), avatar_client reads, checks and uploads avatars. Every
// call makes its own connection manager for the one server with 30-second
// time-outs and drops it at the end, so nothing is shared between calls and
// different objects may be used on different threads at once. TLS (always for
// avatars) verifies the chain against the trusted roots and the host name.
// Failures give -1 with an information line; HTTP error statuses are results.

#include <string>
#include <utility>
#include <vector>

// Global, as the SDK names it.
class http_request {
public:
    void set_server(std::string server) { m_server = std::move(server); }
    void set_url(std::string url) { m_url = std::move(url); }
    // "accept" and "Content-Type" become header fields, every other pair a
    // query parameter; empty names or values are skipped.
    void add_header(std::string name, std::string value) { m_headers.emplace_back(std::move(name), std::move(value)); }

    // The reply's status with its body in reply (whether or not the body could
    // be read whole), or -1 when no reply header came.
    int request_post(const std::string& body, std::string& reply, bool tls);

private:
    std::string m_url;
    std::string m_server;
    std::vector<std::pair<std::string, std::string>> m_headers;
};

namespace kivo::avatar {

class avatar_client {
public:
    // Each is stored only when not empty.
    void set(const std::string& server, const std::string& sid);

    int get(const std::string& uid, const std::string& cid, std::string& body, std::string& last_modified);
    // Writes the body to path (replacing the file) only on 200 with a body.
    int get_file(const std::string& uid, const std::string& cid, const std::string& path, std::string& last_modified);
    int head(const std::string& uid, const std::string& cid, std::string& last_modified);
    int post(const std::string& body);
    int post_file(const std::string& path);

private:
    std::string m_server;
    std::string m_sid;
};

} // namespace kivo::avatar

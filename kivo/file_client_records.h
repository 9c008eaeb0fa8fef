#pragma once
// The JSON that the file client exchanges with the file server: the reply to
// an upload with the stored file, and the request that opens a download.
// Every field is required. Plain values.

#include "kivo/codec.h"

#include <cstdint>
#include <string>

namespace kivo::fclient {

// A file kept by the file server. Read only.
struct file_info_t {
    std::string name;
    std::string owner;
    std::string url;
    std::string key;
    std::string ctype;
    std::string stype;
    int32_t size { 0 };
    int32_t ctime { 0 };
    int32_t ttl { 0 };

    KIVO_RECORD_NAMED("fclient::file_info_t", file_info_t, KIVO_REQ(name), KIVO_REQ(owner), KIVO_REQ(url),
                      KIVO_REQ(key), KIVO_REQ(ctype), KIVO_REQ(stype), KIVO_REQ(size), KIVO_REQ(ctime), KIVO_REQ(ttl))
};

// The server's reply to an upload. Read only.
struct upload_response_t {
    int32_t status { 0 };
    std::string msg;
    file_info_t data;

    KIVO_RECORD_NAMED("fclient::upload_response_t", upload_response_t, KIVO_REQ(status), KIVO_REQ(msg),
                      KIVO_REQ(data))
};

// What a download asks for. Written only.
struct download_request_data_t {
    std::string key;

    KIVO_RECORD_NAMED("fclient::download_request_data_t", download_request_data_t, KIVO_REQ(key))
};

// Opens a download ("action" is "download"). Written only.
struct download_request_t {
    std::string action;
    download_request_data_t data;

    KIVO_RECORD_NAMED("fclient::download_request_t", download_request_t, KIVO_REQ(action), KIVO_REQ(data))
};

} // namespace kivo::fclient

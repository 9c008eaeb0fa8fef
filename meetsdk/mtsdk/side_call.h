#pragma once
// One request of a side service client (inter-cut, document, personal rooms):
// the procedure they share. It sends on a connection of its own, writes the
// "url =" line, reads a 200 reply with the client's reader or records the
// refusal or the missing reply in the client's last result, and closes with the
// "EC:" line. It blocks its caller; it takes no lock.

#include "meetsdk/mtsdk/last_result.h"
#include "meetsdk/mtsdk/networker.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mtsdk {

struct SideCall {
    LogSite site; // the client's file, line and operation
    const char* method { "POST" }; // "POST" or "GET"
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // in order, sent even when empty
    bool logUrl { true };
    // Called with the status once the request has returned, before the reply is handled.
    std::function<void(int status)> answered;
    // Reads a 200 reply (its root, and the length of its text) into the caller's record.
    std::function<ReadResult(const netkit::JsonNode& root, size_t replyBytes)> read;
    // After a read that succeeded, before the last result is set.
    std::function<void()> afterRead;
};

int RunSideCall(ServiceConnection& connection, LastResult& last, const SideCall& call);

} // namespace mtsdk

#pragma once
// The one form of the SDK's own HTTP commands (QR login, live broadcast,
// account): a body posted to one path of one server, a fresh connection for
// the call, and the calling thread's error record set from a reply other than
// 200. Any thread; nothing shared between calls.

#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "platform/netkit/http_client.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KivoSdk {

struct SdkCommand {
    std::string server; // "host:port"
    const char* path { "/" }; // with its query
    bool tls { true };
    std::vector<std::pair<std::string, std::string>> headers;
};

// True on 200 with the reply body. An empty body sets 1003 and sends
// nothing; any other status (or -1 when no reply came) becomes the error
// code with the reply body as its text.
bool RunSdkCommand(IKivoSdk* root, const SdkCommand& command, const std::string& body, std::string& reply);

// The command procedure on the server of a kind: an empty body gives 1003,
// an unknown server false with the error the lookup left, both without traffic.
bool PostToServer(IKivoSdk* root, int32_t kind, const char* path, const std::string& body, std::string& reply);

// A TLS connection manager for the calls of one operation to one server:
// read and write time-out 30 s.
std::unique_ptr<netkit::HttpRequestManager> OneCallManager(const std::string& server, size_t connections,
    int connectSeconds);

} // namespace KivoSdk

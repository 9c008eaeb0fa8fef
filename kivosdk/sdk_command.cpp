/*
 * Posts one command and reports the outcome as a bool plus an error record; PostToServer looks up
 * the address by server kind and then goes through RunSdkCommand.
 */
#include "kivosdk/sdk_command_internal.h"

#include "kivo/http_post_client.h"

namespace KivoSdk {

bool RunSdkCommand(IKivoSdk* root, const SdkCommand& command, const std::string& body, std::string& reply)
{
    if (body.empty()) {
        root->GetSdkError()->SetError(1003, "");
        return false;
    }
    http_request request;
    request.set_server(command.server);
    request.set_url(command.path);
    for (const auto& [name, value] : command.headers)
        request.add_header(name, value);
    int status = request.request_post(body, reply, command.tls);
    if (status == 200)
        return true;
    root->GetSdkError()->SetError(status, reply);
    return false;
}

bool PostToServer(IKivoSdk* root, int32_t kind, const char* path, const std::string& body, std::string& reply)
{
    // Tested here as well as in RunSdkCommand, so an empty body is reported as 1003 before the
    // server lookup can fail with its own error.
    if (body.empty()) {
        root->GetSdkError()->SetError(1003, "");
        return false;
    }
    SdkCommand command;
    command.server = root->GetSdkServer()->GetServer(kind);
    if (command.server.empty())
        return false;
    // tls and headers keep their defaults, so these commands go over TLS with no added headers.
    command.path = path;
    return RunSdkCommand(root, command, body, reply);
}

} // namespace KivoSdk

#pragma once
// The body of a chat message: one text part goes as its plain text, anything
// else as the JSON object {"msg_body": [one node per part]}. Group-action
// parts are never written; "local" paths only into the local store.

#include "kivosdk/sdkdefine/message_records.h"

#include <string>

namespace netkit {
class JsonNode;
}

namespace KivoSdk {

// includeLocal: 0 for the service, 1 for the local store. isJson is set to 1
// when the text is the JSON form.
std::string BuildMsgBody(const SubMsgList& parts, int32_t includeLocal, int32_t& isJson);
// isJson 0: one text part of the whole body; otherwise the nodes of the JSON
// text, none when it does not parse.
SubMsgList ParseMsgBody(const std::string& body, int32_t isJson);
// Without "msg_body", one text part holding the root's JSON text.
SubMsgList ReadMsgBodyNodes(const netkit::JsonNode& root);
// Parts and bodies from the service keep no local path: the client would
// later open such a path as a file of its own.
void DropLocalPaths(SubMsgList& parts);
// A JSON body less the "local" members of its nodes; any other text as it is.
std::string WithoutLocalPaths(const std::string& body);
// The display texts of the parts, one after the other.
std::string JoinPartTexts(const SubMsgList& parts);

} // namespace KivoSdk

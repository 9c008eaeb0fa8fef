/*
 * Converts between a list of message parts and the body text that carries it. A body has two
 * forms, told apart by isJson: the bare text of a single text part, or a JSON object whose
 * "msg_body" array holds one node per part. BuildMsgBody writes nodes through WriteNode, and
 * ParseMsgBody reads them back through ReadMsgBodyNodes, so the key names in both must stay equal.
 * Local file paths can be left out while building, cleared from the parts, or cut from a finished
 * body.
 */
#include "kivosdk/sdkglobal/message_body.h"

#include "platform/netkit/json.h"

namespace KivoSdk {

namespace {

// Appends one part to array as an object made by doc, the document the array also belongs to.
// GetType alone decides the cast, so a part's type value must match its real class.
void WriteNode(netkit::JsonDocument& doc, netkit::JsonNode& array, const ISubMsg& part, bool includeLocal)
{
    // The node joins the array only after the switch, so a kind that is not written leaves no
    // empty object behind.
    netkit::JsonNode* node = doc.CreateObject();
    switch (part.GetType()) {
    case NODE_TEXT: {
        const auto& text = static_cast<const SubMsgText&>(part);
        node->AddInt("node_type", NODE_TEXT).AddText("text", text.text);
        break;
    }
    case NODE_IMAGE: {
        const auto& image = static_cast<const SubMsgImage&>(part);
        node->AddInt("node_type", NODE_IMAGE).AddText("url", image.url).AddText("key", image.key).AddInt("size", image.size);
        // Without this key the reader gets an empty path, because TextOf turns a missing member
        // into an empty string.
        if (includeLocal)
            node->AddText("local", image.local);
        break;
    }
    case NODE_VOICE: {
        const auto& voice = static_cast<const SubMsgVoice&>(part);
        node->AddInt("node_type", NODE_VOICE).AddText("url", voice.url).AddText("key", voice.key);
        if (includeLocal)
            node->AddText("local", voice.local);
        node->AddInt("misc", voice.misc);
        break;
    }
    case NODE_FACE: {
        const auto& face = static_cast<const SubMsgFace&>(part);
        node->AddInt("node_type", NODE_FACE).AddText("facecode", face.facecode);
        break;
    }
    case NODE_VIDEO_MEET: {
        const auto& meet = static_cast<const SubMsgVideoMeet&>(part);
        node->AddInt("node_type", NODE_VIDEO_MEET).AddInt("type", meet.type).AddText("roomid", meet.roomid);
        node->AddText("roomname", meet.roomname).AddText("title", meet.title).AddText("body", meet.body);
        node->AddInt("start", meet.start);
        break;
    }
    case NODE_ACTION: {
        const auto& action = static_cast<const SubMsgAction&>(part);
        node->AddInt("node_type", NODE_ACTION).AddText("event", action.event).AddText("body", action.body);
        node->AddInt("action", action.action);
        break;
    }
    case NODE_MEET_NOTIFY: {
        const auto& notify = static_cast<const SubMsgMeetNotify&>(part);
        node->AddInt("node_type", NODE_MEET_NOTIFY).AddInt("act", notify.act).AddText("title", notify.title);
        node->AddText("text", notify.text).AddText("roomid", notify.roomid).AddText("roomname", notify.roomname);
        // The creator is a nested object, and ReadMsgBodyNodes looks for its three fields under
        // the same "creator" key.
        netkit::JsonNode* creator = doc.CreateObject();
        creator->AddText("uid", notify.creator.uid).AddText("cid", notify.creator.cid).AddText("name", notify.creator.name);
        node->AddChild("creator", creator);
        break;
    }
    default:
        return; // group actions and unknown kinds are not sent
    }
    array.PushChild(node);
}

// A missing member and a JSON null both read as empty text, so optional fields need no check by
// the caller.
std::string TextOf(const netkit::JsonNode& node, const char* key)
{
    const netkit::JsonNode* member = node.Find(key);
    return member && !member->IsNull() ? member->Text() : std::string();
}

// A missing member reads as 0, the same as a stored 0.
int64_t NumberOf(const netkit::JsonNode& node, const char* key)
{
    const netkit::JsonNode* member = node.Find(key);
    return member ? member->IntValue() : 0;
}

// For fields kept in 32 bits; a larger number is cut to its low 32 bits, not clamped.
int32_t Int32Of(const netkit::JsonNode& node, const char* key)
{
    return static_cast<int32_t>(NumberOf(node, key));
}

} // namespace

// isJson is an output that must be kept with the body, since ParseMsgBody cannot tell the two
// forms apart without it. An empty list takes the JSON form with an empty array, and so do two
// text parts.
std::string BuildMsgBody(const SubMsgList& parts, int32_t includeLocal, int32_t& isJson)
{
    // Only a lone text part goes out bare; its text is returned unescaped, even when it looks like
    // JSON itself.
    if (parts.size() == 1 && parts[0]->GetType() == NODE_TEXT) {
        isJson = 0;
        return static_cast<const SubMsgText*>(parts[0])->text;
    }
    isJson = 1;
    netkit::JsonDocument doc;
    netkit::JsonNode* root = doc.CreateObject();
    netkit::JsonNode* array = doc.CreateArray();
    for (const auto& part : parts)
        WriteNode(doc, *array, *part, includeLocal != 0);
    root->AddChild("msg_body", array);
    doc.SetRoot(root);
    return doc.ToString();
}

// With isJson 0 the body becomes one text part without being parsed. A JSON body that does not
// parse gives an empty list, which callers can tell from a body without "msg_body", as that one
// yields a text part.
SubMsgList ParseMsgBody(const std::string& body, int32_t isJson)
{
    SubMsgList parts;
    if (isJson == 0) {
        parts.AddText(body);
        return parts;
    }
    netkit::JsonDocument doc;
    if (!doc.Parse(body) || !doc.Root())
        return parts;
    return ReadMsgBodyNodes(*doc.Root());
}

// Takes a root that is already parsed, so a caller holding a JSON tree need not turn it into text
// first. Parts come out in the order of the array.
SubMsgList ReadMsgBodyNodes(const netkit::JsonNode& root)
{
    SubMsgList parts;
    const netkit::JsonNode* body = root.Find("msg_body");
    // JSON of another shape is kept as text: {"a":1} becomes one text part holding that object
    // written out.
    if (!body) {
        parts.AddText(root.ToString());
        return parts;
    }
    for (const auto& member : body->Members()) {
        const netkit::JsonNode& node = *member.value;
        switch (NumberOf(node, "node_type")) {
        case NODE_TEXT:
            parts.AddText(TextOf(node, "text"));
            break;
        case NODE_IMAGE: {
            SubMsgImage image;
            image.key = TextOf(node, "key");
            image.url = TextOf(node, "url");
            image.local = TextOf(node, "local");
            image.size = Int32Of(node, "size");
            parts.AddImage(image);
            break;
        }
        case NODE_VOICE: {
            SubMsgVoice voice;
            voice.key = TextOf(node, "key");
            voice.url = TextOf(node, "url");
            voice.misc = Int32Of(node, "misc");
            voice.local = TextOf(node, "local");
            parts.AddVoice(voice);
            break;
        }
        case NODE_FACE:
            parts.AddFace(TextOf(node, "facecode"));
            break;
        // Both kinds are read into a SubMsgVideoMeet with the same fields, and the node's "type"
        // goes to its constructor. WriteNode has no case for NODE_GROUP_ACTION, so that kind is
        // only read.
        case NODE_GROUP_ACTION:
        case NODE_VIDEO_MEET: {
            SubMsgVideoMeet meet(Int32Of(node, "type"));
            meet.roomid = TextOf(node, "roomid");
            meet.roomname = TextOf(node, "roomname");
            meet.title = TextOf(node, "title");
            meet.body = TextOf(node, "body");
            // Read through NumberOf to keep all 64 bits, unlike the fields that go through
            // Int32Of.
            meet.start = NumberOf(node, "start");
            parts.AddVideoMeet(meet);
            break;
        }
        case NODE_ACTION: {
            SubMsgAction action;
            action.action = Int32Of(node, "action");
            action.event = TextOf(node, "event");
            action.body = TextOf(node, "body");
            parts.AddAction(action);
            break;
        }
        case NODE_MEET_NOTIFY: {
            SubMsgMeetNotify notify;
            notify.act = Int32Of(node, "act");
            notify.title = TextOf(node, "title");
            notify.text = TextOf(node, "text");
            notify.roomid = TextOf(node, "roomid");
            notify.roomname = TextOf(node, "roomname");
            const netkit::JsonNode* creator = node.Find("creator");
            // A creator that is missing or not an object leaves the three fields as
            // SubMsgMeetNotify sets them up.
            if (creator && creator->IsObject()) {
                notify.creator.uid = TextOf(*creator, "uid");
                notify.creator.cid = TextOf(*creator, "cid");
                notify.creator.name = TextOf(*creator, "name");
            }
            parts.AddMeetNotify(notify);
            break;
        }
        default:
            break; // unknown node kinds are skipped
        }
    }
    return parts;
}

// Changes the parts in place: the const in the loop covers the list's element, not the part it
// points to. Images and voices are the two kinds for which WriteNode writes a "local" key.
void DropLocalPaths(SubMsgList& parts)
{
    for (const auto& part : parts) {
        if (part->GetType() == NODE_IMAGE)
            static_cast<SubMsgImage&>(*part).local.clear();
        else if (part->GetType() == NODE_VOICE)
            static_cast<SubMsgVoice&>(*part).local.clear();
    }
}

// Works on the text instead of going through ParseMsgBody and BuildMsgBody, which would lose
// unknown node kinds and extra fields. {"msg_body":[{"key":"k","local":"/a"}],"x":1} becomes
// {"msg_body":[{"key":"k"}],"x":1}. A body that is not an object with a "msg_body" array comes
// back unchanged.
std::string WithoutLocalPaths(const std::string& body)
{
    // A plain text rarely starts with "{", so this spares most of them the parse. An empty or
    // blank body ends here too.
    size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || body[first] != '{')
        return body;
    netkit::JsonDocument doc;
    if (!doc.Parse(body) || !doc.Root()->IsObject())
        return body;
    const netkit::JsonNode* nodes = doc.Root()->Find("msg_body");
    if (!nodes || !nodes->IsArray())
        return body;
    std::string out = "{";
    bool firstMember = true;
    for (const auto& member : doc.Root()->Members()) {
        if (!firstMember)
            out += ',';
        firstMember = false;
        netkit::AppendJsonString(out, member.key);
        out += ':';
        // Compared by address with the array found above; the other members of the root are copied
        // whole.
        if (member.value != nodes) {
            member.value->AppendTo(out);
            continue;
        }
        out += '[';
        for (size_t i = 0; i < nodes->Size(); ++i) {
            if (i)
                out += ',';
            const netkit::JsonNode* node = nodes->At(i);
            // An element that is not an object has no fields to leave out.
            if (!node->IsObject()) {
                node->AppendTo(out);
                continue;
            }
            out += '{';
            bool firstField = true;
            for (const auto& field : node->Members()) {
                // The key counts in any letter case, so "Local" is dropped as well.
                if (netkit::EqualsIgnoreCase(field.key, "local"))
                    continue;
                if (!firstField)
                    out += ',';
                // Cleared only once a field is kept, so a dropped first field leaves no leading
                // comma: {"local":"/a","key":"k"} gives {"key":"k"}, and a node with nothing but
                // "local" gives {}.
                firstField = false;
                netkit::AppendJsonString(out, field.key);
                out += ':';
                field.value->AppendTo(out);
            }
            out += '}';
        }
        out += ']';
    }
    out += '}';
    return out;
}

// The texts follow each other without a separator; an empty list gives an empty string.
std::string JoinPartTexts(const SubMsgList& parts)
{
    std::string joined;
    for (const auto& part : parts)
        joined += part->GetText();
    return joined;
}

} // namespace KivoSdk

/*
 * Turns the text of one received frame into a typed record owned by the message. parse reads the
 * header first, then picks a handler by command number: chat-room ranges go straight to the raw
 * reader, other commands through kTable, and what is left is kept whole in a server_unknow_cmd.
 * The handlers store the record in the message themselves and report only success or failure. A
 * new command needs a table entry ahead of the catch-all and a new count in the assertion below
 * the table.
 */
#include "kivo/message.h"

#include "kivo/chat_records.h"
#include "kivo/chat_room_records.h"
#include "kivo/group_notice_records.h"
#include "kivo/group_records.h"
#include "kivo/identity_records.h"
#include "kivo/power_records.h"

#include <iterator>

namespace kivo {

namespace {

using handler = bool (*)(message& msg, const std::string& text);

// Gives the reader the plain signature that the table stores. The record already sits in msg when
// unserialize returns, so its pointer is only tested for null.
template <class R>
bool json_entry(message& msg, const std::string& text)
{
    return unserialize<R>(msg, text) != nullptr;
}

// R needs a json_body string. A text ending in an empty line and "{}" gives json_body "{}"
// unparsed, so malformed JSON does not fail here.
template <class R>
bool raw_entry(message& msg, const std::string& text)
{
    return unserialize2json<R>(msg, text) != nullptr;
}

// Logs the whole text before reading it, so the frame is on record even when the read fails.
bool recv_cr_bind_app_id_notify(message& msg, const std::string& text)
{
    NETKIT_LOG_INFO("kivo::message::recv_cr_bind_app_id_notify", "%s", text.c_str());
    return json_entry<cr_bind_app_id_notify_t>(msg, text);
}

bool recv_cr_unbind_app_id_notify(message& msg, const std::string& text)
{
    NETKIT_LOG_INFO("kivo::message::recv_cr_unbind_app_id_notify", "%s", text.c_str());
    return json_entry<cr_unbind_app_id_notify_t>(msg, text);
}

struct entry {
    int32_t cmd;
    handler run;
};

// Doubles as the end mark of the search, so no ordinary entry may use 0.
constexpr int32_t kCatchAll = 0;

// Walked from the start for the first entry of the command or the catch-all,
// so the order is the one the entries were given in.
constexpr entry kTable[] = {
    { 1100, json_entry<client_login_reply_t> },
    { 1101, json_entry<client_message_t> },
    { 1103, json_entry<server_message_t> },
    { 1303, json_entry<group_recv_msg_t> },
    { 9004, json_entry<bekicked_t> },
    { 100, json_entry<devnotify_t> },
    { 1402, json_entry<send_message_reply> },
    { 1404, json_entry<send_message_reply> },
    { 1406, json_entry<send_message_reply> },
    { 1408, json_entry<send_message_reply> },
    { 1410, json_entry<send_message_reply> },
    { 1412, json_entry<send_message_reply> },
    { 1414, json_entry<send_message_reply> },
    { 1416, json_entry<send_message_reply> },
    { 1418, json_entry<send_message_reply> },
    { 1420, json_entry<send_message_reply> },
    { 1422, json_entry<send_message_reply> },
    { 1424, json_entry<send_message_reply> },
    { 1426, json_entry<send_message_reply> },
    { 1428, json_entry<send_message_reply> },
    { 1430, json_entry<send_message_reply> },
    { 1432, json_entry<send_message_reply> },
    { 2402, json_entry<send_message_reply> },
    { 1434, json_entry<send_message_reply> },
    { 1502, json_entry<send_message_reply> },
    { 1302, json_entry<send_message_reply> },
    { 1102, json_entry<send_message_reply> },
    { 4101, json_entry<group_create_notify_t> },
    { 4103, json_entry<group_invited_notify_t> },
    { 4105, json_entry<group_invited_deal_notify_t> },
    { 4107, json_entry<group_apply_notify_t> },
    { 4109, json_entry<group_apply_deal_notify_t> },
    { 4111, json_entry<group_kickout_notify_t> },
    { 4113, json_entry<group_quit_notify_t> },
    { 4115, json_entry<group_attribute_notify_t> },
    { 4117, json_entry<group_admin_notify_t> },
    { 4119, json_entry<group_recover_admin_notify_t> },
    { 4121, json_entry<group_set_owner_notify_t> },
    { 4123, json_entry<group_vcard_notify_t> },
    { 4125, json_entry<group_recv_notify_t> },
    { 4127, json_entry<group_disbanded_notify_t> },
    { 4129, json_entry<power_group_set_down_t> },
    { 4131, json_entry<power_user_set_down_t> },
    { 4201, json_entry<request_history_down_t> },
    { 4133, json_entry<power_apply_down_t> },
    { 5101, json_entry<message_status_down_t> },
    { 4137, json_entry<group_getowner_result> },
    { 1108, json_entry<register_push_result_t> },
    { 1110, json_entry<unregister_push_result_t> },
    { 1000, json_entry<logout_result_t> },
    { 65337, raw_entry<cr_chat_room_msg_notify_t> },
    { 103, recv_cr_bind_app_id_notify },
    { 105, recv_cr_unbind_app_id_notify },
    { 3107, raw_entry<fixed_group_all_message_notify_t> },
    { 3125, raw_entry<fixed_group_all_message_notify_t> },
    { 3127, raw_entry<fixed_group_all_message_notify_t> },
    { kCatchAll, nullptr }, // the whole text, filled in parse
};

// The search in parse has no bounds check and relies on the catch-all being last. The count makes
// an added or lost entry stop the build until it is confirmed here.
static_assert(std::size(kTable) == 57 && kTable[std::size(kTable) - 1].cmd == kCatchAll);

// Chat-room commands by their hundreds; none of them reaches the table.
bool IsChatRoomCmd(int32_t cmd)
{
    // Integer division drops the last two digits: 1600 to 1699 all give 16. 65337 gives 653, so it
    // does go through the table, where it gets the same record type.
    int32_t hundreds = cmd / 100;
    return hundreds == 16 || hundreds == 17 || hundreds == 61 || hundreds == 71;
}

} // namespace

void message::reset()
{
    m_body.reset();
    message_header::reset();
}

bool message::parse(std::string& text)
{
    // Clears the earlier body first, so a failed parse cannot leave the previous frame's record
    // behind.
    reset();
    if (!message_header::parse(text)) {
        NETKIT_LOG_ERROR("kivo::message::parse", "invalid data");
        return false;
    }
    int32_t cmd = get_cmd();
    // Returns before m_type is assigned, so chat-room messages have to be told apart by their
    // command, not their type.
    if (IsChatRoomCmd(cmd))
        return raw_entry<cr_chat_room_msg_notify_t>(*this, text);

    const entry* found = kTable;
    // The first match wins. An unlisted command such as 1 stops at the catch-all, and m_type then
    // becomes 0 rather than 1.
    while (found->cmd != cmd && found->cmd != kCatchAll)
        ++found;
    // Set before the handler runs, so the type names the entry even when its body could not be
    // read.
    m_type = found->cmd;
    if (found->run)
        return found->run(*this, text);
    // Only the catch-all has a null handler. It cannot fail, whatever the text holds.
    auto unknown = std::make_unique<server_unknow_cmd>();
    unknown->sJson = text;
    m_body = std::move(unknown);
    return true;
}

} // namespace kivo

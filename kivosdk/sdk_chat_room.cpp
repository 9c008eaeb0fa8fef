/*
 * Turns each chat-room call into one protocol record and hands it to SendRequest with the caller's
 * id and extra headers. Each call first has IsSdkGuid check the id; when that fails, the answer is
 * false and nothing is sent.
 */
#include "kivosdk/sdk_chat_room.h"

#include "kivo/chat_room_records.h"
#include "kivosdk/sdkdefine/protocol_holder.h"

namespace KivoSdk {

namespace {

ExtraHeaders RoomHeaders(const StChatRoomReq& r)
{
    return { { "app_id", r.app_id }, { "room_id", r.room_id }, { "tag", r.tag } };
}

} // namespace

bool CxSdkChatRoom::JoinRoom(const StChatRoomReq& r)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(r.id))
        return false;
    kivo::cr_join_t record;
    record.app_id = r.app_id, record.room_id = r.room_id, record.msg = r.data;
    // A join carries the room id inside the record, so its headers hold only app_id and tag.
    // Leaving and public messages have no room id in the record and pass it through RoomHeaders
    // instead.
    return SendRequest(m_root, &record, r.id.c_str(), { { "app_id", r.app_id }, { "tag", r.tag } });
}

bool CxSdkChatRoom::LeaveRoom(const StChatRoomReq& r)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(r.id))
        return false;
    kivo::cr_leave_t record;
    record.app_id = r.app_id;
    return SendRequest(m_root, &record, r.id.c_str(), RoomHeaders(r));
}

bool CxSdkChatRoom::SendPublicMessage(const StChatRoomReq& r)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(r.id))
        return false;
    kivo::cr_public_chat_message_t record;
    record.app_id = r.app_id, record.json_body = r.data;
    return SendRequest(m_root, &record, r.id.c_str(), RoomHeaders(r));
}

bool CxSdkChatRoom::BindAppId(const StChatRoomReq& r)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(r.id))
        return false;
    kivo::cr_bind_app_id record;
    // The application id is taken from data here and in UnbindAppId; the request's app_id field is
    // not read.
    record.app_id = r.data;
    return SendRequest(m_root, &record, r.id.c_str(), {});
}

bool CxSdkChatRoom::UnbindAppId(const StChatRoomReq& r)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(r.id))
        return false;
    kivo::cr_unbind_app_id record;
    record.app_id = r.data;
    return SendRequest(m_root, &record, r.id.c_str(), {});
}

bool CxSdkChatRoom::SendRoomMessage(const StChatRoomMsg& m)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(m.id))
        return false;
    kivo::cr_chat_room_message_t record;
    record.json_body = m.json_body;
    record.cmd = m.cmd;
    // The headers are the caller's own, copied as given; app_id, room_id or tag must already be
    // among them if wanted.
    return SendRequest(m_root, &record, m.id.c_str(), ExtraHeaders(m.headers.begin(), m.headers.end()));
}

} // namespace KivoSdk

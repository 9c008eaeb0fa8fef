#pragma once
// The two tokens of the meeting service: the access token asked for the
// signed-in user, and the room-entry reply with the session token that every
// later call about the room sends.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// Body of the access-token request; the client leaves `tag` empty and still sends it.
struct access_token_ask_t {
    std::string tag;
    std::string sid;
    std::string cid;
    std::string uid;

    bool operator==(const access_token_ask_t&) const = default;
    MTSDK_RECORD(access_token_ask_t, MTSDK_OPT(tag), MTSDK_REQ(sid), MTSDK_REQ(cid), MTSDK_REQ(uid))
};

// Reply of the access-token request; a new one holds status 200 until a reply is read.
struct access_token_reply_t {
    std::string tag;
    int32_t status { 200 };
    std::string token;
    std::string info;

    bool operator==(const access_token_reply_t&) const = default;
    MTSDK_RECORD(access_token_reply_t, MTSDK_OPT(tag), MTSDK_REQ(status), MTSDK_REQ(token), MTSDK_REQ(info))
};

struct access_token_info_t {
    std::string sid;
    std::string cid;
    std::string uid;
    std::string signature;
    int32_t expiredTime { 0 };

    bool operator==(const access_token_info_t&) const = default;
    MTSDK_RECORD(access_token_info_t, MTSDK_REQ(sid), MTSDK_REQ(cid), MTSDK_REQ(uid), MTSDK_REQ(signature),
                 MTSDK_REQ(expiredTime))
};

struct session_token_info_t {
    std::string cid;
    std::string uid;
    std::string role; // a text here, a number in QueryParticipantRoleRes
    std::string roomid;
    int32_t permission { 0 };

    bool operator==(const session_token_info_t&) const = default;
    MTSDK_RECORD(session_token_info_t, MTSDK_REQ(cid), MTSDK_REQ(uid), MTSDK_REQ(role), MTSDK_REQ(roomid),
                 MTSDK_REQ(permission))
};

// The person entering a room: the body of the room-entry request.
struct LoginInfo {
    bool force { false };
    std::string sid;
    std::string passCode;
    std::string userName;
    std::string label;

    bool operator==(const LoginInfo&) const = default;
    MTSDK_RECORD(LoginInfo, MTSDK_OPT(force), MTSDK_OPT(sid), MTSDK_OPT(passCode), MTSDK_REQ(userName),
                 MTSDK_OPT(label))
};

// Which room to enter (into the path) and as whom (the body).
struct JoinRoomReq {
    std::string room_id;
    LoginInfo user_info;

    bool operator==(const JoinRoomReq&) const = default;
    MTSDK_RECORD(JoinRoomReq, MTSDK_REQ(room_id), MTSDK_REQ(user_info))
};

// The room-entry reply; the session keeps it as its current room.
struct JoinRoomRes {
    std::string roomToken;
    std::string sessionToken;
    std::string cid;
    std::string groupid;
    std::string topic;

    bool operator==(const JoinRoomRes&) const = default;
    MTSDK_RECORD(JoinRoomRes, MTSDK_REQ(roomToken), MTSDK_REQ(sessionToken), MTSDK_REQ(cid), MTSDK_REQ(groupid),
                 MTSDK_REQ(topic))
};

struct RefreshTokenReq {
    std::string room_id;

    bool operator==(const RefreshTokenReq&) const = default;
    MTSDK_RECORD(RefreshTokenReq, MTSDK_REQ(room_id))
};

struct RefreshTokenRes {
    std::string sessionToken;

    bool operator==(const RefreshTokenRes&) const = default;
    MTSDK_RECORD(RefreshTokenRes, MTSDK_REQ(sessionToken))
};

} // namespace mtsdk

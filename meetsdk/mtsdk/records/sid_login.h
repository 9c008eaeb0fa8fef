#pragma once
// A login of the meeting service by sid: the request, the reply with the user's
// data, and the reply's time stamp split into its parts. No client operation
// uses them; their codecs keep the record set whole.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

struct SidLoginReq {
    std::string cid;
    std::string sid;
    std::string tag;
    std::string uid;
    std::string dev;

    bool operator==(const SidLoginReq&) const = default;
    MTSDK_RECORD(SidLoginReq, MTSDK_REQ(cid), MTSDK_REQ(sid), MTSDK_REQ(tag), MTSDK_REQ(uid), MTSDK_REQ(dev))
};

struct SidLoginData {
    std::string token;
    std::string phoneNumber;
    bool binding { false };
    std::string userName;

    bool operator==(const SidLoginData&) const = default;
    MTSDK_RECORD(SidLoginData, MTSDK_REQ(token), MTSDK_REQ(phoneNumber), MTSDK_REQ(binding), MTSDK_REQ(userName))
};

// Every part is 32-bit, `time` too: a larger value keeps its low 32 bits.
struct Timestamp {
    int32_t date { 0 };
    int32_t day { 0 };
    int32_t hours { 0 };
    int32_t minutes { 0 };
    int32_t month { 0 };
    int32_t nanos { 0 };
    int32_t seconds { 0 };
    int32_t time { 0 };
    int32_t timezoneOffset { 0 };
    int32_t year { 0 };

    bool operator==(const Timestamp&) const = default;
    MTSDK_RECORD(Timestamp, MTSDK_REQ(date), MTSDK_REQ(day), MTSDK_REQ(hours), MTSDK_REQ(minutes), MTSDK_REQ(month),
                 MTSDK_REQ(nanos), MTSDK_REQ(seconds), MTSDK_REQ(time), MTSDK_REQ(timezoneOffset), MTSDK_REQ(year))
};

struct SidLoginRes {
    SidLoginData data;
    std::string logKey;
    std::string message;
    int32_t status { 0 };
    Timestamp timestamp; // an object, not a number
    std::string token;

    bool operator==(const SidLoginRes&) const = default;
    MTSDK_RECORD(SidLoginRes, MTSDK_REQ(data), MTSDK_REQ(logKey), MTSDK_REQ(message), MTSDK_REQ(status),
                 MTSDK_REQ(timestamp), MTSDK_REQ(token))
};

} // namespace mtsdk

#pragma once
// What the meeting model asks of the side windows above it. The side windows
// fill the hooks when they are made; an empty hook answers "nothing".

#include "owt/sdk/conference/conferenceclient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One statistics record of a publication or a subscription. A new record has
// every number 0 and every text and series empty; series keep the newest last.
struct StStreamDetail {
    int32_t frameRate { 0 };
    std::string videoCodec;
    int32_t frameWidth { 0 };
    int32_t frameHeight { 0 };
    std::vector<int64_t> videoBytes; // up to 2
    std::vector<int32_t> videoPackets; // up to 5
    std::vector<int32_t> videoPacketsLost; // up to 5
    std::vector<int32_t> videoNacks; // up to 5
    std::vector<int64_t> videoByteDeltas; // up to 10
    int32_t decodeDelay { 0 };
    std::string audioCodec;
    std::vector<int64_t> audioBytes; // up to 2
    std::vector<int32_t> audioPackets; // up to 5
    std::vector<int32_t> audioPacketsLost; // up to 5

    bool operator==(const StStreamDetail&) const = default;
};

// The meeting's connection-statistics poller.
class IConnectionDetail {
public:
    virtual ~IConnectionDetail() = default;
    virtual void SetName(const std::string& name) = 0;
    // Starts polling the client anew.
    virtual void Restart(std::shared_ptr<owt::conference::ConferenceClient> client) = 0;
    // Stops and joins the poller.
    virtual void StopAndJoin() = 0;
    virtual void Clear() = 0;
    virtual StStreamDetail LocalPublication() = 0;
    virtual StStreamDetail MixSubscription() = 0;
    virtual StStreamDetail DesktopPublication() = 0;
    virtual StStreamDetail DesktopSubscription() = 0;
};
using ConnectionDetailMaker = std::function<std::unique_ptr<IConnectionDetail>()>;
// Set by the statistics window's track; empty: the model keeps a poller that
// does nothing and answers empty records.
void SetConnectionDetailMaker(ConnectionDetailMaker maker);
std::unique_ptr<IConnectionDetail> MakeConnectionDetail();

// The speech component's meeting switch, told true when a meeting is entered.
using SpeechMeetingSwitch = std::function<void(bool inMeeting)>;
void SetSpeechMeetingSwitch(SpeechMeetingSwitch hook);
void TellSpeechMeetingSwitch(bool inMeeting);

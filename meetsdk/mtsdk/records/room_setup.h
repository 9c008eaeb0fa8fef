#pragma once
// A meeting room's configuration: its limits, the roles of its participants
// with what each may publish and subscribe to, its mixed views with their audio,
// video and layout, the media formats it takes in and offers out, transcoding,
// notifications and its SIP account; and the data of a meeting beside it. No
// operation of the client sends or reads these; they belong to the record set
// and follow its codec all the same. Key and type spellings ("_id",
// MediaOutViedeo) are the service's.

#include "meetsdk/mtsdk/records/geometry.h"
#include "meetsdk/mtsdk/records/stream.h"

namespace mtsdk {

struct Permission {
    bool video { false };
    bool audio { false };

    bool operator==(const Permission&) const = default;
    MTSDK_RECORD(Permission, MTSDK_REQ(video), MTSDK_REQ(audio))
};

struct Role {
    std::string role;
    std::string passwd;
    Permission publish;
    Permission subscribe;
    std::vector<Action> actions;

    bool operator==(const Role&) const = default;
    MTSDK_RECORD(Role, MTSDK_REQ(role), MTSDK_OPT(passwd), MTSDK_REQ(publish), MTSDK_REQ(subscribe),
        MTSDK_REQ(actions))
};

struct ViewAudio {
    AudioFormat format;
    bool vad { false };

    bool operator==(const ViewAudio&) const = default;
    MTSDK_RECORD(ViewAudio, MTSDK_REQ(format), MTSDK_REQ(vad))
};

struct VideoFormat {
    std::string codec;
    std::string profile;

    bool operator==(const VideoFormat&) const = default;
    MTSDK_RECORD(VideoFormat, MTSDK_REQ(codec), MTSDK_REQ(profile))
};

struct Resolution {
    int32_t width { 0 };
    int32_t height { 0 };

    bool operator==(const Resolution&) const = default;
    MTSDK_RECORD(Resolution, MTSDK_REQ(width), MTSDK_REQ(height))
};

struct Parameters {
    Resolution resolution;
    int32_t framerate { 0 };
    int32_t bitrate { 0 };
    int32_t keyFrameInterval { 0 };

    bool operator==(const Parameters&) const = default;
    MTSDK_RECORD(Parameters, MTSDK_REQ(resolution), MTSDK_REQ(framerate), MTSDK_REQ(bitrate),
        MTSDK_REQ(keyFrameInterval))
};

struct Templates {
    std::string base;
    std::vector<Region> custom;

    bool operator==(const Templates&) const = default;
    MTSDK_RECORD(Templates, MTSDK_REQ(base), MTSDK_OPT(custom))
};

struct VideoLayout {
    std::string fitPolicy;
    Templates templates;

    bool operator==(const VideoLayout&) const = default;
    MTSDK_RECORD(VideoLayout, MTSDK_REQ(fitPolicy), MTSDK_REQ(templates))
};

// `motionFactor` reads only from a number written with a fraction (0.8, 1.0).
struct ViewVideo {
    VideoFormat format;
    Parameters parameters;
    int32_t maxInput { 0 };
    BGColor bgColor;
    double motionFactor { 0 };
    bool keepActiveInputPrimary { false };
    VideoLayout layout;

    bool operator==(const ViewVideo&) const = default;
    MTSDK_RECORD(ViewVideo, MTSDK_REQ(format), MTSDK_REQ(parameters), MTSDK_REQ(maxInput), MTSDK_REQ(bgColor),
        MTSDK_REQ(motionFactor), MTSDK_REQ(keepActiveInputPrimary), MTSDK_REQ(layout))
};

struct View {
    std::string label;
    ViewAudio audio;
    ViewVideo video;

    bool operator==(const View&) const = default;
    MTSDK_RECORD(View, MTSDK_REQ(label), MTSDK_REQ(audio), MTSDK_REQ(video))
};

struct MediaIn {
    std::vector<AudioFormat> audio;
    std::vector<VideoFormat> video;

    bool operator==(const MediaIn&) const = default;
    MTSDK_RECORD(MediaIn, MTSDK_REQ(audio), MTSDK_REQ(video))
};

// Frame rates and key-frame intervals are numbers; bit rates and resolutions texts.
struct MediaOutVideoParameters {
    std::vector<int32_t> framerate;
    std::vector<std::string> bitrate;
    std::vector<int32_t> keyFrameInterval;
    std::vector<std::string> resolution;

    bool operator==(const MediaOutVideoParameters&) const = default;
    MTSDK_RECORD(MediaOutVideoParameters, MTSDK_REQ(framerate), MTSDK_REQ(bitrate), MTSDK_REQ(keyFrameInterval),
        MTSDK_REQ(resolution))
};

struct MediaOutViedeo {
    std::vector<VideoFormat> format;
    MediaOutVideoParameters parameters;

    bool operator==(const MediaOutViedeo&) const = default;
    MTSDK_RECORD(MediaOutViedeo, MTSDK_REQ(format), MTSDK_REQ(parameters))
};

struct MediaOut {
    std::vector<AudioFormat> audio;
    MediaOutViedeo video;

    bool operator==(const MediaOut&) const = default;
    MTSDK_RECORD(MediaOut, MTSDK_REQ(audio), MTSDK_REQ(video))
};

struct TranscodingVideo {
    bool format { false };
    bool framerate { false };
    bool bitrate { false };
    bool keyFrameInterval { false };

    bool operator==(const TranscodingVideo&) const = default;
    MTSDK_RECORD(TranscodingVideo, MTSDK_REQ(format), MTSDK_REQ(framerate), MTSDK_REQ(bitrate),
        MTSDK_REQ(keyFrameInterval))
};

struct Transcoding {
    bool audio { false };
    TranscodingVideo video;

    bool operator==(const Transcoding&) const = default;
    MTSDK_RECORD(Transcoding, MTSDK_REQ(audio), MTSDK_REQ(video))
};

struct Notifying {
    bool participantActivities { false };
    bool streamChange { false };

    bool operator==(const Notifying&) const = default;
    MTSDK_RECORD(Notifying, MTSDK_REQ(participantActivities), MTSDK_REQ(streamChange))
};

struct Sip {
    std::string sipServer;
    std::string username;
    std::string password;

    bool operator==(const Sip&) const = default;
    MTSDK_RECORD(Sip, MTSDK_REQ(sipServer), MTSDK_REQ(username), MTSDK_REQ(password))
};

// The first four members are optional and read before the first required one.
struct Room {
    std::string _id;
    std::string name;
    int32_t participantLimit { 0 };
    int32_t inputLimit { 0 };
    std::vector<Role> roles;
    std::vector<View> views;
    MediaIn mediaIn;
    MediaOut mediaOut;
    Transcoding transcoding;
    Notifying notifying;
    Sip sip;

    bool operator==(const Room&) const = default;
    MTSDK_RECORD(Room, MTSDK_OPT(_id), MTSDK_OPT(name), MTSDK_OPT(participantLimit), MTSDK_OPT(inputLimit),
        MTSDK_REQ(roles), MTSDK_OPT(views), MTSDK_REQ(mediaIn), MTSDK_REQ(mediaOut), MTSDK_REQ(transcoding),
        MTSDK_REQ(notifying), MTSDK_REQ(sip))
};

struct RoomConfig {
    std::string name;
    std::string passcode;
    std::string compere;
    Room room;

    bool operator==(const RoomConfig&) const = default;
    MTSDK_RECORD(RoomConfig, MTSDK_REQ(name), MTSDK_OPT(passcode), MTSDK_OPT(compere), MTSDK_OPT(room))
};

// A meeting's data; no record holds it.
struct MeetingInfo {
    std::string roomid;
    std::string time;
    std::string duration;
    int32_t cycletype { 0 };
    std::vector<int32_t> nday;
    std::string topic;
    int32_t limit { 0 };
    int32_t more { 0 };

    bool operator==(const MeetingInfo&) const = default;
    MTSDK_RECORD(MeetingInfo, MTSDK_REQ(roomid), MTSDK_REQ(time), MTSDK_REQ(duration), MTSDK_REQ(cycletype),
        MTSDK_REQ(nday), MTSDK_REQ(topic), MTSDK_REQ(limit), MTSDK_REQ(more))
};

} // namespace mtsdk

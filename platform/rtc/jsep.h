#pragma once
// Session descriptions and ICE candidates as the signalling texts carry them,
// and the observers of creating and applying descriptions.
// CreateSessionDescription accepts a text only when GStreamer's SDP parser
// reads it and it has a version, an origin, a session name, a time line and a
// well-formed m-line in every media section; the text is then kept as given.
// A candidate is parsed from its "candidate:" line (with or without "a=").

#include "platform/rtc/ref_count.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cricket {
inline namespace corvana {

struct SocketAddress {
    std::string host;
    int port { 0 };
    std::string ToString() const { return host + ":" + std::to_string(port); }
};

class Candidate {
public:
    std::string foundation;
    int component { 0 };
    std::string protocol;
    uint32_t priority { 0 };
    SocketAddress address;
    // "host", "srflx", "prflx" or "relay"
    std::string type;
    SocketAddress related_address;
    std::string tcptype;
    uint32_t generation { 0 };
    std::string username;
    uint16_t network_id { 0 };
    uint16_t network_cost { 0 };
    std::string transport_name;

    // "Cand[" transport:foundation:component:protocol:priority:address:type:related:username:generation "]"
    std::string ToString() const;
};

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {

struct SdpParseError {
    // The line that failed, or empty.
    std::string line;
    std::string description;
};

enum class SdpType { kOffer, kPrAnswer, kAnswer };

class SessionDescriptionInterface {
public:
    static constexpr const char* kOffer = "offer";
    static constexpr const char* kPrAnswer = "pranswer";
    static constexpr const char* kAnswer = "answer";

    virtual ~SessionDescriptionInterface() = default;
    virtual SdpType GetType() const = 0;
    virtual std::string type() const = 0;
    virtual std::string session_id() const = 0;
    virtual std::string session_version() const = 0;
    virtual size_t number_of_mediasections() const = 0;
    virtual bool ToString(std::string* out) const = 0;
};

// nullptr with the reason in `error` (when given) for an unknown type or a text that does not parse.
std::unique_ptr<SessionDescriptionInterface> CreateSessionDescription(
    const std::string& type, const std::string& sdp, SdpParseError* error);

class IceCandidateInterface {
public:
    virtual ~IceCandidateInterface() = default;
    virtual std::string sdp_mid() const = 0;
    virtual int sdp_mline_index() const = 0;
    virtual const cricket::Candidate& candidate() const = 0;
    virtual std::string server_url() const { return {}; }
    // The "candidate:" line, without "a=" and without line end.
    virtual bool ToString(std::string* out) const = 0;
};

std::unique_ptr<IceCandidateInterface> CreateIceCandidate(
    const std::string& sdp_mid, int sdp_mline_index, const std::string& sdp, SdpParseError* error);

class CreateSessionDescriptionObserver : public rtc::RefCountInterface {
public:
    // The description is handed over; the observer frees it.
    virtual void OnSuccess(SessionDescriptionInterface* desc) = 0;
    virtual void OnFailure(const std::string& error) = 0;
};

class SetSessionDescriptionObserver : public rtc::RefCountInterface {
public:
    virtual void OnSuccess() = 0;
    virtual void OnFailure(const std::string& error) = 0;
};

} // namespace corvana
} // namespace webrtc

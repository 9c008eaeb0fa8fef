/*
 * Turns signalling texts into description and candidate objects, refusing malformed input with a
 * reason. A description is checked twice, by GStreamer's parser and by a scan of the raw text for
 * what that parser passes over, and only the text, the ids and the section count are kept. A
 * candidate is split into fields by hand and kept both parsed and as its line. The objects do not
 * change after creation, and their ToString gives back the stored text and not one rebuilt from
 * the parsed values.
 */
#include "platform/rtc/jsep.h"

#include <charconv>
#include <sstream>
#include <vector>

#include <gst/sdp/gstsdpmessage.h>

namespace cricket {
inline namespace corvana {

std::string Candidate::ToString() const
{
    std::ostringstream out;
    out << "Cand[" << transport_name << ":" << foundation << ":" << component << ":" << protocol << ":" << priority
        << ":" << address.ToString() << ":" << type << ":" << related_address.ToString() << ":" << username << ":"
        << generation << "]";
    return out.str();
}

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {
namespace {

// Callers may pass a null error when they do not want the reason; the failure itself is shown by
// the nullptr they get back.
void SetError(SdpParseError* error, const std::string& line, const std::string& description)
{
    if (error) {
        error->line = line;
        error->description = description;
    }
}

class JsepSessionDescription : public SessionDescriptionInterface {
public:
    JsepSessionDescription(SdpType type, std::string sdp, std::string id, std::string version, size_t sections)
        : m_type(type), m_sdp(std::move(sdp)), m_id(std::move(id)), m_version(std::move(version)), m_sections(sections)
    {
    }
    SdpType GetType() const override { return m_type; }
    std::string type() const override
    {
        return m_type == SdpType::kOffer ? kOffer : m_type == SdpType::kAnswer ? kAnswer : kPrAnswer;
    }
    std::string session_id() const override { return m_id; }
    std::string session_version() const override { return m_version; }
    size_t number_of_mediasections() const override { return m_sections; }
    bool ToString(std::string* out) const override
    {
        if (!out)
            return false;
        *out = m_sdp;
        return true;
    }

private:
    SdpType m_type;
    std::string m_sdp;
    std::string m_id;
    std::string m_version;
    size_t m_sections;
};

// Holds the candidate in two forms. The line may carry attributes that the parsed form has no
// field for, so ToString returns the line to keep them.
class JsepIceCandidate : public IceCandidateInterface {
public:
    JsepIceCandidate(std::string mid, int index, cricket::Candidate candidate, std::string line)
        : m_mid(std::move(mid)), m_index(index), m_candidate(std::move(candidate)), m_line(std::move(line))
    {
    }
    std::string sdp_mid() const override { return m_mid; }
    int sdp_mline_index() const override { return m_index; }
    const cricket::Candidate& candidate() const override { return m_candidate; }
    bool ToString(std::string* out) const override
    {
        if (!out)
            return false;
        *out = m_line;
        return true;
    }

private:
    std::string m_mid;
    int m_index;
    cricket::Candidate m_candidate;
    std::string m_line;
};

// Succeeds only when the whole text is a number that fits T: "5000x" and an empty text fail, and
// 70000 fails for a uint16_t. On failure the caller must drop the result.
template <class T>
bool ParseNumber(const std::string& text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::unique_ptr<SessionDescriptionInterface> CreateSessionDescription(
    const std::string& type, const std::string& sdp, SdpParseError* error)
{
    SdpType sdpType;
    if (type == SessionDescriptionInterface::kOffer)
        sdpType = SdpType::kOffer;
    else if (type == SessionDescriptionInterface::kAnswer)
        sdpType = SdpType::kAnswer;
    else if (type == SessionDescriptionInterface::kPrAnswer)
        sdpType = SdpType::kPrAnswer;
    else {
        SetError(error, "", "Unknown description type: " + type);
        return nullptr;
    }
    // rfind with position 0 looks only at the beginning, so this is a prefix test.
    if (sdp.rfind("v=", 0) != 0) {
        SetError(error, sdp.substr(0, sdp.find('\n')), "The description does not begin with a version line.");
        return nullptr;
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    // Frees the message on each return below. What origin points to lives inside the message, so
    // its strings are copied into the result before this goes out of scope.
    std::unique_ptr<GstSDPMessage, decltype(&gst_sdp_message_free)> owned(message, &gst_sdp_message_free);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
            message)
        != GST_SDP_OK) {
        SetError(error, "", "The description does not parse.");
        return nullptr;
    }
    const GstSDPOrigin* origin = gst_sdp_message_get_origin(message);
    // The origin struct is part of the message, so a missing o= line shows as null fields and not
    // as a null origin.
    if (!gst_sdp_message_get_version(message) || !origin || !origin->sess_id || !origin->sess_version) {
        SetError(error, "o=", "The description has no origin line.");
        return nullptr;
    }
    if (!gst_sdp_message_get_session_name(message)) {
        SetError(error, "s=", "The description has no session name.");
        return nullptr;
    }
    // The parser stores "t=0 0" as no time at all, so the line itself is looked for.
    size_t firstMedia = sdp.find("\nm=");
    // The time line must stand in the session part, before the first media section. Without media
    // firstMedia is npos, the largest value, so a time line at any position passes.
    size_t timeLine = sdp.find("\nt=");
    if (timeLine == std::string::npos || timeLine > firstMedia) {
        SetError(error, "t=", "The description has no time line.");
        return nullptr;
    }
    // Every m-line has a media, a port, a protocol and at least one format; the
    // parser passes over a line that has less.
    std::vector<std::string> mlines;
    // Collects the m-lines from the raw text. Lines may end in CRLF or LF, and a last line without
    // an end is still taken: end is then npos, which also stops the loop.
    for (size_t at = 0; at != std::string::npos && at < sdp.size();) {
        size_t end = sdp.find('\n', at);
        std::string text = sdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.rfind("m=", 0) == 0)
            mlines.push_back(text);
        at = end == std::string::npos ? end : end + 1;
    }
    for (const std::string& mline : mlines) {
        std::istringstream in(mline.substr(2));
        std::string media, port, proto, format;
        // "m=audio 9 RTP/AVP 0" yields all four words; "m=audio 9 RTP/AVP" lacks a format and is
        // refused.
        if (!(in >> media >> port >> proto >> format)) {
            SetError(error, mline, "A media section has a malformed m-line.");
            return nullptr;
        }
    }
    guint sections = gst_sdp_message_medias_len(message);
    // A section the parser dropped would shift the index of those after it, so the two counts must
    // agree.
    if (sections != mlines.size()) {
        SetError(error, "m=", "The parser did not read every media section.");
        return nullptr;
    }
    // The scan above judged the text; this confirms that the parser also stored a media, a
    // protocol and a format for each section.
    for (guint i = 0; i < sections; ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(message, i);
        if (!gst_sdp_media_get_media(media) || !gst_sdp_media_get_proto(media) || gst_sdp_media_formats_len(media) == 0) {
            SetError(error, "m=", "Media section " + std::to_string(i) + " has a malformed m-line.");
            return nullptr;
        }
    }
    return std::make_unique<JsepSessionDescription>(sdpType, sdp, origin->sess_id, origin->sess_version, sections);
}

// Accepts the line with or without "a=" and with trailing line ends, and stores it without them.
// The mid and the index are taken as given, not checked against any description.
std::unique_ptr<IceCandidateInterface> CreateIceCandidate(
    const std::string& sdp_mid, int sdp_mline_index, const std::string& sdp, SdpParseError* error)
{
    std::string line = sdp;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("a=", 0) == 0)
        line.erase(0, 2);
    if (line.rfind("candidate:", 0) != 0) {
        SetError(error, sdp, "Expect line: candidate:<candidate-str>");
        return nullptr;
    }
    // 10 is the length of "candidate:", so the foundation becomes the first field.
    std::istringstream in(line.substr(10));
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    cricket::Candidate c;
    // The first eight fields have fixed places: foundation, component, protocol, priority, host,
    // port, the word "typ" and the type. In "1 1 udp 2122260223 h.local 50000 typ host" fields[3]
    // is the priority, fields[5] the port and fields[7] "host". The size test comes first so that
    // the indexing after it stays in range.
    if (fields.size() < 8 || fields[6] != "typ" || !ParseNumber(fields[1], c.component)
        || !ParseNumber(fields[3], c.priority) || !ParseNumber(fields[5], c.address.port)) {
        SetError(error, sdp, "Invalid candidate line.");
        return nullptr;
    }
    c.foundation = fields[0];
    c.protocol = fields[2];
    c.address.host = fields[4];
    c.type = fields[7];
    c.transport_name = sdp_mid;
    // The rest is read as pairs of key and value: "raddr h.local rport 9" fills related_address in
    // two rounds. Unknown keys are skipped with their value, a repeated key keeps the last value,
    // and a final key without a value is ignored.
    for (size_t i = 8; i + 1 < fields.size(); i += 2) {
        const std::string& key = fields[i];
        const std::string& value = fields[i + 1];
        bool ok = true;
        if (key == "raddr")
            c.related_address.host = value;
        else if (key == "rport")
            ok = ParseNumber(value, c.related_address.port);
        else if (key == "tcptype")
            c.tcptype = value;
        else if (key == "generation")
            ok = ParseNumber(value, c.generation);
        else if (key == "ufrag")
            c.username = value;
        else if (key == "network-id")
            ok = ParseNumber(value, c.network_id);
        else if (key == "network-cost")
            ok = ParseNumber(value, c.network_cost);
        // Only the numeric attributes can fail here; one bad number refuses the whole candidate.
        if (!ok) {
            SetError(error, sdp, "Invalid value of " + key + " in the candidate line.");
            return nullptr;
        }
    }
    return std::make_unique<JsepIceCandidate>(sdp_mid, sdp_mline_index, std::move(c), line);
}

} // namespace corvana
} // namespace webrtc

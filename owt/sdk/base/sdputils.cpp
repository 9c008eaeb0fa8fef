/*
 * Turns a codec preference into edits of a session description's text. The two Apply methods
 * translate enum values to names in reverse order, RewriteCodecOrder cuts the text at its m-lines,
 * and RewriteSection edits each section of the wanted kind while the others are copied unchanged.
 * RewriteSection first builds the new payload order, adding the Opus feedback lines on the way,
 * and only then replaces the m-line and deletes the lines of dropped payload types.
 */
#include "owt/sdk/base/sdputils.h"

#include "platform/rtc/logging.h"

#include <algorithm>
#include <map>
#include <regex>

namespace owt::base {
namespace {

// The spelling of Opus matters: RewriteSection compares the name with "OPUS" exactly, while the
// searches in the text ignore case.
const std::map<AudioCodec, std::string> kAudioCodecNames = {
    {AudioCodec::kPcmu, "PCMU"},
    {AudioCodec::kPcma, "PCMA"},
    {AudioCodec::kOpus, "OPUS"},
    {AudioCodec::kG722, "G722"},
    {AudioCodec::kIsac, "ISAC"},
    {AudioCodec::kIlbc, "ILBC"},
};

const std::map<VideoCodec, std::string> kVideoCodecNames = {
    {VideoCodec::kVp8, "VP8"},
    {VideoCodec::kVp9, "VP9"},
    {VideoCodec::kH264, "H264"},
    {VideoCodec::kH265, "H265"},
};

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;
// Always succeeds; with ".*" a match ends before the line's CR LF.
const std::string kLineEnd = "(?=[\r]?[\n]?)";

// Texts from the description go into patterns as literals.
std::string Escape(const std::string& text)
{
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\/])");
    // In the replacement the backslash is literal and "$&" is the matched character, so "a+b"
    // becomes "a\+b".
    return std::regex_replace(text, kSpecial, R"(\$&)");
}

std::vector<std::string> SplitBySpace(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        size_t space = line.find(' ', start);
        // For the last token space is npos, and substr cuts the huge count at the line's end. Two
        // spaces in a row give an empty token.
        tokens.push_back(line.substr(start, space - start));
        if (space == std::string::npos)
            return tokens;
        start = space + 1;
    }
}

// Replaces every match by the text as it stands (no "$" expansion).
std::string ReplaceAll(const std::string& text, const std::regex& pattern, const std::string& replacement)
{
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        out.append(last, text.cbegin() + it->position(0));
        out += replacement;
        last = text.cbegin() + it->position(0) + it->length(0);
    }
    out.append(last, text.cend());
    return out;
}

// The rewrite of one text holding (at most) one m-line of the kind.
std::string RewriteSection(std::string sdp, const std::vector<std::string>& names, bool is_audio)
{
    // RTX payload type -> the payload type it repairs; the first "apt" of an RTX type wins.
    std::map<std::string, std::string> rtx;
    const std::regex aptPattern("a=fmtp:(\\d+) apt=(\\d+)" + kLineEnd, kIcase);
    for (std::sregex_iterator it(sdp.begin(), sdp.end(), aptPattern), end; it != end; ++it)
        rtx.emplace((*it)[1].str(), (*it)[2].str());
    auto appendRtxOf = [&](std::vector<std::string>& order, const std::string& pt) {
        for (const auto& [rtxPt, apt] : rtx)
            if (apt == pt)
                order.push_back(rtxPt);
    };

    // Grows at both ends: each codec goes in front, its RTX types at the back. With names VP8,
    // H264 and payloads VP8 96 (RTX 97), H264 102 (RTX 103), RED 116, ULPFEC 117 it goes from 116
    // 117 to 96 116 117 97 and then to 102 96 116 117 97 103.
    std::vector<std::string> order;
    if (!is_audio) {
        for (const char* repair : {"red", "ulpfec"}) {
            std::smatch match;
            const std::regex pattern(std::string("a=rtpmap:(\\d+) ") + repair + "\\/\\d+" + kLineEnd, kIcase);
            if (std::regex_search(sdp, match, pattern)) {
                order.push_back(match[1].str());
                appendRtxOf(order, match[1].str());
            }
        }
    }

    for (const std::string& name : names) {
        // The numbers are copies taken before the loop, so inserting into sdp below does not
        // disturb the iteration.
        for (const std::string& pt : SdpUtils::FindPayloadTypes(sdp, name)) {
            order.insert(order.begin(), pt);
            appendRtxOf(order, pt);
            if (name != "OPUS")
                continue;
            // The space after the number: "a=rtpmap:11" must not find payload type 111.
            if (!std::regex_search(sdp, std::regex("a=fmtp:" + pt + " .*" + kLineEnd)))
                RTC_LOG(LS_WARNING) << "fmtp-line is not found. SDP: " << sdp;
            std::smatch rtpmap;
            if (std::regex_search(sdp, rtpmap, std::regex("a=rtpmap:" + pt + " .*" + kLineEnd))) {
                // Offset of the rtpmap line's end, before its CR LF. It is taken before sdp
                // changes, because the match holds iterators into sdp that an insertion can
                // invalidate.
                size_t at = sdp.find(rtpmap.str()) + rtpmap.length();
                // After the line's end, also when it ends in LF alone.
                if (sdp.compare(at, 2, "\r\n") == 0)
                    at += 2;
                else if (at < sdp.size() && sdp[at] == '\n')
                    at += 1;
                else if (at >= sdp.size())
                    sdp += "\r\n", at = sdp.size();
                sdp.insert(at, "a=rtcp-fb:" + pt + " nack\r\n");
            } else {
                RTC_LOG(LS_WARNING) << "rtcp-fb-line is not found. SDP: " << sdp;
            }
        }
    }

    const std::regex mlinePattern(std::string("m=") + (is_audio ? "audio" : "video") + ".*" + kLineEnd);
    std::smatch mline;
    // Fails only when RewriteCodecOrder found no section of the kind and passed the whole text.
    if (!std::regex_search(sdp, mline, mlinePattern)) {
        RTC_LOG(LS_WARNING) << "M-line is not found. SDP: " << sdp;
        return sdp;
    }
    const std::string found = mline.str();
    std::vector<std::string> tokens = SplitBySpace(found);
    // Media, port and protocol must be present; the payload list follows. "m=audio 9
    // UDP/TLS/RTP/SAVPF 111 0" gives five tokens, with payloads from index 3.
    if (tokens.size() < 3) {
        RTC_LOG(LS_WARNING) << "Wrong SDP format description: " << found;
        return sdp;
    }
    std::string newLine = tokens[0] + " " + tokens[1] + " " + tokens[2];
    for (const std::string& pt : order)
        newLine += " " + pt;
    RTC_LOG(LS_INFO) << "New m-line: " << newLine;
    sdp = ReplaceAll(sdp, mlinePattern, newLine);

    // The RTX types of a dropped codec go too, since appendRtxOf ran only for listed types.
    for (size_t i = 3; i < tokens.size(); ++i) {
        if (std::find(order.begin(), order.end(), tokens[i]) != order.end())
            continue;
        // The token comes from the description; unescaped, a "(" in it would make the regex
        // constructor throw.
        const std::string pt = Escape(tokens[i]);
        // The space after the number keeps 10 from matching 101, and taking the CR LF along leaves
        // no blank line behind.
        for (const char* attribute : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
            sdp = ReplaceAll(sdp, std::regex(attribute + pt + " .*\\r\\n", kIcase), "");
    }
    return sdp;
}

// Offsets of the lines that begin with "m=", in order.
std::vector<size_t> SectionStarts(const std::string& sdp)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at < sdp.size();) {
        if (sdp.compare(at, 2, "m=") == 0)
            starts.push_back(at);
        size_t lf = sdp.find('\n', at);
        if (lf == std::string::npos)
            break;
        at = lf + 1;
    }
    return starts;
}

} // namespace

std::vector<std::string> SdpUtils::FindPayloadTypes(const std::string& sdp, const std::string& name)
{
    std::vector<std::string> types;
    // The space before and the slash after pin the whole name: "VP8" does not find "VP80/90000".
    const std::regex pattern("a=rtpmap:(\\d+) " + Escape(name) + "\\/\\d+" + kLineEnd, kIcase);
    for (std::sregex_iterator it(sdp.begin(), sdp.end(), pattern), end; it != end; ++it)
        types.push_back((*it)[1].str());
    return types;
}

std::string SdpUtils::RewriteCodecOrder(const std::string& sdp, const std::vector<std::string>& names, bool is_audio)
{
    const std::string kind = is_audio ? "m=audio" : "m=video";
    std::vector<size_t> starts = SectionStarts(sdp);
    bool any = std::any_of(starts.begin(), starts.end(), [&](size_t at) { return sdp.compare(at, kind.size(), kind) == 0; });
    if (!any)
        return RewriteSection(sdp, names, is_audio);
    // The session part before the first m-line stays as it is; front() is valid because any
    // implies an entry.
    std::string out = sdp.substr(0, starts.front());
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : sdp.size();
        std::string section = sdp.substr(starts[i], end - starts[i]);
        out += section.compare(0, kind.size(), kind) == 0 ? RewriteSection(section, names, is_audio) : section;
    }
    return out;
}

std::string SdpUtils::ApplyAudioCodecPreference(const std::string& sdp, const std::vector<AudioCodec>& codecs)
{
    if (codecs.empty())
        return sdp;
    std::vector<std::string> names;
    // Reversed because RewriteSection puts each name in front of the earlier ones: kOpus, kPcmu is
    // passed as PCMU, OPUS and comes out with the Opus payload first.
    for (auto it = codecs.rbegin(); it != codecs.rend(); ++it) {
        auto found = kAudioCodecNames.find(*it);
        if (found == kAudioCodecNames.end()) {
            RTC_LOG(LS_WARNING) << "Preferred audio codec is not available.";
            continue;
        }
        names.push_back(found->second);
    }
    return RewriteCodecOrder(sdp, names, true);
}

std::string SdpUtils::ApplyVideoCodecPreference(const std::string& sdp, const std::vector<VideoCodec>& codecs)
{
    if (codecs.empty())
        return sdp;
    std::vector<std::string> names;
    for (auto it = codecs.rbegin(); it != codecs.rend(); ++it) {
        // A codec missing from the table is skipped with a warning; the others keep their relative
        // order.
        auto found = kVideoCodecNames.find(*it);
        if (found == kVideoCodecNames.end()) {
            RTC_LOG(LS_WARNING) << "Preferred video codec is not available.";
            continue;
        }
        names.push_back(found->second);
    }
    return RewriteCodecOrder(sdp, names, false);
}

} // namespace owt::base

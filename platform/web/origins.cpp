/*
 * Reduces an address to its origin and keeps the set of origins a view accepts. AllowUrl and
 * Allows both go through OriginOf, so different spellings of one origin match, and text that
 * yields no origin is neither stored nor allowed.
 */
#include "platform/web/origins.h"

#include <algorithm>
#include <cctype>

namespace web {

std::string OriginOf(const std::string& url)
{
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.rfind("about:", 0) == 0) {
        // "about:blank#top" becomes "about:blank"; with no query or fragment the whole text stays.
        size_t end = lower.find_first_of("?#");
        return lower.substr(0, end);
    }
    size_t colon = lower.find("://");
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = lower.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.'; }))
        return {};
    // Host and path are dropped, so all files share one origin.
    if (scheme == "file")
        return "file://";
    size_t hostStart = colon + 3;
    size_t hostEnd = lower.find_first_of("/?#", hostStart);
    std::string authority = lower.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // Credentials are no part of the origin, and "a@b" must not pass for "a".
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    if (authority.empty())
        return {};
    // Removes the scheme's default port: under http "host:80" becomes "host", while under https it
    // stays "host:80". The size test keeps a bare ":80" from becoming empty.
    auto dropPort = [&](const char* port) {
        std::string suffix = std::string(":") + port;
        if (authority.size() > suffix.size() && authority.compare(authority.size() - suffix.size(), suffix.size(), suffix) == 0)
            authority.resize(authority.size() - suffix.size());
    };
    if (scheme == "http")
        dropPort("80");
    else if (scheme == "https")
        dropPort("443");
    return scheme + "://" + authority;
}

void OriginSet::AllowUrl(const std::string& url)
{
    std::string origin = OriginOf(url);
    if (!origin.empty())
        m_origins.insert(origin);
}

bool OriginSet::Allows(const std::string& url) const
{
    std::string origin = OriginOf(url);
    return !origin.empty() && m_origins.count(origin) != 0;
}

} // namespace web

#pragma once
// The origins a view answers page-to-native calls from: those of what the
// program itself loaded into it (an address, a file, or its own HTML text).
// A page the view reached by navigating elsewhere gets no native bindings.

#include <set>
#include <string>

namespace web {

// "scheme://host[:port]" in lower case; "file://" for files; the whole text
// for about: addresses; empty for text that is no absolute address.
std::string OriginOf(const std::string& url);

class OriginSet {
public:
    void AllowUrl(const std::string& url);
    bool Allows(const std::string& url) const;
    bool Empty() const { return m_origins.empty(); }

private:
    std::set<std::string> m_origins;
};

// The address a view shows for HTML text the program handed it.
inline constexpr char kHtmlTextUrl[] = "about:blank";

} // namespace web

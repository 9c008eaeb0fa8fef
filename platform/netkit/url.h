#pragma once
// Percent-encoding for request targets. Ids that callers place in a path segment
// or a query value go through UrlEncode, so "/", "?", "#", "&", blanks and line
// ends in them cannot change the target.

#include <string>
#include <string_view>

namespace netkit {

// Every byte except the unreserved ones (letters, digits, "-", ".", "_", "~")
// becomes "%XX" with upper-case hex digits.
std::string UrlEncode(std::string_view text);
// "%XX" becomes its byte and, when plusIsBlank, "+" a blank; a bad escape is kept.
std::string UrlDecode(std::string_view text, bool plusIsBlank = false);

// True when text holds CR, LF or NUL, which no target or header value may carry.
bool HasLineBreakOrNul(std::string_view text);

// A request target ("/path?query") made safe to send: bytes that may not stand in
// a target (blanks, quotes, "<>", "#", non-ASCII, control bytes) are percent-encoded,
// an existing "%XX" and the separators "/?&=" are kept. False when the target is
// empty, does not begin with "/" or holds CR, LF or NUL.
bool NormalizeTarget(std::string_view target, std::string& out);

} // namespace netkit

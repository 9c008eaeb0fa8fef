#pragma once
// Charset conversion on iconv, for the few texts the services exchange in a
// legacy charset (GBK). Names are iconv's ("utf-8", "gbk", "gb2312").

#include <string>
#include <string_view>

namespace netkit {

// Converts text from one charset to another. False (out emptied) when a charset
// is unknown or the text holds a sequence that cannot be converted.
bool ConvertCharset(std::string_view from, std::string_view to, std::string_view text, std::string& out);

inline bool GbkToUtf8(std::string_view text, std::string& out) { return ConvertCharset("gbk", "utf-8", text, out); }
inline bool Utf8ToGbk(std::string_view text, std::string& out) { return ConvertCharset("utf-8", "gbk", text, out); }

} // namespace netkit

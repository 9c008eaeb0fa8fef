/*
 * Builds query strings: add collects the pairs, to_string passes each name and value through
 * query_encode and joins them, and target puts the result behind a path.
 */
#include "kivo/query_params.h"

namespace kivo {

std::string query_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned: a signed one above 127 would shift to a negative index into kHex.
    // A space (0x20) becomes "%20" and the UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '.';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

void query_params::add(std::string_view name, std::string_view value)
{
    for (auto& pair : m_pairs) {
        if (pair.first == name) {
            pair.second = value;
            return;
        }
    }
    m_pairs.emplace_back(std::string(name), std::string(value));
}

std::string query_params::to_string() const
{
    std::string out;
    for (const auto& [name, value] : m_pairs) {
        // Every pair adds at least its "=", so out is empty only before the first.
        if (!out.empty())
            out.push_back('&');
        out += query_encode(name);
        out.push_back('=');
        out += query_encode(value);
    }
    return out;
}

std::string query_params::target(std::string_view path) const
{
    std::string out(path);
    if (!m_pairs.empty())
        out += "?" + to_string();
    return out;
}

} // namespace kivo

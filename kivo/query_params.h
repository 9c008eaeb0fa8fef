#pragma once
// The query string of the collaboration service's HTTP requests: name=value
// pairs after "?", joined by "&", in the order they were first added; adding a
// name again replaces its value in place. Names and values are encoded byte by
// byte: everything but letters, digits, "_", "-" and "." becomes "%XX" with
// upper-case hex digits (a "~" too, unlike the kit's own encoder).
// A plain value: no thread of its own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

std::string query_encode(std::string_view text);

class query_params {
public:
    void add(std::string_view name, std::string_view value);
    bool empty() const { return m_pairs.empty(); }
    // "name=value&..." without the "?"; empty when no pair was added.
    std::string to_string() const;
    // path, then "?" and the pairs when there are any.
    std::string target(std::string_view path) const;

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

} // namespace kivo

#pragma once

#include <array>
#include <string_view>

namespace links::detail {

// Known schemes are short, so they are lower-cased on the stack: the scheme in
// lower case inside `buffer`, or empty when it is longer than any known one.
inline std::string_view lowerScheme(std::string_view written, std::array<char, 9>& buffer) {
    if (written.size() > buffer.size()) return {};
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::string_view(buffer.data(), written.size());
}

// A letter, then letters, digits, "+", "-" or ".", as URIs write schemes; at most 32.
inline bool looksLikeScheme(std::string_view written) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (written.empty() || written.size() > 32 || !letter(written.front())) return false;
    for (const char c : written) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace links::detail

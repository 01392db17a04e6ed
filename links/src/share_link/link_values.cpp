#include "share_link/link_values.h"

#include "links/text.h"

namespace links {

namespace {

// Calls onPiece for every piece of text split at ",", trimmed, skipping empty ones.
template <class F> void forEachPiece(std::string_view text, F&& onPiece) {
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = trimSpace(text.substr(0, comma));
        if (!piece.empty()) onPiece(piece);
        if (comma == std::string_view::npos) return;
        text.remove_prefix(comma + 1);
    }
}

std::optional<int> portNumber(std::string_view text) {
    // Only digits (white space around them is fine); a sign would make "-" ambiguous.
    const std::string_view digits = trimSpace(text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto value = readInt(digits);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return *value;
}

} // namespace

std::optional<std::string> portRanges(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string out;
    bool valid = true;
    forEachPiece(*value, [&](std::string_view entry) {
        if (!valid) return;
        const std::size_t dash = entry.find('-');
        std::string part;
        if (dash == std::string_view::npos) {
            const auto port = portNumber(entry);
            if (!port) {
                valid = false;
                return;
            }
            part = std::to_string(*port);
        } else {
            if (entry.find('-', dash + 1) != std::string_view::npos) {
                valid = false;
                return;
            }
            const auto from = portNumber(entry.substr(0, dash));
            const auto to = portNumber(entry.substr(dash + 1));
            if (!from || !to || *from > *to) {
                valid = false;
                return;
            }
            part = std::to_string(*from) + "-" + std::to_string(*to);
        }
        if (!out.empty()) out.push_back(',');
        out += part;
    });
    if (!valid || out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> sha256Hex(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string stripped;
    for (char c : *value)
        if (c != ':') stripped.push_back(c);
    std::string result = toLowerAscii(trimSpace(stripped));
    if (result.size() != 64 || result.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return result;
}

std::vector<std::string> wireguardAddresses(const std::optional<std::string>& value) {
    std::vector<std::string> out;
    if (!value) return out;
    forEachPiece(*value, [&](std::string_view piece) {
        std::string address(piece);
        if (piece.find('/') == std::string_view::npos)
            address += piece.find(':') != std::string_view::npos ? "/128" : "/32";
        out.push_back(std::move(address));
    });
    return out;
}

std::optional<std::vector<int>> reservedBytes(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::vector<int> out;
    forEachPiece(*value, [&](std::string_view piece) {
        if (const auto number = readInt(piece)) out.push_back(*number);
    });
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace links

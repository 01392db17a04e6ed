/*
 * Pulls share links out of a subscription body. A body without "://" is tried as one Base64 block,
 * and the decoded text is used only if it is valid UTF-8 and contains "://". The text is then
 * split into lines, and each trimmed line whose scheme is in kSchemes is kept verbatim, in order.
 */
#include "links/subscription.h"

#include "links/text.h"
#include "share_link/scheme.h"

#include <array>
#include <cstring>

namespace links {

namespace {

constexpr std::array<std::string_view, 11> kSchemes = {
    "vless", "vmess", "trojan", "ss", "hysteria2", "hy2", "tuic", "wireguard", "wg", "socks", "socks5"};

bool knownScheme(std::string_view scheme) {
    // Nine characters fit the longest scheme, "hysteria2". An empty result from lowerScheme counts
    // as unknown.
    std::array<char, 9> buffer;
    const std::string_view key = detail::lowerScheme(scheme, buffer);
    if (key.empty()) return false;
    for (std::string_view known : kSchemes)
        if (known == key) return true;
    return false;
}

} // namespace

std::vector<std::string> extractShareLinks(std::string_view body) {
    body = trimSpace(body);
    std::string decoded;
    if (body.find("://") == std::string_view::npos) {
        // One Base64 block of links (no white space inside, so no line breaks either).
        if (auto bytes = readBase64(body);
            bytes && isValidUtf8(*bytes) && bytes->find("://") != std::string::npos) {
            decoded = std::move(*bytes);
            // body now views decoded, which must outlive the loop.
            body = decoded;
        }
    }

    std::vector<std::string> links;
    const char* p = body.data();
    const char* const end = p + body.size();
    while (p < end) {
        // The line runs to the next line feed or carriage return; memchr finds both fast.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* q = lf ? lf : end;
        // A carriage return before the line feed ends the line earlier, so CRLF and lone CR both
        // split lines.
        if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(q - p)))
            q = static_cast<const char*>(cr);
        const std::string_view line = trimSpace(std::string_view(p, static_cast<std::size_t>(q - p)));
        p = q + 1;
        const std::size_t separator = line.find("://");
        // Lines with no scheme, such as "://x", are skipped.
        if (separator == std::string_view::npos || separator == 0) continue;
        if (knownScheme(line.substr(0, separator))) links.emplace_back(line);
    }
    return links;
}

} // namespace links

#include "links/uri.h"

#include "links/text.h"
#include "share_link/hex_digit.h"
#include "share_link/ip_address.h"
#include "share_link/scan.h"

#include <array>
#include <cstdint>

namespace links {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSchemeChar(char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

using detail::hexValue;

// Character classes, one bit each, looked up per byte: links are scanned often and
// a table beats searching a set of delimiters for every character.
enum : std::uint8_t { kHost = 1, kEndAuthority = 2, kEndPath = 4 };
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0x80; c < 0x100; ++c)
        t[c] |= kHost; // bytes of non-ASCII characters
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] |= kHost;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= kHost;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kHost;
    for (char c : std::string_view("-._~!$&'()*+,;="))
        t[static_cast<unsigned char>(c)] |= kHost;
    t['/'] |= kEndAuthority;
    t['?'] |= kEndAuthority | kEndPath;
    t['#'] |= kEndAuthority | kEndPath;
    return t;
}
constexpr auto kClasses = makeClasses();

bool isHostChar(unsigned char c) {
    return (kClasses[c] & kHost) != 0;
}

// Position of the first byte of text at or after from whose class has one of the bits, or npos.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a position and a class mask
std::size_t findClass(std::string_view text, std::size_t from, std::uint8_t bits) {
    const char* const begin = text.data();
    const char* const start = scan::skipWordsWithout(begin + from, begin + text.size(), '/', '?', '#', '#');
    for (std::size_t i = static_cast<std::size_t>(start - begin); i < text.size(); ++i)
        if (kClasses[static_cast<unsigned char>(text[i])] & bits) return i;
    return std::string_view::npos;
}

bool readRegName(std::string_view text, std::string& host) {
    bool escaped = false;
    for (unsigned char c : text) {
        if (c == '%')
            escaped = true;
        else if (!isHostChar(c))
            return false;
    }
    if (!escaped) {
        host.assign(text);
        return true;
    }
    // Escapes must be complete, and what they stand for must itself be a host character.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' &&
            (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return false;
    if (!percentDecode(text, host, false)) return false;
    for (unsigned char c : host)
        if (!isHostChar(c)) return false;
    return true;
}

// Digits only; an empty port means none. Long runs of leading zeros are fine,
// values above 65535 (and 0) are not.
bool readPort(std::string_view text, std::optional<int>& port) {
    if (text.empty()) return true;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = value;
    return true;
}

} // namespace

bool percentDecode(std::string_view text, std::string& out, bool plusAsSpace) {
    out.clear();
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Copy the run up to the next character that needs work.
        const char* q = scan::skipWordsWithout(p, end, '%', plusAsSpace ? '+' : '%', '%', '%');
        while (q < end && *q != '%' && (!plusAsSpace || *q != '+'))
            ++q;
        out.append(p, q);
        if (q == end) break;
        if (*q == '+') {
            out.push_back(' ');
            p = q + 1;
            continue;
        }
        if (end - q >= 3) {
            const int h = hexValue(q[1]), l = hexValue(q[2]);
            if (h >= 0 && l >= 0) {
                out.push_back(static_cast<char>(h * 16 + l));
                p = q + 3;
                continue;
            }
        }
        out.push_back('%');
        p = q + 1;
    }
    return isValidUtf8(out);
}

std::optional<Uri> readUri(std::string_view text, std::string_view* error) {
    auto fail = [error](std::string_view reason) -> std::optional<Uri> {
        if (error) *error = reason;
        return std::nullopt;
    };
    if (!isValidUtf8(text)) return fail("invalid UTF-8 in URI");

    Uri uri;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (n == 0 || !isAlpha(text[0])) return fail("missing URI scheme");
    while (i < n && isSchemeChar(text[i]))
        ++i;
    if (i == n || text[i] != ':') return fail("missing URI scheme");
    uri.scheme = text.substr(0, i);
    ++i;

    if (n - i >= 2 && text[i] == '/' && text[i + 1] == '/') {
        i += 2;
        std::size_t end = findClass(text, i, kEndAuthority);
        if (end == std::string_view::npos) end = n;
        std::string_view authority = text.substr(i, end - i);
        i = end;
        uri.hasAuthority = true;

        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            uri.userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
        }
        std::string_view portText;
        bool hasPort = false;
        if (!authority.empty() && authority[0] == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return fail("invalid IPv6 address in URI");
            const std::string_view literal = authority.substr(1, close - 1);
            if (!isIpv6Address(literal)) return fail("invalid IPv6 address in URI");
            uri.host.assign(literal);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return fail("invalid host in URI");
                portText = after.substr(1);
                hasPort = true;
            }
        } else {
            const std::size_t colon = authority.find(':');
            const std::string_view hostText = authority.substr(0, colon);
            if (colon != std::string_view::npos) {
                portText = authority.substr(colon + 1);
                hasPort = true;
            }
            if (!readRegName(hostText, uri.host)) return fail("invalid host in URI");
        }
        if (hasPort && !readPort(portText, uri.port)) return fail("invalid port in URI");
    }

    std::size_t end = findClass(text, i, kEndPath);
    if (end == std::string_view::npos) end = n;
    uri.path = text.substr(i, end - i);
    i = end;
    if (i < n && text[i] == '?') {
        end = text.find('#', i + 1);
        if (end == std::string_view::npos) end = n;
        uri.query = text.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < n) uri.fragment = text.substr(i + 1);
    return uri;
}

} // namespace links

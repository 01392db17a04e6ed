#include "links/text.h"
#include "links/uri.h"
#include "share_link/base64_table.h"

#include <array>
#include <cstring>
#include <limits>

namespace links {

namespace {

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Length of the Unicode white space character (as UTF-8) that starts at s[i], or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
    const std::size_t left = s.size() - i;
    const auto b1 = left > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    const auto b2 = left > 2 ? static_cast<unsigned char>(s[i + 2]) : 0;
    if (c == 0xC2 && (b1 == 0x85 || b1 == 0xA0)) return 2;
    if (left < 3) return 0;
    if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) // U+1680
        return 3;
    if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A && b2 >= 0x80)) // U+2000..U+200A
        return 3;
    if (c == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) // U+2028 U+2029 U+202F
        return 3;
    if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) // U+205F
        return 3;
    if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) // U+3000
        return 3;
    if (c == 0xEF && b1 == 0xBB && b2 == 0xBF) // U+FEFF
        return 3;
    return 0;
}

// Length of the white space character that ends s at position end (exclusive), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
    if (end >= 2 && spaceAt(s.substr(0, end), end - 2) == 2) return 2;
    if (end >= 3 && spaceAt(s.substr(0, end), end - 3) == 3) return 3;
    return 0;
}

using detail::kBase64;

} // namespace

std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = spaceAt(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = spaceBefore(text.substr(begin), end - begin);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Sixteen, then eight ASCII bytes at a time: the common case for links.
        if (end - p >= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if (((a | b) & 0x8080808080808080ULL) == 0) {
                p += 16;
                continue;
            }
        }
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < len) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += len;
    }
    return true;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::int32_t> readInt(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && isAsciiSpace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && isAsciiSpace(static_cast<unsigned char>(text[n - 1])))
        --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n) return std::nullopt;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt; // also keeps the product far from 64-bit overflow
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> readBase64(std::string_view text) {
    std::string unescaped;
    if (text.find('%') != std::string_view::npos) {
        // Its UTF-8 verdict doesn't matter here: bytes that aren't Base64 fail below.
        percentDecode(text, unescaped, false);
        text = unescaped;
    }

    std::size_t dataLen = text.find('=');
    if (dataLen == std::string_view::npos) dataLen = text.size();
    const std::size_t padding = text.size() - dataLen;
    for (std::size_t i = dataLen; i < text.size(); ++i)
        if (text[i] != '=') return std::nullopt;
    const std::size_t rest = dataLen % 4;
    if (rest == 1) return std::nullopt;
    if (padding != 0 && (padding != 4 - rest || rest == 0)) return std::nullopt;

    std::string out;
    out.resize(dataLen / 4 * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 4 <= dataLen; i += 4) {
        const int a = kBase64[in[i]], b = kBase64[in[i + 1]], c = kBase64[in[i + 2]], d = kBase64[in[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t v =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }
    if (rest != 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            const int x = kBase64[in[i + k]];
            if (x < 0) return std::nullopt;
            v |= std::uint32_t(x) << (18 - 6 * k);
        }
        *o++ = static_cast<char>(v >> 16);
        if (rest == 3) *o++ = static_cast<char>(v >> 8);
    }
    return out;
}

} // namespace links

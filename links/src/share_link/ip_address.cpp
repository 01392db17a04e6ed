#include "share_link/ip_address.h"
#include "share_link/hex_digit.h"

namespace links {

namespace {

using detail::isHex;

// Decimal digits without a leading zero (except "0" itself), at most maxValue.
bool readSmallDecimal(std::string_view text, int maxValue) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= maxValue;
}

} // namespace

bool isIpv4Address(std::string_view text) {
    for (int field = 0; field < 4; ++field) {
        const std::size_t dot = field < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !readSmallDecimal(text.substr(0, dot), 255)) return false;
        text.remove_prefix(field < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

bool isIpv6Address(std::string_view text) {
    const std::size_t n = text.size();
    if (n < 2) return false;
    int groups = 0;
    bool ellipsis = false;
    std::size_t i = 0;
    if (text[0] == ':') {
        if (text[1] != ':') return false;
        ellipsis = true;
        i = 2;
    }
    while (i < n) {
        std::size_t end = text.find(':', i);
        if (end == std::string_view::npos) end = n;
        const std::string_view token = text.substr(i, end - i);
        if (end == n && token.find('.') != std::string_view::npos) {
            if (!isIpv4Address(token)) return false;
            groups += 2;
            break;
        }
        if (token.empty() || token.size() > 4) return false;
        for (char c : token)
            if (!isHex(c)) return false;
        ++groups;
        i = end;
        if (i == n) break;
        ++i;                      // the ":"
        if (i == n) return false; // a single trailing ":"
        if (text[i] == ':') {
            if (ellipsis) return false;
            ellipsis = true;
            ++i;
        }
    }
    return ellipsis ? groups <= 7 : groups == 8;
}

bool isIpPrefix(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view address = text.substr(0, slash);
    const std::string_view bits = text.substr(slash + 1);
    if (isIpv4Address(address)) return readSmallDecimal(bits, 32);
    if (isIpv6Address(address)) return readSmallDecimal(bits, 128);
    return false;
}

} // namespace links

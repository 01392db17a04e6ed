#pragma once

#include <string_view>

namespace links {

// Dotted-quad IPv4: four decimal fields 0..255 without leading zeros.
bool isIpv4Address(std::string_view text);
// IPv6 text form (RFC 4291): hex groups, at most one "::", an optional IPv4 tail; no zone.
bool isIpv6Address(std::string_view text);
// An address and a prefix length: "10.0.0.2/32", "fd00::2/128".
bool isIpPrefix(std::string_view text);

} // namespace links

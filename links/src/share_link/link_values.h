#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

// hysteria2 "mport": entries N or A-B (1..65535, A <= B) joined by ","; blank entries
// are skipped, any bad entry makes the whole list absent. Kept entries are written
// back as plain numbers, so "20000 - 30000 , 443" gives "20000-30000,443".
std::optional<std::string> portRanges(const std::optional<std::string>& value);

// hysteria2 "pinSHA256": ":" removed, trimmed, lower-cased; kept only as 64 hex digits.
std::optional<std::string> sha256Hex(const std::optional<std::string>& value);

// wireguard "address": pieces split at ",", trimmed; a piece without "/" gets /128 or /32.
std::vector<std::string> wireguardAddresses(const std::optional<std::string>& value);

// wireguard "reserved": the pieces that read as integers, in order; none gives absent.
std::optional<std::vector<int>> reservedBytes(const std::optional<std::string>& value);

} // namespace links

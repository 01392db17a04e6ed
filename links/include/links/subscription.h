#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace links {

// The share links of a subscription body (plain lines, or one Base64 block of them),
// in body order with duplicates kept. Only the scheme is checked; "http" and "https"
// lines are dropped.
std::vector<std::string> extractShareLinks(std::string_view body);

} // namespace links

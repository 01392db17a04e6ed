#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links::singbox {

// The engine dials, sends SNI and writes Host headers in ASCII only: a name in another
// script must reach it in its IDNA2008 (punycode) form.

// The ASCII form of a host name: as written when it is ASCII already, else its punycode
// form; nothing when the name has none (disallowed characters, too long, not UTF-8).
std::optional<std::string> asciiHostName(std::string_view name);

// asciiHostName() gives a name, without building it for a name that is ASCII already.
bool hasAsciiHostName(std::string_view name);

// A comma-separated host list (the HTTP/2 transport's "host"): pieces trimmed, empty ones
// dropped, each in its ASCII form; nothing when one piece has none.
std::optional<std::vector<std::string>> asciiHostList(std::string_view names);

} // namespace links::singbox

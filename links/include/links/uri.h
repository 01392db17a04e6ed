#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace links {

// A URI as the share-link formats read it. The views point into the text it was
// read from and stay valid only as long as that text.
struct Uri {
    std::string_view scheme;                  // as written
    bool hasAuthority = false;                // "//" followed the scheme
    std::string_view userInfo;                // raw: the authority before its last "@", escapes not decoded
    std::string host;                         // escapes decoded, an IPv6 literal without its brackets
    std::optional<int> port;                  // 1..65535 when written
    std::string_view path;                    // raw
    std::optional<std::string_view> query;    // raw, without "?"
    std::optional<std::string_view> fragment; // raw, without "#"
};

// Reads text as a URI: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
// Lenient about characters in the user-info, path, query and fragment; strict about
// the host (reg-name, IPv4 or a bracketed IPv6 literal) and the port (digits, 1..65535).
// The whole text must be valid UTF-8. On failure gives nothing and, when asked,
// a short fixed reason that never repeats the text.
std::optional<Uri> readUri(std::string_view text, std::string_view* error = nullptr);

// Decodes %XX escapes into out (replacing its contents). A "%" not followed by two hex
// digits stays as written; with plusAsSpace a "+" becomes a space (form components),
// otherwise it stays. False when the result is not valid UTF-8.
bool percentDecode(std::string_view text, std::string& out, bool plusAsSpace);

} // namespace links

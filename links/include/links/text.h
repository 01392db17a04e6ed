#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace links {

// Removes white space at both ends: ASCII white space and the Unicode white space
// characters (no-break space, the U+2000 block, ideographic space, byte-order mark ...)
// as UTF-8. Bytes that are not valid UTF-8 are never removed.
std::string_view trimSpace(std::string_view text);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

// ASCII letters lower-cased; every other byte kept.
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// A decimal integer with an optional sign and optional surrounding white space that
// fits in 32 bits; anything else gives nothing.
std::optional<std::int32_t> readInt(std::string_view text);

// The lenient Base64 reading of share links: %XX escapes are unescaped first, the
// standard and URL-safe alphabets are both accepted, missing "=" padding is added,
// padding that is present must be correct, and any other character (white space and
// line breaks included) fails. Gives the decoded bytes, not checked as UTF-8.
std::optional<std::string> readBase64(std::string_view text);

} // namespace links

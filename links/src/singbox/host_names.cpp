#include "singbox/host_names.h"

#include "links/text.h"

#include <idn2.h>

#include <memory>

namespace links::singbox {

namespace {

// A DNS name is at most 253 ASCII characters, and an ACE label is never shorter than the
// characters it stands for; generous room for combining marks that NFC folds together.
constexpr std::size_t kLongestName = 4096;

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

} // namespace

std::optional<std::string> asciiHostName(std::string_view name) {
    if (isAscii(name)) return std::string(name);
    if (name.size() > kLongestName || name.find('\0') != std::string_view::npos || !isValidUtf8(name))
        return std::nullopt;
    const std::string input(name);
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, Idn2Free> output(raw);
    if (rc != IDN2_OK || !output) return std::nullopt;
    return std::string(output.get());
}

bool hasAsciiHostName(std::string_view name) {
    return isAscii(name) || asciiHostName(name).has_value();
}

std::optional<std::vector<std::string>> asciiHostList(std::string_view names) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t comma = names.find(',');
        const std::string_view piece = trimSpace(names.substr(0, comma));
        if (!piece.empty()) {
            auto ascii = asciiHostName(piece);
            if (!ascii) return std::nullopt;
            out.push_back(std::move(*ascii));
        }
        if (comma == std::string_view::npos) return out;
        names.remove_prefix(comma + 1);
    }
}

} // namespace links::singbox

#pragma once

#include "links/uri.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace links {

// A query value as written; plain when it has neither "%" nor "+", so it needs no decoding.
struct RawValue {
    std::string_view text;
    bool plain = true;
};

// The bytes a query scan has to look at: "&", "=", "%" and "+".
inline constexpr std::array<bool, 256> kQuerySpecial = [] {
    std::array<bool, 256> t{};
    t['&'] = t['='] = t['%'] = t['+'] = true;
    return t;
}();

// Collects the raw values of the query parameters a reader knows, in one pass over the
// query. slotOf(name) gives the slot of a decoded parameter name, or -1; a name that
// occurs twice keeps its last value. Every name and value must decode as UTF-8 (form
// decoding), known or not; false otherwise.
template <std::size_t N, class SlotOf>
bool readQuery(std::optional<std::string_view> query, std::array<std::optional<RawValue>, N>& slots,
               SlotOf slotOf) {
    if (!query) return true;
    std::string scratch;
    const char* p = query->data();
    const char* const end = p + query->size();
    while (true) {
        const char* const start = p;
        const char* eq = nullptr;
        bool nameEncoded = false, valueEscaped = false, valuePlus = false;
        while (true) {
            // Four bytes per step: special characters come every few bytes, too often for word tricks.
            while (end - p >= 4 && !(kQuerySpecial[static_cast<unsigned char>(p[0])] |
                                     kQuerySpecial[static_cast<unsigned char>(p[1])] |
                                     kQuerySpecial[static_cast<unsigned char>(p[2])] |
                                     kQuerySpecial[static_cast<unsigned char>(p[3])]))
                p += 4;
            while (p < end && !kQuerySpecial[static_cast<unsigned char>(*p)])
                ++p;
            if (p == end || *p == '&') break;
            const char c = *p++;
            if (c == '=') {
                if (!eq) eq = p - 1;
            } else if (!eq) {
                nameEncoded = true;
            } else if (c == '%') {
                valueEscaped = true;
            } else {
                valuePlus = true;
            }
        }
        if (p > start) {
            std::string_view name(start, static_cast<std::size_t>((eq ? eq : p) - start));
            const std::string_view value =
                eq ? std::string_view(eq + 1, static_cast<std::size_t>(p - eq - 1)) : std::string_view();
            if (valueEscaped && !percentDecode(value, scratch, true)) return false;
            if (nameEncoded) {
                if (!percentDecode(name, scratch, true)) return false;
                name = scratch;
            }
            const int slot = slotOf(name);
            if (slot >= 0)
                slots[static_cast<std::size_t>(slot)] = RawValue{value, !valueEscaped && !valuePlus};
        }
        if (p == end) break;
        ++p; // the "&"
    }
    return true;
}

// Slot of a parameter name in a reader's table, or -1.
template <std::size_t N> int slotIn(const std::array<std::string_view, N>& names, std::string_view name) {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i].size() == name.size() && names[i][0] == name[0] && names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The decoded value of a slot under the non-empty rule: an empty value counts as absent.
inline std::optional<std::string> formValue(const std::optional<RawValue>& raw) {
    if (!raw || raw->text.empty()) return std::nullopt;
    if (raw->plain) return std::string(raw->text);
    std::string out;
    percentDecode(raw->text, out, true); // already checked by readQuery
    return out;
}

// Truthy rule: "1", or "true" in any letter case.
inline bool truthy(const std::optional<RawValue>& raw) {
    if (!raw) return false;
    if (!raw->plain) {
        const auto value = formValue(raw);
        return value && truthy(RawValue{*value, true});
    }
    const std::string_view v = raw->text;
    if (v == "1") return true;
    if (v.size() != 4) return false;
    static constexpr char kTrue[] = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = v[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTrue[i]) return false;
    }
    return true;
}

} // namespace links

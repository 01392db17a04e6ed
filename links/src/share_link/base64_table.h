#pragma once

#include <array>
#include <cstdint>

namespace links::detail {

// The value of each byte as a Base64 digit, standard and URL-safe alphabets alike; -1 otherwise.
constexpr std::array<std::int16_t, 256> makeBase64Table() {
    std::array<std::int16_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::int16_t>(i);
        t['a' + i] = static_cast<std::int16_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<std::int16_t>(52 + i);
    t['+'] = t['-'] = 62;
    t['/'] = t['_'] = 63;
    return t;
}

inline constexpr auto kBase64 = makeBase64Table();

} // namespace links::detail

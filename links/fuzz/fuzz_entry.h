#pragma once

#include <cstddef>
#include <cstdint>

namespace links {

// Feeds one input through everything hostile text reaches: the link parser, the
// sing-box builder when the link parsed, the subscription extraction, and the URI,
// Base64 and JSON readers on their own. Aborts when an invariant breaks, so the
// fuzzer reports it; returns normally for every rejected input.
void fuzzLinksOne(const std::uint8_t* data, std::size_t size);

} // namespace links

// libFuzzer target: see fuzz_entry.h. Built with -DHC_BUILD_FUZZ=ON and clang (bench/fuzz-links).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    links::fuzzLinksOne(data, size);
    return 0;
}

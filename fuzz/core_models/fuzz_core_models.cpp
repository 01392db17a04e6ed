#include "core_models_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hc_core_models_fuzz::run(data, size);
}

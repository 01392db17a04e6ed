#include "platform/platform.h"

#include "platform/linux_platform.h"

namespace {
std::unique_ptr<Platform>& slot() {
    static std::unique_ptr<Platform> current = std::make_unique<LinuxPlatform>();
    return current;
}
} // namespace

Platform& Platform::instance() {
    return *slot();
}

std::unique_ptr<Platform> Platform::setInstance(std::unique_ptr<Platform> platform) {
    auto previous = std::move(slot());
    slot() = std::move(platform);
    return previous;
}

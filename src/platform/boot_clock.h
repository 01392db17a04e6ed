#pragma once

#include <QString>

#include <chrono>

// A point on the clock that runs on through suspend and ignores changes of the wall clock
// (CLOCK_BOOTTIME), with the boot it belongs to: the clock starts again at every boot, so a
// time saved in one boot means nothing in another.
struct BootInstant {
    QString bootId;
    std::chrono::milliseconds sinceBoot{0};
};

namespace BootClock {
// The system's clock and this boot's id (the kernel's random boot id).
BootInstant now();
} // namespace BootClock

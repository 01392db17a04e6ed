#include "platform/boot_clock.h"

#include <QFile>

#include <ctime>

namespace {

QString readBootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

} // namespace

BootInstant BootClock::now() {
    // The id never changes within a run.
    static const QString bootId = readBootId();
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    return {bootId,
            std::chrono::seconds(value.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::nanoseconds(value.tv_nsec))};
}

#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

class CachedDataFlag;
class CoreGateway;
class CoreQueryGate;

struct DataDurations {
    // Each Core fetch of a value; running out counts as a failure.
    std::chrono::milliseconds fetch{26000};
    // The locations fast path revalidates at most once in this window (inclusive).
    std::chrono::milliseconds revalidationWindow{30000};
    // Usage and sharing refresh this often while connected.
    std::chrono::milliseconds connectedRefresh{60000};
};

// What every cached data value shares.
struct DataContext {
    CoreGateway& gateway;
    CoreQueryGate& gate;
    CachedDataFlag& cachedData;
    DataDurations durations = {};
    // The time of the period-end checks and of the locations fast path.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

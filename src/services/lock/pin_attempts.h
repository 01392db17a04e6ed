#pragma once

#include "platform/boot_clock.h"

#include <QString>

#include <chrono>
#include <optional>

// How long wrong PINs make the next try wait: the first few are free, then the wait
// doubles with each further one up to a ceiling.
struct PinWaitPolicy {
    int freeAttempts = 5;
    std::chrono::milliseconds firstWait{30000};
    std::chrono::milliseconds longestWait{15 * 60 * 1000};

    // The wait after `failures` wrong PINs in a row.
    std::chrono::milliseconds waitAfter(int failures) const;
};

// Wrong PINs in a row and when the next try is allowed, measured on the boot clock (so a
// change of the wall clock moves nothing). Stored as a small JSON object.
struct PinAttempts {
    int failures = 0;
    // When the wait ends; an empty boot id when no wait was set.
    BootInstant nextTry;

    // The wait still to run at `now`. A wait set in another boot cannot be measured, so it
    // runs again in full: a restart never shortens it.
    std::chrono::milliseconds remaining(const BootInstant& now, const PinWaitPolicy& policy) const;
    // The same wait measured in this boot: its end moved into `now`'s boot when it was set
    // in another one.
    PinAttempts anchoredIn(const BootInstant& now, const PinWaitPolicy& policy) const;
    // One more wrong PIN at `now`.
    PinAttempts failedOnceMore(const BootInstant& now, const PinWaitPolicy& policy) const;

    QString toJson() const;
    // None when the text is not such an object.
    static std::optional<PinAttempts> fromJson(const QString& text);
};

#include "features/home/connected_clock.h"

#include <algorithm>

void ConnectedClock::setStart(const std::optional<QDateTime>& start, const QDateTime& wallNow,
                              qint64 monotonicNowMs) {
    if (start == m_start) return;
    m_start = start;
    if (!start) return;
    // A start in the future (the wall clock set back) counts from now.
    const qint64 age = std::max<qint64>(start->msecsTo(wallNow), 0);
    m_origin = monotonicNowMs - age;
}

qint64 ConnectedClock::elapsedSeconds(qint64 monotonicNowMs) const {
    if (!m_start) return 0;
    return std::max<qint64>(monotonicNowMs - m_origin, 0) / 1000;
}

#pragma once

#include <QDateTime>

#include <optional>

// The time connected, on a monotonic clock. The connection reports its start on the wall
// clock; the clock takes the age of that start once, when it learns it, and from then
// on counts monotonic time, so moving the wall clock never moves it. Never negative.
class ConnectedClock {
public:
    // A new start (or none). An unchanged start keeps counting where it is.
    void setStart(const std::optional<QDateTime>& start, const QDateTime& wallNow, qint64 monotonicNowMs);
    bool hasStart() const { return m_start.has_value(); }
    qint64 elapsedSeconds(qint64 monotonicNowMs) const;

private:
    std::optional<QDateTime> m_start;
    // The monotonic time the start corresponds to.
    qint64 m_origin = 0;
};

#pragma once

#include <QtGlobal>

// The waves' motion over a monotonic clock. The phase is the integral of the speed, so a
// change of speed never throws a line to another place; speed and amplitude move to a new
// target over kEaseMs instead of jumping. Times are milliseconds on one monotonic clock.
class WavePhase {
public:
    static constexpr qint64 kEaseMs = 600;
    // A gap longer than this (the clock stopped while nothing was drawn) counts as this long,
    // so the waves carry on where they were instead of leaping.
    static constexpr qint64 kMaxStepMs = 250;

    // Targets are clamped to the ranges the waves are drawn in: speed [0.4, 2.6],
    // amplitude [0.3, 2.2]. The first target is taken at once.
    void setTarget(double speed, double amplitude, qint64 now);
    // Integrates the phase up to `now` (earlier times are ignored).
    void advance(qint64 now);

    // Turns of a line with direction 1, in tens of seconds of unit speed: a line's phase in
    // radians is 2π × dir × phaseTurns().
    double phaseTurns() const { return m_turns; }
    double speed() const { return eased(m_speedFrom, m_speedTo, m_last); }
    double amplitude() const { return eased(m_ampFrom, m_ampTo, m_last); }
    // Still moving toward the last target.
    bool isEasing() const { return m_last - m_easeStart < kEaseMs; }

private:
    double eased(double from, double to, qint64 at) const;

    bool m_started = false;
    qint64 m_last = 0;
    qint64 m_easeStart = -kEaseMs;
    double m_turns = 0;
    double m_speedFrom = 0.9;
    double m_speedTo = 0.9;
    double m_ampFrom = 0.9;
    double m_ampTo = 0.9;
};

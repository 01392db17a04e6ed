/*
 * Integrates the phase of the waves from an eased speed over a millisecond clock. setTarget first
 * advances to `now`, so the old speed is counted up to the moment of change. It then starts a new
 * ease from the current eased speed and amplitude. advance adds turns using the speed at the
 * middle of each step.
 */
#include "features/shared/wave_phase.h"

#include <algorithm>

namespace {

double easeInOutCubic(double t) {
    // The cubic ease is flat at both ends and passes 0.5 at the midpoint, so speed changes begin
    // and end without a jolt.
    return t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) * (-2 * t + 2) / 2;
}

} // namespace

double WavePhase::eased(double from, double to, qint64 at) const {
    const double t = std::clamp(double(at - m_easeStart) / kEaseMs, 0.0, 1.0);
    return from + (to - from) * easeInOutCubic(t);
}

void WavePhase::setTarget(double speed, double amplitude, qint64 now) {
    speed = std::clamp(speed, 0.4, 2.6);
    amplitude = std::clamp(amplitude, 0.3, 2.2);
    // Before the first call there is no ease, so the waves begin directly at their first target.
    if (!m_started) {
        m_started = true;
        m_last = now;
        m_speedFrom = m_speedTo = speed;
        m_ampFrom = m_ampTo = amplitude;
        return;
    }
    advance(now);
    if (speed == m_speedTo && amplitude == m_ampTo) return;
    m_speedFrom = this->speed();
    m_ampFrom = this->amplitude();
    m_speedTo = speed;
    m_ampTo = amplitude;
    m_easeStart = m_last;
}

void WavePhase::advance(qint64 now) {
    if (!m_started) {
        m_started = true;
        m_last = now;
        return;
    }
    if (now <= m_last) return;
    const qint64 step = std::min(now - m_last, kMaxStepMs);
    // The speed at the middle of the step: exact while steady, close while easing.
    const qint64 from = now - step;
    const double mid = eased(m_speedFrom, m_speedTo, from + step / 2);
    // At speed 1, 10000 ms adds one turn; a capped 250 ms step at speed 2 adds 0.05.
    m_turns += mid * double(step) / 10000.0;
    m_last = now;
}

/*
 * Counts whole seconds from m_from down to 0 on a QTimer, emitting changed on start, on each tick
 * and on a stop that changes the reading.
 */
#include "features/auth/countdown.h"

Countdown::Countdown(std::chrono::milliseconds tick, int from, QObject* parent)
    : QObject(parent)
    , m_from(from) {
    m_timer.setInterval(tick);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Example: from 60 with a one-second tick, the 60th tick reads 0 and stops the timer; the
        // clamp keeps a start from 0 at 0.
        m_secondsLeft = std::max(0, m_secondsLeft - 1);
        if (m_secondsLeft == 0) m_timer.stop();
        emit changed();
    });
}

void Countdown::start() {
    m_secondsLeft = m_from;
    m_timer.start();
    emit changed();
}

void Countdown::stop() {
    m_timer.stop();
    // Stopping at 0 emits nothing.
    if (m_secondsLeft == 0) return;
    m_secondsLeft = 0;
    emit changed();
}

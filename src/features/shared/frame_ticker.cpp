/*
 * Runs one shared QTimer whose interval follows the demands recorded per client. The timer stops
 * when no demand remains, runs at the transient interval if any client is transient, and runs at
 * the calm interval otherwise. Each timeout emits tick with now(), which reads the injected clock
 * if one was given and otherwise the time since construction.
 */
#include "features/shared/frame_ticker.h"

#include "core/qml/engine_instance.h"

FrameTicker::FrameTicker(std::function<qint64()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock)) {
    m_elapsed.start();
    // A coarse timer may fire up to about 5% of the interval early or late, which frame pacing at
    // these rates tolerates.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { emit tick(now()); });
}

FrameTicker* FrameTicker::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<FrameTicker>(engine);
}

qint64 FrameTicker::now() const {
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void FrameTicker::setDemand(const QObject* client, Demand demand) {
    if (demand == Demand::none) {
        m_demands.remove(client);
    } else {
        // The destroyed hook is connected once, on a client's first entry; later demand updates
        // for the same client reuse it.
        if (!m_demands.contains(client)) {
            connect(client, &QObject::destroyed, this, [this, client] {
                m_demands.remove(client);
                reschedule();
            });
        }
        m_demands.insert(client, demand);
    }
    reschedule();
}

void FrameTicker::reschedule() {
    if (m_demands.isEmpty()) {
        m_timer.stop();
        return;
    }
    const bool transient = std::any_of(m_demands.cbegin(), m_demands.cend(),
                                       [](Demand demand) { return demand == Demand::transient; });
    const int interval = transient ? kTransientIntervalMs : kCalmIntervalMs;
    // Restarting only when the timer is stopped or the interval changes keeps a running timer's
    // rhythm, so frequent demand updates do not keep pushing the next tick back.
    if (!m_timer.isActive() || m_timer.interval() != interval) m_timer.start(interval);
}

#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace hc {

namespace detail {
class TurnQueue : public QObject {
    Q_OBJECT
public:
    quint64 next = 0;
    quint64 serving = 0;
signals:
    void advanced();
};
} // namespace detail

// Runs operations one after another, in the order they asked: each awaits take() and
// holds the Turn it gets until it is done (the Turn's destruction passes the turn on,
// also when the operation throws). For read-modify-write sequences over a store that
// must not interleave at their waits.
class SerialTurns {
    using Queue = detail::TurnQueue;

public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<Queue> queue)
            : m_queue(std::move(queue)) {}
        Turn(Turn&& other) noexcept = default;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (!m_queue) return;
            ++m_queue->serving;
            emit m_queue->advanced();
        }

    private:
        std::shared_ptr<Queue> m_queue;
    };

    SerialTurns()
        : m_queue(std::make_shared<Queue>()) {}

    QCoro::Task<Turn> take();
    // An operation holds the turn or waits for it.
    bool busy() const { return m_queue->serving != m_queue->next; }

private:
    std::shared_ptr<Queue> m_queue;
};

} // namespace hc

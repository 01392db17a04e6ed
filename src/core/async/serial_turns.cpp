#include "core/async/serial_turns.h"

#include <qcoro/qcorosignal.h>

namespace hc {

QCoro::Task<SerialTurns::Turn> SerialTurns::take() {
    // The queue, not this object: a waiter may outlive the owner.
    std::shared_ptr<Queue> queue = m_queue;
    const quint64 mine = queue->next++;
    while (queue->serving != mine)
        co_await qCoro(queue.get(), &Queue::advanced);
    co_return Turn(queue);
}

} // namespace hc

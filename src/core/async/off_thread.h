#pragma once

#include "core/async/with_timeout.h"

#include <QThreadPool>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace hc {

// Runs `work` on Qt's thread pool and resumes on the event loop's thread with its result
// (or rethrows its failure there). For pure computations that are slow on purpose, such
// as a password hash, which would otherwise freeze the window; `work` must touch nothing
// the event loop owns.
template <typename T> QCoro::Task<T> offThread(std::function<T()> work) {
    auto state = std::make_shared<detail::RaceState<T>>();
    QThreadPool::globalInstance()->start([state, work = std::move(work)] {
        std::exception_ptr error;
        std::optional<T> value;
        try {
            value = work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued to the state's signal object, which lives on the event loop's thread.
        QMetaObject::invokeMethod(
            &state->signal,
            [state, error, value = std::move(value)]() mutable {
                state->error = error;
                state->value = std::move(value);
                state->done = true;
                emit state->signal.settled();
            },
            Qt::QueuedConnection);
    });
    if (!state->done) co_await qCoro(&state->signal, &detail::RaceSignal::settled);
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

} // namespace hc

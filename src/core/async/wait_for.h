#pragma once

#include "core/async/with_timeout.h"

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

namespace hc {

// Runs a nested event loop until `task` finishes and returns its result,
// rethrowing its exception (QCoro's own waitFor never returns when a task throws).
template <typename T> T waitFor(QCoro::Task<T> task) {
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runToState<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QObject::connect(&state->signal, &detail::RaceSignal::settled, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

} // namespace hc

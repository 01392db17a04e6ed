#pragma once

#include "core/async/with_timeout.h"

#include <functional>
#include <memory>

namespace hc {

// Runs one operation at a time: callers that arrive while it runs share its
// result instead of starting another.
template <typename T> class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;
    // Callers already waiting still get the result; only the bookkeeping stops.
    ~SingleFlight() { QObject::disconnect(m_settledConnection); }

    bool isRunning() const { return m_inflight != nullptr; }

    // The next run starts a new operation; callers of the running one still get its result.
    void forget() {
        QObject::disconnect(m_settledConnection);
        m_inflight.reset();
    }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start) {
        auto state = m_inflight;
        if (!state) {
            state = std::make_shared<detail::RaceState<T>>();
            m_inflight = state;
            QObject::disconnect(m_settledConnection);
            m_settledConnection = QObject::connect(&state->signal, &detail::RaceSignal::settled,
                                                   &state->signal, [this, raw = state.get()] {
                                                       if (m_inflight.get() == raw) m_inflight.reset();
                                                   });
            detail::runToState<T>(start(), state);
        }
        if (!state->done) co_await qCoro(&state->signal, &detail::RaceSignal::settled);
        if (state->error) std::rethrow_exception(state->error);
        // A copy for each caller: co_return would move out of the state they share.
        if constexpr (!std::is_void_v<T>) co_return T(*state->value);
    }

private:
    std::shared_ptr<detail::RaceState<T>> m_inflight;
    QMetaObject::Connection m_settledConnection;
};

} // namespace hc

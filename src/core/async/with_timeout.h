#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace hc::detail {

class RaceSignal : public QObject {
    Q_OBJECT
signals:
    void settled();
};

template <typename T> struct RaceState {
    RaceSignal signal;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

// Resumes one waiting coroutine at most once, on a later turn of the event loop,
// however many of the events it waits for call wake(), and in whatever order.
class Wakeup : public QObject {
public:
    struct Awaiter {
        Wakeup& wakeup;
        bool await_ready() const noexcept { return wakeup.m_woken; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    // co_await wakeup.woken()
    Awaiter woken() { return Awaiter{*this}; }

    void wake() {
        if (m_woken) return;
        m_woken = true;
        if (!m_waiter) return;
        // Queued to this object, so it is dropped if the waiter's frame goes first.
        QMetaObject::invokeMethod(
            this, [this] { std::exchange(m_waiter, {}).resume(); }, Qt::QueuedConnection);
    }

private:
    bool m_woken = false;
    std::coroutine_handle<> m_waiter;
};

template <typename T> QCoro::Task<> runToState(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    emit state->signal.settled();
}

} // namespace hc::detail

namespace hc {

// Waits for `task` at most `limit`. The task is not cancelled when the limit
// passes: it runs on, and its late result is dropped. A failure within the limit
// is rethrown. Returns none (or false for void) on time-out.
template <typename T>
auto withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
    -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runToState<T>(std::move(task), state);
    if (!state->done) {
        // The limit and the task may both end in one turn of the event loop: the
        // waiter is woken once, and then looks at which of them has happened.
        detail::Wakeup wakeup;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &state->signal, &detail::RaceSignal::settled);
        QObject::connect(&state->signal, &detail::RaceSignal::settled, &wakeup, [&wakeup] { wakeup.wake(); });
        timer.start(limit);
        co_await wakeup.woken();
    }
    if (!state->done) {
        if constexpr (std::is_void_v<T>)
            co_return false;
        else
            co_return std::nullopt;
    }
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// The failure of within() when the limit passes first.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(std::chrono::milliseconds limit)
        : std::runtime_error("timed out after " + std::to_string(limit.count()) + " ms") {}
};

// Like withTimeout, but the expiry of the limit is a failure (TimeoutError), so a
// chain of bounded steps reads as one try block.
template <typename T> QCoro::Task<T> within(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto result = co_await withTimeout(std::move(task), limit);
    if (!result) throw TimeoutError(limit);
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

} // namespace hc

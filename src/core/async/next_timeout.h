#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace hc {

// `co_await hc::NextTimeout(timer)` waits for the timer's next timeout, whether or not
// it runs yet (QCoro's own timer awaiter returns at once for a stopped timer), and
// resumes once, inside the timer's turn. A timer destroyed first resumes the waiter too.
// (It avoids qCoro(timer, &QTimer::timeout), which binds a null QPrivateSignal reference.)
class NextTimeout {
public:
    explicit NextTimeout(QTimer& timer)
        : m_timer(&timer) {}
    // Movable until awaited (the compiler may move it into the coroutine frame).
    NextTimeout(NextTimeout&&) = default;
    NextTimeout(const NextTimeout&) = delete;
    NextTimeout& operator=(const NextTimeout&) = delete;
    ~NextTimeout() { disconnect(); }

    bool await_ready() const noexcept { return m_timer.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto wake = [this, waiter] {
            disconnect();
            waiter.resume();
        };
        m_fired = QObject::connect(m_timer.data(), &QTimer::timeout, wake);
        m_gone = QObject::connect(m_timer.data(), &QObject::destroyed, wake);
    }
    void await_resume() const noexcept {}

private:
    void disconnect() {
        QObject::disconnect(m_fired);
        QObject::disconnect(m_gone);
    }

    QPointer<QTimer> m_timer;
    QMetaObject::Connection m_fired;
    QMetaObject::Connection m_gone;
};

} // namespace hc

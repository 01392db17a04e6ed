#pragma once

#include "core/async/async_value_base.h"
#include "core/async/with_timeout.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The failure that waiters of a value get when it is destroyed first.
class AsyncValueDisposed : public std::runtime_error {
public:
    AsyncValueDisposed()
        : std::runtime_error("value disposed") {}
};

// An observable value of type T that is loading, holds a value or has failed: the
// typed holder of AsyncValueBase. The computation is a coroutine given a Run; it
// answers by returning (or throwing) and may publish earlier answers through
// Run::emitValue (a saved copy before the fresh one). T must be copyable and
// equality-comparable: an answer equal to the value held changes nothing.
template <typename T> class AsyncValue : public AsyncValueBase {
public:
    // One computation, as its coroutine sees it. Copies are cheap.
    class Run {
    public:
        // False once a newer computation started or the value is gone: from then on
        // the computation must not write, mark or touch its value's members.
        bool current() const { return m_owner && m_owner->generation() == m_generation; }
        // Publishes an answer ahead of the final one; ignored once overtaken.
        void emitValue(T value) const {
            if (current()) m_owner->answer(m_generation, std::move(value), nullptr);
        }

    private:
        friend class AsyncValue;
        Run(AsyncValue* owner, quint64 generation)
            : m_owner(owner)
            , m_generation(generation) {}
        QPointer<AsyncValue> m_owner;
        quint64 m_generation;
    };

    using Compute = std::function<QCoro::Task<T>(Run)>;

    explicit AsyncValue(Compute compute = {}, QObject* parent = nullptr)
        : AsyncValueBase(parent)
        , m_compute(std::move(compute)) {}
    ~AsyncValue() override { m_answer->release(true); }

    // The value last answered (kept while a recomputation runs); none before the
    // first answer and after a failure.
    const std::optional<T>& value() const { return m_value; }

    // Once the current computation (started if needed) has answered: the value or
    // the failure held then. A waiter whose computation is overtaken waits for the
    // newer one instead.
    QCoro::Task<T> result() {
        ensure();
        QPointer<AsyncValue> self(this);
        std::shared_ptr<Answer> answer = m_answer;
        while (true) {
            // Waiters resume on a later turn of the event loop, never inside settle().
            if (!answer->done) co_await qCoro(&answer->signal, &hc::detail::RaceSignal::settled);
            if (answer->disposed || !self) throw AsyncValueDisposed();
            if (answer == self->m_answer) break;
            answer = self->m_answer;
        }
        if (self->hasError()) std::rethrow_exception(self->error());
        co_return T(*self->m_value);
    }

protected:
    // For subclasses whose computation is a member function.
    void setCompute(Compute compute) { m_compute = std::move(compute); }

private:
    // The first answer of one computation, as its waiters see it.
    struct Answer {
        hc::detail::RaceSignal signal;
        bool done = false;
        bool disposed = false;

        // Wakes the waiters of an answer that will never come.
        void release(bool gone) {
            disposed = gone;
            if (done) return;
            done = true;
            emit signal.settled();
        }
    };

    void startComputation(quint64 generation) override {
        auto previous = std::exchange(m_answer, std::make_shared<Answer>());
        run(m_compute, generation);
        previous->release(false);
    }

    // Holds its own copy of the computation, so it may outlive the value.
    QCoro::Task<> run(Compute compute, quint64 generation) {
        QPointer<AsyncValue> self(this);
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value = co_await compute(Run(this, generation));
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) self->answer(generation, std::move(value), failure);
    }

    void answer(quint64 generation, std::optional<T> value, std::exception_ptr failure) {
        if (generation != this->generation()) return;
        const std::shared_ptr<Answer> answer = m_answer;
        const bool valueChanged = m_value != value;
        m_value = std::move(value);
        settle(valueChanged, m_value.has_value(), failure);
        if (answer->done || answer != m_answer) return;
        answer->done = true;
        emit answer->signal.settled();
    }

    Compute m_compute;
    std::optional<T> m_value;
    std::shared_ptr<Answer> m_answer = std::make_shared<Answer>();
};

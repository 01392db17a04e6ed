#pragma once

#include <QObject>

#include <exception>

// The untyped half of an observable value that is loading, holds a value or has
// failed (see AsyncValue<T>). Observers connect to `changed`.
//
// Life cycle: nothing is computed until the first observation (ensure(), or
// reading through a typed accessor that calls it). invalidate() then starts a
// fresh computation and overtakes the running one: its answer is dropped, and its
// side effects must check AsyncValue<T>::Run::current() first. While a
// computation runs, the previous value (or error) stays readable and isLoading()
// is true.
class AsyncValueBase : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncValueBase)
public:
    ~AsyncValueBase() override = default;

    // True from the start of a computation until its first answer.
    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_hasValue; }
    bool hasError() const { return m_error != nullptr; }
    // The failure of the last finished computation; null when it answered a value.
    std::exception_ptr error() const { return m_error; }
    // Raised by every computation started; an answer counts only for the newest.
    quint64 generation() const { return m_generation; }
    bool isStarted() const { return m_generation > 0; }

    // The first observation: starts the first computation, once.
    void ensure();
    // Recomputes a value that has been observed; an unobserved one stays idle.
    void invalidate();
    // A fresh answer is wanted now (a user's refresh): recomputes, observed or not.
    // Subclasses may also drop shared work they would otherwise join.
    virtual void refresh();

signals:
    // Any change of loading, value or error.
    void changed();

protected:
    explicit AsyncValueBase(QObject* parent = nullptr);

    // Starts computation `generation`; called with the state already loading.
    virtual void startComputation(quint64 generation) = 0;
    // Records an answer of the current computation and notifies when anything changed.
    void settle(bool valueChanged, bool hasValue, std::exception_ptr error);

private:
    void begin();

    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_hasValue = false;
    std::exception_ptr m_error;
};

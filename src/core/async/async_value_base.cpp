/*
 * Funnels ensure, invalidate and refresh into begin(), which numbers a new computation, marks it
 * loading, notifies once and has the subclass start it; settle() then records the answer and
 * notifies.
 */
#include "core/async/async_value_base.h"

AsyncValueBase::AsyncValueBase(QObject* parent)
    : QObject(parent) {}

void AsyncValueBase::ensure() {
    if (!isStarted()) begin();
}

void AsyncValueBase::invalidate() {
    if (isStarted()) begin();
}

void AsyncValueBase::refresh() {
    begin();
}

void AsyncValueBase::begin() {
    const quint64 generation = ++m_generation;
    if (!m_loading) {
        m_loading = true;
        emit changed();
    }
    // A notified observer may have started a newer computation already.
    if (generation == m_generation) startComputation(generation);
}

void AsyncValueBase::settle(bool valueChanged, bool hasValue, std::exception_ptr error) {
    // Any error, held or new, counts as a change, so two failures in a row still notify.
    const bool changedNow = valueChanged || m_loading || hasValue != m_hasValue || error || m_error;
    m_loading = false;
    m_hasValue = hasValue;
    m_error = std::move(error);
    if (changedNow) emit changed();
}

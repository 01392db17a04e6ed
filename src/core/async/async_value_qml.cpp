/*
 * Exposes an AsyncValueBase to QML: each property reader goes through observed(), whose ensure()
 * makes the first read start the computation, and the source's changed signal is relayed as this
 * object's own.
 */
#include "core/async/async_value_qml.h"

AsyncValueQml::AsyncValueQml(AsyncValueBase& source, ToVariant toVariant, Wording wording, QObject* parent)
    : QObject(parent)
    , m_source(&source)
    , m_toVariant(std::move(toVariant))
    , m_wording(std::move(wording)) {
    connect(&source, &AsyncValueBase::changed, this, &AsyncValueQml::changed);
}

AsyncValueBase& AsyncValueQml::observed() {
    m_source->ensure();
    return *m_source;
}

bool AsyncValueQml::loading() {
    // A source already destroyed leaves the QPointer null and reads as idle: not loading, no
    // value, no error.
    return m_source && observed().isLoading();
}

bool AsyncValueQml::hasValue() {
    return m_source && observed().hasValue();
}

QVariant AsyncValueQml::value() {
    return hasValue() ? m_toVariant() : QVariant();
}

bool AsyncValueQml::hasError() {
    return m_source && observed().hasError();
}

QString AsyncValueQml::error() {
    return hasError() && m_wording ? m_wording(m_source->error()) : QString();
}

void AsyncValueQml::refresh() {
    if (m_source) m_source->refresh();
}

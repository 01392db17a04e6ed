#include "core/network/connectivity_type.h"

#include "core/network/connectivity_provider.h"

#include <QPointer>

ConnectivityType::ConnectivityType(ConnectivitySource& source, QObject* parent)
    : QObject(parent) {
    readOnce(source);
    connect(&source, &ConnectivitySource::kindsChanged, this, &ConnectivityType::update);
}

QCoro::Task<> ConnectivityType::readOnce(ConnectivitySource& source) {
    QPointer<ConnectivityType> self(this);
    QList<ConnectionKind> kinds;
    try {
        kinds = co_await source.currentKinds();
    } catch (...) {
        // A failed query changes nothing: the change stream still reports.
        co_return;
    }
    if (!self) co_return; // torn down while the query ran
    update(kinds);
}

void ConnectivityType::update(const QList<ConnectionKind>& kinds) {
    m_kind = pickConnectivityType(kinds);
    m_loading = false;
    emit changed();
}

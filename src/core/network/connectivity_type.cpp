#include "core/network/connectivity_type.h"

#include "core/network/connectivity_provider.h"

ConnectivityType::ConnectivityType(ConnectivitySource& source, QObject* parent)
    : QObject(parent) {
    readKindsOnce(source, this, [this](const QList<ConnectionKind>& kinds) { update(kinds); });
    connect(&source, &ConnectivitySource::kindsChanged, this, &ConnectivityType::update);
}

void ConnectivityType::update(const QList<ConnectionKind>& kinds) {
    m_kind = pickConnectivityType(kinds);
    m_loading = false;
    emit changed();
}

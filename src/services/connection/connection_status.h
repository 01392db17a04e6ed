#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ConnectionStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConnectionStatus)

// The user-visible connection, as the connection manager publishes it.
enum class ConnectionStatus {
    // No tunnel and nothing in progress.
    idle,
    // A connect started: candidates are being ranked or a grant is being requested.
    requestingProfile,
    // A profile was handed to the tunnel adapter.
    connecting,
    // Core issued the grant but its configuration is not ready yet; the manager polls.
    configPending,
    // The adapter reported the tunnel up.
    connected,
    disconnecting,
    // The last connect failed or the tunnel broke; the state's error says why.
    error,
};
Q_ENUM_NS(ConnectionStatus)

} // namespace ConnectionStatuses

using ConnectionStatus = ConnectionStatuses::ConnectionStatus;

// "ConnectionStatus." followed by the member name.
QString toString(ConnectionStatus status);
// The member name alone ("configPending"), for stable machine-readable keys.
QString statusName(ConnectionStatus status);

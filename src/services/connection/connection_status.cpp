/*
 * Turns a ConnectionStatus into its member name through Qt's meta-enum data; toString adds a fixed
 * prefix.
 */
#include "services/connection/connection_status.h"

#include <QMetaEnum>

QString statusName(ConnectionStatus status) {
    const QMetaEnum meta = QMetaEnum::fromType<ConnectionStatus>();
    return QLatin1String(meta.valueToKey(static_cast<int>(status)));
}

QString toString(ConnectionStatus status) {
    return QStringLiteral("ConnectionStatus.") + statusName(status);
}

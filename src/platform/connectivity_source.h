#pragma once

#include "platform/connection_kind.h"
#include "platform/network_interface_info.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

// The operating system's view of the active network interfaces: one kind per
// interface, read once on demand or followed through kindsChanged.
class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The kinds of the interfaces active right now; may throw when the system can't be asked.
    virtual QCoro::Task<QList<ConnectionKind>> currentKinds() = 0;
    // Every interface the system lists right now, down ones and loopback included.
    virtual QList<NetworkInterfaceInfo> interfaces() = 0;

    // The source of the platform the client runs on.
    static std::unique_ptr<ConnectivitySource> create();

signals:
    // A changed list; a list equal to the previous one is never delivered twice in a row.
    void kindsChanged(const QList<ConnectionKind>& kinds);
};

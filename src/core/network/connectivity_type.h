#pragma once

#include "platform/connectivity_source.h"

#include <QObject>

#include <qcoro/qcorotask.h>

// The one kind that stands for the current connection, undebounced; used only to
// pick an icon. Built once and kept for the run.
class ConnectivityType : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectivityType)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(ConnectionKinds::ConnectionKind kind READ kind NOTIFY changed)
public:
    explicit ConnectivityType(ConnectivitySource& source, QObject* parent = nullptr);

    bool isLoading() const { return m_loading; }
    // `none` while loading.
    ConnectionKind kind() const { return m_kind; }

signals:
    // Emitted for every reading, also when the kind stays the same.
    void changed();

private:
    void update(const QList<ConnectionKind>& kinds);

    ConnectionKind m_kind = ConnectionKind::none;
    bool m_loading = true;
};

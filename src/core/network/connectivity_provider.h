#pragma once

#include "platform/connection_kind.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class ConnectivitySource;

// True when no interface is active: the list is empty or holds only `none`.
bool isOffline(const QList<ConnectionKind>& kinds);

// The one kind shown for a list: wifi, else ethernet, else mobile, else the first
// entry, else none.
ConnectionKind pickConnectivityType(const QList<ConnectionKind>& kinds);

// Asks the source once for the current kinds and hands them to `use`, unless
// `context` is gone by then. A failed query hands nothing: the change stream still reports.
QCoro::Task<> readKindsOnce(ConnectivitySource& source, QObject* context,
                            std::function<void(const QList<ConnectionKind>&)> use);

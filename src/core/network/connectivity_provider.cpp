#include "core/network/connectivity_provider.h"

#include "platform/connectivity_source.h"

#include <QPointer>

#include <algorithm>

QCoro::Task<> readKindsOnce(ConnectivitySource& source, QObject* context,
                            std::function<void(const QList<ConnectionKind>&)> use) {
    QPointer<QObject> alive(context);
    QList<ConnectionKind> kinds;
    try {
        kinds = co_await source.currentKinds();
    } catch (...) {
        co_return;
    }
    if (alive) use(kinds);
}

bool isOffline(const QList<ConnectionKind>& kinds) {
    return std::all_of(kinds.begin(), kinds.end(),
                       [](ConnectionKind k) { return k == ConnectionKind::none; });
}

ConnectionKind pickConnectivityType(const QList<ConnectionKind>& kinds) {
    for (const auto preferred : {ConnectionKind::wifi, ConnectionKind::ethernet, ConnectionKind::mobile}) {
        if (kinds.contains(preferred)) return preferred;
    }
    return kinds.isEmpty() ? ConnectionKind::none : kinds.first();
}

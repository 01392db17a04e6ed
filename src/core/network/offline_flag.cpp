#include "core/network/offline_flag.h"

#include "core/network/connectivity_provider.h"

OfflineFlag::OfflineFlag(ConnectivitySource& source, std::chrono::milliseconds debounce, QObject* parent)
    : QObject(parent) {
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] { commit(m_pending); });

    readKindsOnce(source, this, [this](const QList<ConnectionKind>& kinds) { report(isOffline(kinds)); });
    connect(&source, &ConnectivitySource::kindsChanged, this,
            [this](const QList<ConnectionKind>& kinds) { report(isOffline(kinds)); });
}

void OfflineFlag::report(bool offline) {
    if (!m_hasCommitted) {
        m_hasCommitted = true;
        commit(offline);
        return;
    }
    m_debounce.stop();
    if (offline == m_committed) return;
    m_pending = offline;
    m_debounce.start();
}

void OfflineFlag::commit(bool offline) {
    m_committed = offline;
    emit changed();
}

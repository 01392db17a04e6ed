#pragma once

#include "platform/connectivity_source.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

// Whether the computer has no network at all. The first reading is committed at
// once; every later change must hold for the debounce time after its last report.
// Built once and kept for the run; destroying it (container teardown) stops the
// timer and the subscription, and nothing is committed after that.
class OfflineFlag : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OfflineFlag)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kDebounce{3000};

    explicit OfflineFlag(ConnectivitySource& source, std::chrono::milliseconds debounce = kDebounce,
                         QObject* parent = nullptr);

    // True until the first value is committed.
    bool isLoading() const { return !m_hasCommitted; }
    // The committed value; false while loading, which consumers read as online.
    bool offline() const { return m_committed; }

signals:
    // Emitted on every commit.
    void changed();

private:
    void report(bool offline);
    void commit(bool offline);

    QTimer m_debounce;
    bool m_pending = false;
    bool m_committed = false;
    bool m_hasCommitted = false;
};

#pragma once

#include "platform/connection_kind.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class ConnectivitySource;
class ResumeSource;
class TunnelControl;

// Keeps an established tunnel alive, for the adapter that owns it (through
// TunnelControl). While the engine runs it watches:
// - health: a delay probe every `healthPeriod`; three failures in a row start recovery;
// - sleep: after a resume the failure count is set to 2, and a probe runs at once;
// - the network: a change of the physical connection kinds (after a quiet time from
//   the start, debounced) starts recovery; going fully offline only waits;
// - other VPNs: one coming up makes the tunnel step aside (idle).
// Recovery runs up to five attempts with pauses: reload the engine and probe, else
// restart it and probe after a grace period; a probe decides every success. It
// publishes reconnecting, then connected or, when all attempts failed, failed.
//
// Lifecycle: the adapter calls start() and startRivalWatch() when an engine prints its
// start line, stop() / stopRivalWatch() / abortRecovery() when it stops the tunnel, and
// engineExited() when the engine ended on its own. A probe, attempt or loop overtaken
// by abortRecovery() or a newer start() gives up at its next step and publishes nothing.
class TunnelResilience : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelResilience)
public:
    static constexpr int kAttempts = 5;
    static constexpr int kFailuresForRecovery = 3;
    static constexpr char kExitReason[] = "sing-box exited unexpectedly";

    struct Settings {
        std::chrono::milliseconds healthPeriod{20000};
        std::chrono::milliseconds networkDebounce{1200};
        // Network reports this soon after the start are the tunnel's own doing.
        std::chrono::milliseconds networkQuiet{15000};
        std::chrono::milliseconds rivalPeriod{8000};
        // After failed attempts 1 to 4.
        std::array<std::chrono::milliseconds, kAttempts - 1> pauses{
            std::chrono::seconds(3), std::chrono::seconds(6), std::chrono::seconds(12),
            std::chrono::seconds(20)};
        // After an accepted reload, before the probe.
        std::chrono::milliseconds reloadSettle{3000};
        // After a restarted engine printed its start line, before the probe: its
        // outbound may need a moment for its first connection.
        std::chrono::milliseconds restartGrace{2000};
        // The longest an attempt may take; the owner derives it from the limits of the
        // steps an attempt waits for (reload, settle, probes, stop, start), so that it
        // only ends an attempt that hangs outside them.
        std::chrono::milliseconds attemptLimit{70000};
        // The monotonic clock; a steady clock by default.
        std::function<std::chrono::milliseconds()> now;
    };

    // `connectivity` and `resume` may be null: then there is no network, rival or
    // sleep watch. They must outlive this object.
    TunnelResilience(TunnelControl& control, Settings settings, ConnectivitySource* connectivity,
                     ResumeSource* resume, QObject* parent = nullptr);
    ~TunnelResilience() override;

    // Starts (or restarts) the health, sleep and network watch.
    void start();
    void stop();
    void startRivalWatch();
    void stopRivalWatch();
    // Ends any recovery: its loop and attempt stop at their next step, silently.
    void abortRecovery();
    // The engine ended on its own while connected: stop watching and recover.
    void engineExited();
    // Starts recovery for `reason` unless one runs (or the tunnel never had a link).
    void beginRecovery(const QString& reason);

    bool isWatching() const { return m_watching; }
    bool isRivalWatchRunning() const { return m_rivalTimer.isActive(); }
    bool isRecovering() const { return m_recovering; }
    int healthFailures() const { return m_healthFailures; }

private:
    QCoro::Task<> runHealthCheck();
    QCoro::Task<> checkForRival();
    QCoro::Task<> runRecoveryLoop(QString reason);
    QCoro::Task<bool> attemptOneRecovery(int attempt, int recoveryGeneration, int serial, QString reason);
    QCoro::Task<bool> attemptWithin(int attempt, int recoveryGeneration, QString reason);
    void onResumed(qint64 gapMs);
    void onKindsReported(const QList<ConnectionKind>& kinds);
    void evaluateNetwork();
    std::chrono::milliseconds now() const;

    TunnelControl& m_control;
    const Settings m_settings;
    ConnectivitySource* const m_connectivity;
    ResumeSource* const m_resume;

    bool m_watching = false;
    // Raised at every start() and stop(): a probe or query of older watchers is dropped.
    int m_watchGeneration = 0;
    int m_healthFailures = 0;
    std::chrono::milliseconds m_startedAt{0};
    std::optional<QSet<ConnectionKind>> m_lastPhysical;
    QList<ConnectionKind> m_pendingReport;
    QTimer m_healthTimer;
    QTimer m_debounce;
    QTimer m_rivalTimer;
    QList<QMetaObject::Connection> m_feeds;

    bool m_recovering = false;
    int m_recoveryGeneration = 0;
    // Raised for every attempt and when its time ran out: only the current one may act.
    int m_attemptSerial = 0;
};

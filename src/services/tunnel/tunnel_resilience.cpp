/*
 * Implements TunnelResilience's watching and recovery on the event loop. Health, debounce and
 * rival timers, plus the connectivity and resume feeds, each lead to beginRecovery or stepAside.
 * beginRecovery detaches runRecoveryLoop, which runs each attempt through attemptWithin:
 * attemptOneRecovery under a time limit. Three counters guard overlapping coroutines:
 * m_watchGeneration drops stale probes and baseline queries, m_recoveryGeneration ends stale
 * loops, and m_attemptSerial silences stale attempts. stop() ends only the feeds and timers; a
 * running recovery goes on until abortRecovery().
 */
#include "services/tunnel/tunnel_resilience.h"

#include "core/async/detach.h"
#include "core/async/with_timeout.h"
#include "core/logging/app_logger.h"
#include "core/network/connectivity_provider.h"
#include "platform/connectivity_source.h"
#include "platform/resume_source.h"
#include "services/tunnel/rival_vpn_check.h"
#include "services/tunnel/tunnel_control.h"

#include <QMetaEnum>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>

namespace {

// Keeps only wifi, ethernet and mobile, so virtual interfaces never count as a network change; the
// set also merges duplicates, e.g. [wifi, wifi, ethernet] gives {wifi, ethernet}.
QSet<ConnectionKind> physicalKinds(const QList<ConnectionKind>& kinds) {
    QSet<ConnectionKind> physical;
    for (ConnectionKind kind : kinds) {
        if (kind == ConnectionKind::wifi || kind == ConnectionKind::ethernet ||
            kind == ConnectionKind::mobile)
            physical.insert(kind);
    }
    return physical;
}

QString kindsText(const QList<ConnectionKind>& kinds) {
    const QMetaEnum names = QMetaEnum::fromType<ConnectionKind>();
    QStringList words;
    for (ConnectionKind kind : kinds)
        words << QString::fromLatin1(names.valueToKey(static_cast<int>(kind)));
    return words.join(QStringLiteral(", "));
}

// A monotonic clock, so a wall-clock change cannot shorten or stretch the quiet period after
// start().
std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

// Timers are only set up here: start() starts the health timer, startRivalWatch() the rival timer,
// and each report restarts the single-shot debounce. Timer slots cannot await, so the coroutines
// are detached.
TunnelResilience::TunnelResilience(TunnelControl& control, Settings settings,
                                   ConnectivitySource* connectivity, ResumeSource* resume, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_settings(std::move(settings))
    , m_connectivity(connectivity)
    , m_resume(resume) {
    m_healthTimer.setInterval(m_settings.healthPeriod);
    connect(&m_healthTimer, &QTimer::timeout, this,
            [this] { hc::detach(runHealthCheck(), QStringLiteral("Tunnel health check")); });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_settings.networkDebounce);
    connect(&m_debounce, &QTimer::timeout, this, &TunnelResilience::evaluateNetwork);
    m_rivalTimer.setInterval(m_settings.rivalPeriod);
    connect(&m_rivalTimer, &QTimer::timeout, this,
            [this] { hc::detach(checkForRival(), QStringLiteral("Rival VPN check")); });
}

TunnelResilience::~TunnelResilience() {
    stop();
}

std::chrono::milliseconds TunnelResilience::now() const {
    return m_settings.now ? m_settings.now() : steadyNow();
}

// Calls stop() first so feeds are never connected twice; the new watch number lets a baseline
// answer from an older start be told apart.
void TunnelResilience::start() {
    stop();
    m_watching = true;
    const int watch = ++m_watchGeneration;
    m_healthFailures = 0;
    m_startedAt = now();
    // Cleared so the first report or query answer after this start becomes the baseline, not the
    // set from an earlier tunnel.
    m_lastPhysical.reset();
    if (m_connectivity) {
        // The first answer is the baseline, unless a report came first.
        hc::detach(readKindsOnce(*m_connectivity, this,
                                 [this, watch](const QList<ConnectionKind>& kinds) {
                                     // A report that arrived before this answer has already set
                                     // the baseline and wins; an answer for an older watch is
                                     // ignored.
                                     if (watch == m_watchGeneration && !m_lastPhysical)
                                         m_lastPhysical = physicalKinds(kinds);
                                 }),
                   QStringLiteral("Network query"));
        m_feeds << connect(m_connectivity, &ConnectivitySource::kindsChanged, this,
                           &TunnelResilience::onKindsReported);
    }
    if (m_resume) m_feeds << connect(m_resume, &ResumeSource::resumed, this, &TunnelResilience::onResumed);
    m_healthTimer.start();
}

// Raising the watch number makes an in-flight probe or baseline query drop its result. The rival
// timer and any recovery are left running.
void TunnelResilience::stop() {
    m_watching = false;
    ++m_watchGeneration;
    for (const QMetaObject::Connection& feed : std::as_const(m_feeds))
        disconnect(feed);
    m_feeds.clear();
    m_debounce.stop();
    m_healthTimer.stop();
}

// The rival check needs the interface list from the connectivity source, so without one the timer
// never starts.
void TunnelResilience::startRivalWatch() {
    if (m_connectivity) m_rivalTimer.start();
}

void TunnelResilience::stopRivalWatch() {
    m_rivalTimer.stop();
}

// m_recovering is cleared at once so a new beginRecovery can start a loop right away; the old loop
// and attempt stop at their next generation check.
void TunnelResilience::abortRecovery() {
    ++m_recoveryGeneration;
    m_recovering = false;
}

// kExitReason makes attemptOneRecovery skip the reload and restart the engine directly.
void TunnelResilience::engineExited() {
    stopRivalWatch();
    stop();
    beginRecovery(QString::fromLatin1(kExitReason));
}

// Only a probe still belonging to the current watch counts. Example: failures go 1 (info), 2
// (info), 3 (warn); at 3 the count resets to 0 and recovery begins.
QCoro::Task<> TunnelResilience::runHealthCheck() {
    if (!m_control.engineRunning()) co_return;
    QPointer<TunnelResilience> self(this);
    const int watch = m_watchGeneration;
    const std::optional<int> delay = co_await m_control.probe();
    // The object may be deleted while the probe runs, so self is checked before any member is
    // read.
    if (!self || watch != m_watchGeneration) co_return;
    if (delay) {
        m_healthFailures = 0;
        co_return;
    }
    ++m_healthFailures;
    const bool broken = m_healthFailures >= kFailuresForRecovery;
    const QString failed = QStringLiteral("Tunnel health probe failed (") +
                           QString::number(m_healthFailures) + QLatin1Char('/') +
                           QString::number(kFailuresForRecovery) + QLatin1Char(')');
    // One failed probe is no fault yet; the one that starts a recovery is.
    if (broken)
        AppLogger::warn(failed);
    else
        AppLogger::info(failed);
    if (broken) {
        m_healthFailures = 0;
        beginRecovery(QStringLiteral("health check failed"));
    }
}

// Pre-loading the count to 2 makes one failed probe reach kFailuresForRecovery. The gap is logged
// in whole seconds: 90500 ms shows as 90s.
void TunnelResilience::onResumed(qint64 gapMs) {
    if (!m_watching) return;
    AppLogger::info(QStringLiteral("Resume from sleep detected (") + QString::number(gapMs / 1000) +
                    QStringLiteral("s gap) — verifying tunnel"));
    // One failed probe after a resume is enough to recover.
    m_healthFailures = kFailuresForRecovery - 1;
    hc::detach(runHealthCheck(), QStringLiteral("Tunnel health check"));
}

// Each report restarts the single-shot debounce, so only the last one of a burst arrives at
// evaluateNetwork.
void TunnelResilience::onKindsReported(const QList<ConnectionKind>& kinds) {
    if (!m_control.engineRunning()) return;
    // Only the last report of a burst is evaluated.
    m_pendingReport = kinds;
    m_debounce.start();
}

void TunnelResilience::evaluateNetwork() {
    if (!m_control.engineRunning()) return;
    const QList<ConnectionKind> kinds = m_pendingReport;
    const QSet<ConnectionKind> physical = physicalKinds(kinds);
    // The new set replaces the baseline even when the event is ignored, so the next comparison is
    // against the latest report.
    const std::optional<QSet<ConnectionKind>> previous = std::exchange(m_lastPhysical, physical);
    // Sets are equal when they have the same size and one contains the other, e.g. {wifi} then
    // {wifi}. {wifi} then {wifi, ethernet} differs and leads on to recovery.
    if (now() - m_startedAt < m_settings.networkQuiet || !previous ||
        (physical.size() == previous->size() && physical.contains(*previous))) {
        AppLogger::debug(QStringLiteral("Network event ignored (") + kindsText(kinds) + QLatin1Char(')'));
        return;
    }
    // No physical network is offline, even while the tunnel's own interface (or any
    // other virtual one) is still listed: nothing to recover over until it returns.
    if (physical.isEmpty()) {
        AppLogger::debug(QStringLiteral(
            "Network reported fully offline — waiting for it to return before attempting recovery"));
        return;
    }
    AppLogger::info(QStringLiteral("Network change detected (") + kindsText(kinds) + QLatin1Char(')'));
    beginRecovery(QStringLiteral("network change"));
}

// A throwing interface query only skips this round; the next rival tick tries again.
QCoro::Task<> TunnelResilience::checkForRival() {
    if (!m_connectivity || !m_control.engineRunning()) co_return;
    std::optional<QString> rival;
    try {
        rival = findRivalVpn(m_connectivity->interfaces());
    } catch (const std::exception& error) {
        AppLogger::debug(QStringLiteral("Rival VPN check failed: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!rival || !m_control.engineRunning()) co_return;
    AppLogger::warn(QStringLiteral("Another VPN adapter detected while connected — disconnecting to avoid "
                                   "two tunnels racing for the default route"));
    co_await m_control.stepAside();
}

// Without a link there is nothing to restart. A second cause during a recovery is logged and
// dropped rather than queued.
void TunnelResilience::beginRecovery(const QString& reason) {
    if (!m_control.hasLink()) return;
    if (m_recovering) {
        AppLogger::debug(QStringLiteral("Recovery already in progress, ignoring: ") + reason);
        return;
    }
    hc::detach(runRecoveryLoop(reason), QStringLiteral("Automatic recovery"));
}

// Raising the generation ends an older loop. reconnecting is published once per loop, not once per
// attempt.
QCoro::Task<> TunnelResilience::runRecoveryLoop(QString reason) {
    QPointer<TunnelResilience> self(this);
    const int generation = ++m_recoveryGeneration;
    m_recovering = true;
    // Its cause was logged where it was found; this line is the response.
    AppLogger::info(QStringLiteral("Automatic recovery starting (") + reason + QLatin1Char(')'));
    m_control.publish(VpnNativeState::reconnecting);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_recoveryGeneration != generation) co_return;
        const bool recovered = co_await attemptWithin(attempt, generation, reason);
        // After an await the loop may have been aborted or the object deleted. abortRecovery has
        // already cleared m_recovering, so the loop leaves quietly.
        if (!self || m_recoveryGeneration != generation) co_return;
        if (recovered) {
            AppLogger::info(QStringLiteral("Automatic recovery succeeded on attempt ") +
                            QString::number(attempt + 1) + QStringLiteral(" (") + reason + QLatin1Char(')'));
            m_recovering = false;
            co_return;
        }
        // No pause follows the last attempt. With the default pauses, waits between attempts add
        // up to 3 + 6 + 12 + 20 = 41 s.
        if (attempt == kAttempts - 1) break;
        const std::chrono::milliseconds pause = m_settings.pauses.at(attempt);
        AppLogger::warn(QStringLiteral("Recovery attempt ") + QString::number(attempt + 1) +
                        QStringLiteral(" failed (") + reason + QStringLiteral("), retrying in ") +
                        QString::number(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) +
                        QLatin1Char('s'));
        co_await QCoro::sleepFor(pause);
        if (!self) co_return;
    }
    // A loop aborted during its last attempt must not publish failed over the new state.
    if (m_recoveryGeneration != generation) co_return;
    m_recovering = false;
    AppLogger::error(QStringLiteral("Automatic recovery exhausted retries (") + reason +
                     QStringLiteral(") — surfacing failure"));
    // A tunnel that could not be mended stays failed until the user acts: watching it
    // on would start the same five attempts again and again.
    stop();
    m_control.publish(VpnNativeState::failed);
}

// Each attempt gets its own serial. An empty result means the attempt limit passed (70000 ms by
// default); that counts as a failed attempt.
QCoro::Task<bool> TunnelResilience::attemptWithin(int attempt, int recoveryGeneration, QString reason) {
    QPointer<TunnelResilience> self(this);
    const int serial = ++m_attemptSerial;
    const std::optional<bool> result = co_await hc::withTimeout(
        attemptOneRecovery(attempt, recoveryGeneration, serial, reason), m_settings.attemptLimit);
    if (result) co_return *result;
    if (self) {
        AppLogger::warn(QStringLiteral("Recovery attempt ") + QString::number(attempt + 1) +
                        QStringLiteral(" gave no result in time"));
        // The first result counts: the late attempt stops at its next step, unheard.
        ++m_attemptSerial;
    }
    co_return false;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
QCoro::Task<bool> TunnelResilience::attemptOneRecovery(int attempt, int recoveryGeneration, int serial,
                                                       QString reason) {
    QPointer<TunnelResilience> self(this);
    // Reads members only after self is checked; all three conditions must hold for the attempt to
    // act or publish.
    const auto current = [&] {
        return self && m_recoveryGeneration == recoveryGeneration && m_attemptSerial == serial;
    };
    AppLogger::info(QStringLiteral("Recovery attempt ") + QString::number(attempt + 1) + QLatin1Char('/') +
                    QString::number(kAttempts) + QStringLiteral(" (") + reason + QLatin1Char(')'));
    try {
        // The cheaper reload is tried only for a running engine. Any failure here (refused reload,
        // failed probe) falls through to a full restart.
        if (reason != QLatin1String(kExitReason) && m_control.engineRunning()) {
            const bool accepted = co_await m_control.reload();
            if (accepted && current()) {
                co_await QCoro::sleepFor(m_settings.reloadSettle);
                // Checked before and after the probe because the probe awaits, and the attempt may
                // be overtaken in between.
                if (current() && (co_await m_control.probe()) && current()) {
                    AppLogger::info(QStringLiteral("Recovery via Clash API reload succeeded"));
                    m_control.publish(VpnNativeState::connected);
                    co_return true;
                }
            }
        }
        if (!current()) co_return false;
        AppLogger::info(QStringLiteral(
            "Clash API reload unavailable or insufficient — falling back to a full sing-box restart"));
        const bool restarted = co_await m_control.restart();
        if (!restarted || !current()) co_return false;
        // A start line says the engine runs, not that the tunnel carries traffic.
        co_await QCoro::sleepFor(m_settings.restartGrace);
        if (!current()) co_return false;
        const bool carries = (co_await m_control.probe()).has_value();
        if (!current()) co_return false;
        if (!carries) {
            AppLogger::warn(QStringLiteral("Recovery restart came up, but the tunnel probe failed"));
            co_return false;
        }
        m_control.publish(VpnNativeState::connected);
        co_return true;
    } catch (const std::exception& error) {
        AppLogger::warn(QStringLiteral("Recovery attempt threw: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

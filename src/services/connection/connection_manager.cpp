/*
 * Runs the connection's state machine: it picks candidate locations, gets an access grant and its
 * configuration from Core for a Core location, passes a profile to the VPN adapter, publishes each
 * step as a new HcConnectionState, and follows the adapter's native states afterwards. Every
 * connect, cancel and disconnect raises m_generation, and the coroutines re-check
 * current(generation) and the QPointer guard after each await, so a newer action silently
 * overtakes an older one. A grant is written to the secure store before its configuration is
 * fetched and revoked in the background when released; m_releasing counts revocations in flight so
 * shutdown() can wait for releasesSettled. Services left empty get defaults in the constructor.
 */
#include "services/connection/connection_manager.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/async/observable_flag.h"
#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/analytics/analytics.h"

#include <QElapsedTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

using Json = nlohmann::ordered_json;

// Rethrows to tell the kinds apart: an AppException passes through unchanged, anything else
// becomes a generic connectionFailed, so failConnect always has an error it can publish.
AppException asAppException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& known) {
        return known;
    } catch (...) {
        return AppException(AppErrorKind::connectionFailed);
    }
}

// Only the id is known and the item is marked online; hydrateLocations swaps in the full item once
// a list containing the same id arrives.
LocationItem placeholderLocation(const QString& id) {
    LocationItem location;
    location.id = id;
    location.online = true;
    return location;
}

} // namespace

ConnectionManager::ConnectionManager(VpnAdapter& adapter, Services services, QObject* parent)
    : ConnectionManager(adapter, std::move(services), Durations{}, parent) {}

// Each empty service gets a default: prefs for the last location id, the secure store for the
// grant record, the wall clock, an empty location list and a measurement of 0.0 Mbps. With the
// empty list, an auto connect throws locationUnavailable.
ConnectionManager::ConnectionManager(VpnAdapter& adapter, Services services, Durations durations,
                                     QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
    , m_services(std::move(services))
    , m_durations(durations) {
    if (!m_services.readLastLocationId)
        m_services.readLastLocationId = [] { return PrefsStore::get(PrefKeys::lastLocationId); };
    if (!m_services.storeLastLocationId)
        m_services.storeLastLocationId = [](QString id) {
            hc::detach(PrefsStore::set(PrefKeys::lastLocationId, std::move(id)),
                       QStringLiteral("Storing the selected location"));
        };
    if (!m_services.writeProfile)
        m_services.writeProfile = [](std::optional<QString> profile) {
            return SecureStore::write(SecureKeys::connectionProfile, std::move(profile));
        };
    if (!m_services.readProfile)
        m_services.readProfile = [] { return SecureStore::read(SecureKeys::connectionProfile); };
    if (!m_services.now) m_services.now = [] { return QDateTime::currentDateTime(); };
    if (!m_services.locations) m_services.locations = [] { return QList<LocationItem>{}; };
    if (!m_services.measure)
        m_services.measure = []() -> QCoro::Task<std::optional<double>> { co_return 0.0; };

    // Kept so the destructor can cut exactly this connection before the members it uses are gone.
    m_statesConnection =
        QObject::connect(&m_adapter, &VpnAdapter::states, this, &ConnectionManager::onNative);
    const std::optional<QString> stored = m_services.readLastLocationId();
    // A missing, empty or "auto" id restores auto; any other id becomes a placeholder until the
    // lists hydrate it.
    m_state.location = !stored || stored->isEmpty() || *stored == u"auto" ? HcConnectionState::autoLocation()
                                                                          : placeholderLocation(*stored);
}

ConnectionManager::~ConnectionManager() {
    QObject::disconnect(m_statesConnection);
}

// The VLESS URI wins over connectionUrl; an empty string counts as absent. A WireGuard-only answer
// yields no link.
std::optional<QString> ConnectionManager::shareLinkOf(const VpnConfigResponse& response) {
    if (response.vless && response.vless->uri && !response.vless->uri->isEmpty()) return response.vless->uri;
    if (response.connectionUrl && !response.connectionUrl->isEmpty()) return response.connectionUrl;
    return std::nullopt;
}

// A grant id "g1" becomes the text {"grant_id":"g1"}; grantOfRecord reads it back.
QString ConnectionManager::grantRecord(const QString& grantId) {
    Json record;
    record["grant_id"] = grantId.toStdString();
    return QString::fromStdString(record.dump());
}

std::optional<QString> ConnectionManager::grantOfRecord(const QString& record) {
    // Parsing with exceptions disabled turns malformed text into a discarded value, which fails
    // is_object below instead of throwing.
    const Json parsed = Json::parse(record.toStdString(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("grant_id") || !parsed["grant_id"].is_string())
        return std::nullopt;
    const QString id = QString::fromStdString(parsed["grant_id"].get<std::string>());
    return id.isEmpty() ? std::nullopt : std::optional(id);
}

// Ready needs the status to be exactly "ready" plus either a non-empty link or a WireGuard config
// with a usable peer; a WireGuard-only answer passes here but is rejected later because it has no
// share link.
bool ConnectionManager::isReady(const VpnConfigResponse& response) {
    if (response.configStatus != u"ready") return false;
    const bool link = (response.vless && response.vless->uri && !response.vless->uri->isEmpty()) ||
                      (response.connectionUrl && !response.connectionUrl->isEmpty());
    return link || (response.wireguard && response.wireguard->hasUsablePeer());
}

// Replaces the whole state, then derives the side effects from the difference between old and new.
void ConnectionManager::publish(HcConnectionState next, GrantRelease release) {
    const std::optional<QString> previousGrant = m_state.grantId;
    const ConnectionStatus previousStatus = m_state.status;
    m_state = std::move(next);
    if (m_state.status != previousStatus)
        AppLogger::debug(QStringLiteral("[connection] ") + statusName(previousStatus) +
                         QStringLiteral(" -> ") + statusName(m_state.status));
    // With revoke, a grant that the new state dropped or replaced is released; callerRevokes
    // leaves that to the caller.
    if (release == GrantRelease::revoke && previousGrant && previousGrant != m_state.grantId)
        releaseGrant(*previousGrant);
    // Recovery only means something while connected or in error; any other status ends it.
    if (m_state.status != ConnectionStatus::connected && m_state.status != ConnectionStatus::error)
        m_recovering = false;
    if (m_services.connectedFlag)
        m_services.connectedFlag->set(m_state.status == ConnectionStatus::connected);
    emit stateChanged();
}

void ConnectionManager::releaseGrant(const QString& grantId) {
    // Without a revoke service nothing is counted, so shutdown never waits for it.
    if (!m_services.revokeGrant) return;
    // Counted before the detach so releasesSettled cannot fire between the start of this
    // revocation and the count.
    ++m_releasing;
    hc::detach(revokeGrant(grantId), QStringLiteral("Revoking an access grant"));
}

// Bounded by revokeLimit; every path that keeps the object alive decrements m_releasing, failure
// included.
QCoro::Task<> ConnectionManager::revokeGrant(QString grantId) {
    QPointer self(this);
    // Tasks are made before their waits: GCC 12 destroys temporaries inside a co_await twice.
    auto revoking = hc::attempt(hc::within(m_services.revokeGrant(grantId), m_durations.revokeLimit));
    const auto revoked = co_await std::move(revoking);
    if (!self) co_return;
    if (revoked.failed()) {
        // The record stays, so the next start tries again.
        AppLogger::warn(QStringLiteral("Revoking an access grant failed: ") + describeError(revoked.error));
    } else if (m_recordedGrant == grantId) {
        m_recordedGrant.reset();
        QCoro::Task<> forget = writeProfile(std::nullopt);
        co_await std::move(forget);
        if (!self) co_return;
    }
    if (--m_releasing == 0) emit releasesSettled();
}

QCoro::Task<> ConnectionManager::recordGrant(QString grantId) {
    // Set before the write starts so releaseLeftoverGrant, running at the same time, does not take
    // this run's grant for a leftover.
    m_recordedGrant = grantId;
    QCoro::Task<> write = writeProfile(grantRecord(grantId));
    co_await std::move(write);
}

QCoro::Task<> ConnectionManager::releaseLeftoverGrant() {
    QPointer self(this);
    // The read has the same bound as a write; a failed, timed-out or empty read means there is
    // nothing to release.
    auto reading = hc::attempt(hc::within(m_services.readProfile(), m_durations.profileWriteLimit));
    const auto stored = co_await std::move(reading);
    if (!self || stored.failed() || !*stored.value) co_return;
    const std::optional<QString> grant = grantOfRecord(**stored.value);
    // A grant this run holds or already released is not a leftover.
    if (!grant || grant == m_state.grantId || m_recordedGrant) co_return;
    AppLogger::info(QStringLiteral("Revoking an access grant left by an earlier run"));
    // Marked as recorded so revokeGrant clears the stored record once the revocation succeeds.
    m_recordedGrant = grant;
    releaseGrant(*grant);
}

QCoro::Task<> ConnectionManager::shutdown() {
    QPointer self(this);
    // The adapter is checked too, since a tunnel can still be running while the published status
    // is already idle.
    if (m_state.status != ConnectionStatus::idle || m_adapter.state() != VpnNativeState::idle) {
        co_await disconnect();
        if (!self) co_return;
    }
    // With no revocation in flight the signal will not come, so waiting for it would never end.
    if (m_releasing == 0) co_return;
    // Each revocation is bounded by the revoke limit, so this wait is too.
    co_await qCoro(this, &ConnectionManager::releasesSettled);
}

QCoro::Task<> ConnectionManager::selectLocation(LocationItem location, bool subscriptionActive) {
    // Captured before the update, which overwrites the location.
    const QString previous = m_state.location.id;
    const QString id = location.id;
    update({.location = std::move(location)});
    // Stored even when unchanged; only a changed id can trigger a reconnect below.
    m_services.storeLastLocationId(id);
    if (id == previous) co_return;
    // While a connect runs or a tunnel is up the new location is connected at once; idle, error
    // and disconnecting only remember it.
    switch (m_state.status) {
    case ConnectionStatus::connected:
    case ConnectionStatus::configPending:
    case ConnectionStatus::connecting:
    case ConnectionStatus::requestingProfile:
        update({.status = ConnectionStatus::requestingProfile, .clearError = true});
        co_await connect(subscriptionActive);
        break;
    default:
        break;
    }
}

QCoro::Task<> ConnectionManager::connect(bool subscriptionActive) {
    QPointer self(this);
    m_pollGrantId.reset();
    // From here any other connect, cancel, disconnect or engine failure makes this run stale.
    const int generation = ++m_generation;
    // A copy, so a selection made during the run does not change the candidates being tried.
    const LocationItem location = m_state.location;

    // Own servers need no subscription; only Core locations are refused without one.
    if (!location.isCustom && !subscriptionActive) {
        // A tunnel still running from the previous location must not stay up under an error.
        const bool tunnelHeld = m_adapter.state() != VpnNativeState::idle;
        update({.status = ConnectionStatus::error,
                .error = AppException(AppErrorKind::subscriptionRequired),
                .clearConnectedAt = tunnelHeld,
                .clearGrantId = true});
        if (tunnelHeld) co_await teardownTunnel();
        co_return;
    }

    Analytics::event(QStringLiteral("connect_button_pressed"));
    update({.status = ConnectionStatus::requestingProfile, .clearError = true});

    // Reported if no candidate is ever tried, for instance when a ranking returns an empty list.
    std::exception_ptr lastError = std::make_exception_ptr(AppException(AppErrorKind::locationUnavailable));
    try {
        const QList<LocationItem> candidates = co_await rankCandidates(location);
        if (!self || !current(generation)) co_return;
        // Only auto with several candidates measures throughput and waits for each configuration;
        // a single candidate is simply connected.
        const bool autoMulti = location.isAuto && candidates.size() > 1;
        std::optional<LocationItem> best;
        // Below any real measurement, so the first measured candidate always becomes best.
        double bestMbps = -1;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const LocationItem& candidate = candidates.at(i);
            const bool last = i + 1 == candidates.size();
            const auto outcome = co_await hc::attempt(attemptConnect(candidate, generation, autoMulti));
            if (!self || !current(generation)) co_return;

            if (outcome.failed()) {
                lastError = outcome.error;
                // A failed candidate that is not the last one is skipped; its grant is dropped
                // before the next one starts.
                if (!last) {
                    AppLogger::warn(QStringLiteral("Auto-connect candidate failed, trying next"));
                    update({.status = ConnectionStatus::requestingProfile, .clearGrantId = true});
                    continue;
                }
                // The last candidate failed but an earlier one was measured, so that one is
                // connected again.
                if (best) {
                    update({.status = ConnectionStatus::requestingProfile, .clearGrantId = true});
                    const auto retry = co_await hc::attempt(attemptConnect(*best, generation, autoMulti));
                    if (!self || !current(generation)) co_return;
                    // The retry's own failure is not the one reported: the last candidate's is.
                    if (!retry.failed()) co_return;
                }
                break;
            }
            // A pending configuration or a plain connect ends the run here; only autoMulti goes on
            // to measure.
            if (*outcome.value == Attempt::overtaken || !autoMulti) co_return;

            const auto measured = co_await hc::attempt(m_services.measure());
            if (!self || !current(generation)) co_return;
            // A failed or empty measurement counts as 0.0 Mbps, which still lets a later candidate
            // become best.
            const double mbps = measured.failed() ? 0.0 : measured.value->value_or(0.0);
            AppLogger::info(QStringLiteral("Auto-connect candidate throughput: ") +
                            QString::number(mbps, 'f', 1) + QStringLiteral(" Mbps"));
            // Fast enough: this tunnel stays and the remaining candidates are never tried.
            if (mbps >= kEnoughMbps) co_return;
            // Strictly greater, so on a tie the earlier candidate stays best.
            if (mbps > bestMbps) {
                bestMbps = mbps;
                best = candidate;
            }
            if (!last) {
                // The status leaves connected first, so the adapter's idle at the teardown
                // is not taken for the tunnel stopping on its own.
                update({.status = ConnectionStatus::requestingProfile, .clearGrantId = true});
                co_await teardownTunnel();
                if (!self || !current(generation)) co_return;
                continue;
            }
            // Example: A at 5, B at 12 and C at 8 Mbps, all below kEnoughMbps. A becomes best,
            // then B; C stays behind B, so after C the run reconnects to B. Had C been the
            // fastest, best would be C and the run keeps it at once.
            if (best && best->id != candidate.id) {
                const std::optional<QString> heldGrant = m_state.grantId;
                const auto retry = co_await hc::attempt(attemptConnect(*best, generation, autoMulti));
                if (!self || !current(generation)) co_return;
                if (!retry.failed()) co_return;
                // The slow candidate's tunnel still stands when the retry failed before
                // replacing it: keep it.
                if (m_adapter.state() == VpnNativeState::connected && m_state.grantId == heldGrant) {
                    update({.status = ConnectionStatus::connected, .clearError = true});
                    co_return;
                }
                lastError = retry.error;
                break;
            }
            co_return;
        }
    } catch (...) {
        lastError = std::current_exception();
    }
    if (!self || !current(generation)) co_return;
    co_await failConnect(lastError);
}

// Shared by connect and backgroundPoll: it publishes the error and drops the grant.
QCoro::Task<> ConnectionManager::failConnect(std::exception_ptr error) {
    AppLogger::warn(QStringLiteral("Connection failed: ") + describeError(error));
    Analytics::event(QStringLiteral("connection_error"));
    // Read before the update so it is known whether a tunnel needs stopping.
    const bool tunnelHeld = m_adapter.state() != VpnNativeState::idle;
    update({.status = ConnectionStatus::error,
            .error = asAppException(error),
            .clearConnectedAt = true,
            .clearGrantId = true});
    if (tunnelHeld) co_await teardownTunnel();
}

QCoro::Task<QList<LocationItem>> ConnectionManager::rankCandidates(LocationItem location) {
    // A chosen location is the only candidate.
    if (!location.isAuto) co_return QList<LocationItem>{location};
    QList<LocationItem> online;
    for (const LocationItem& item : m_services.locations()) {
        // Offline items and the auto entry itself are never candidates.
        if (item.online && !item.isAuto) online << item;
    }
    if (online.isEmpty()) throw AppException(AppErrorKind::locationUnavailable);
    // Without a ranking service the first kCandidates online items are taken in list order.
    if (!m_services.rank) co_return online.mid(0, kCandidates);
    co_return co_await m_services.rank(online, kCandidates);
}

QCoro::Task<ConnectionManager::Attempt>
ConnectionManager::attemptConnect(LocationItem candidate, int generation, bool waitForConfig) {
    if (!candidate.isCustom)
        co_return co_await attemptCoreLocation(std::move(candidate), generation, waitForConfig);
    // A grant of the location connected before is not used by a link.
    if (m_state.grantId) update({.clearGrantId = true});
    // A custom server without a link is handed over as an empty profile.
    ConnectionProfile profile{candidate.link.value_or(QString())};
    co_return co_await finishConnecting(std::move(profile), generation);
}

QCoro::Task<ConnectionManager::Attempt>
ConnectionManager::attemptCoreLocation(LocationItem candidate, int generation, bool waitForConfig) {
    QPointer self(this);
    const QString deviceId = co_await m_services.deviceId();
    if (!self || !current(generation)) co_return Attempt::overtaken;
    // The grant is bound to this device and to the candidate's id.
    const AccessGrant grant = co_await m_services.createGrant(deviceId, candidate.id);
    if (!self) co_return Attempt::overtaken;
    // A grant created for a stale run would otherwise stay open; it is released at once.
    if (!current(generation)) {
        releaseGrant(grant.id);
        co_return Attempt::overtaken;
    }
    update({.grantId = grant.id});
    // Recorded before anything else can fail, so a crash from here on leaves a grant the
    // next start revokes.
    co_await recordGrant(grant.id);
    if (!self || !current(generation)) co_return Attempt::overtaken;

    VpnConfigResponse response = co_await m_services.grantConfig(grant.id);
    if (!self || !current(generation)) co_return Attempt::overtaken;
    // Up to kQuickFetches fetches in all, the first one included, with quickPollInterval between
    // them and configPending shown meanwhile.
    for (int fetches = 1; !isReady(response) && fetches < kQuickFetches; ++fetches) {
        update({.status = ConnectionStatus::configPending});
        co_await QCoro::sleepFor(m_durations.quickPollInterval);
        if (!self || !current(generation)) co_return Attempt::overtaken;
        response = co_await m_services.grantConfig(grant.id);
        if (!self || !current(generation)) co_return Attempt::overtaken;
    }

    if (!isReady(response)) {
        update({.status = ConnectionStatus::configPending});
        // Outside an auto comparison the run returns pending and the background poll finishes the
        // connect; the caller's await ends now.
        if (!waitForConfig) {
            m_pollGrantId = grant.id;
            hc::detach(backgroundPoll(grant.id, generation), QStringLiteral("Configuration poll"));
            co_return Attempt::pending;
        }
        // A candidate in auto mode is measured through its own tunnel only, never on the
        // bare line: wait for its configuration here.
        const std::optional<VpnConfigResponse> ready = co_await pollUntilReady(grant.id, generation);
        if (!self || !current(generation)) co_return Attempt::overtaken;
        // Polling ended without a ready configuration: the candidate fails and the loop moves on.
        if (!ready) throw AppException(AppErrorKind::connectionFailed);
        response = *ready;
    }

    const std::optional<QString> link = shareLinkOf(response);
    if (!link) {
        AppLogger::warn(QStringLiteral("The configuration for ") + candidate.id +
                        QStringLiteral(" has no share link (WireGuard only), which the tunnel cannot run"));
        throw AppException(AppErrorKind::connectionFailed);
    }
    // Named before the wait: GCC 12 destroys an aggregate temporary inside it twice.
    ConnectionProfile profile{*link, grant.id};
    co_return co_await finishConnecting(std::move(profile), generation);
}

QCoro::Task<ConnectionManager::Attempt> ConnectionManager::finishConnecting(ConnectionProfile profile,
                                                                            int generation) {
    QPointer self(this);
    // Shown before the adapter is asked so the face sees connecting during the tunnel's start.
    update({.status = ConnectionStatus::connecting});
    const ConnectResult result = co_await m_adapter.connect(std::move(profile));
    if (!self || !current(generation)) co_return Attempt::overtaken;
    // Nothing of this manager overtook it, so whatever did left no tunnel for it.
    if (result == ConnectResult::overtaken) throw AppException(AppErrorKind::connectionFailed);
    // connectedAt comes from the now service, which tests can replace.
    update({.status = ConnectionStatus::connected, .connectedAt = m_services.now(), .clearError = true});
    Analytics::event(QStringLiteral("connection_success"));
    co_return Attempt::connected;
}

QCoro::Task<std::optional<VpnConfigResponse>> ConnectionManager::pollUntilReady(QString grantId,
                                                                                int generation) {
    QPointer self(this);
    // The deadline covers the whole poll, not each fetch.
    const std::chrono::milliseconds deadline = m_durations.pendingDeadline;
    const std::chrono::milliseconds interval = m_durations.pendingPollInterval;
    // A cleared or replaced grant stops the poll too, not only a newer generation.
    const auto stillWanted = [&] { return self && current(generation) && m_state.grantId == grantId; };
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Sleeps first because the caller has just fetched an answer that was not ready.
        co_await QCoro::sleepFor(interval);
        if (!stillWanted()) co_return std::nullopt;
        const std::chrono::milliseconds elapsed{clock.elapsed()};
        if (elapsed >= deadline) co_return std::nullopt;
        // A fetch slower than the time left ends with the deadline; a failed one waits
        // for the next tick.
        const auto answer =
            co_await hc::attempt(hc::within(m_services.grantConfig(grantId), deadline - elapsed));
        if (!stillWanted()) co_return std::nullopt;
        if (!answer.failed() && isReady(*answer.value)) co_return *answer.value;
    }
}

QCoro::Task<> ConnectionManager::backgroundPoll(QString grantId, int generation) {
    QPointer self(this);
    const std::optional<VpnConfigResponse> ready = co_await pollUntilReady(grantId, generation);
    // m_pollGrantId is reset by every teardown, connect, cancel and disconnect, so any of them
    // silences this poll.
    if (!self || !current(generation) || m_state.grantId != grantId || m_pollGrantId != grantId) co_return;
    m_pollGrantId.reset();
    if (!ready) {
        // The deadline passed or the poll was stopped while this grant was still wanted.
        AppLogger::warn(QStringLiteral("The configuration was not ready in time"));
        co_await failConnect(std::make_exception_ptr(AppException(AppErrorKind::connectionFailed)));
        co_return;
    }
    std::exception_ptr failure;
    const std::optional<QString> link = shareLinkOf(*ready);
    if (!link) {
        AppLogger::warn(
            QStringLiteral("The configuration has no share link (WireGuard only), which the tunnel "
                           "cannot run"));
        failure = std::make_exception_ptr(AppException(AppErrorKind::connectionFailed));
    } else {
        ConnectionProfile profile{*link, grantId};
        const auto outcome = co_await hc::attempt(finishConnecting(std::move(profile), generation));
        // An empty error means the tunnel came up; a failure goes to failConnect below.
        failure = outcome.error;
    }
    if (!failure || !self || !current(generation)) co_return;
    co_await failConnect(failure);
}

QCoro::Task<> ConnectionManager::writeProfile(std::optional<QString> profile) {
    // A nullopt profile erases the stored grant record.
    const std::chrono::milliseconds limit = m_durations.profileWriteLimit;
    const auto written = co_await hc::attempt(hc::within(m_services.writeProfile(std::move(profile)), limit));
    // Only the next start reads it back: a store that is slow or failing must not hold up the tunnel.
    if (written.failed())
        AppLogger::warn(QStringLiteral("The connection profile was not stored: ") +
                        describeError(written.error));
}

QCoro::Task<> ConnectionManager::teardownTunnel() {
    // Reset first, so a background poll finishing during the teardown does not report.
    m_pollGrantId.reset();
    co_await m_adapter.disconnect();
}

QCoro::Task<> ConnectionManager::toggle(bool subscriptionActive) {
    // Mirrors the connect button: cancel while starting, ignore while disconnecting, disconnect
    // when up or pending, connect from idle or error.
    switch (m_state.status) {
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        co_await cancelConnect();
        break;
    case ConnectionStatus::disconnecting:
        break;
    case ConnectionStatus::connected:
    case ConnectionStatus::configPending:
        co_await disconnect();
        break;
    case ConnectionStatus::idle:
    case ConnectionStatus::error:
        co_await connect(subscriptionActive);
        break;
    }
}

QCoro::Task<> ConnectionManager::cancelConnect() {
    QPointer self(this);
    // The new generation makes a running connect stop at its next check.
    const int generation = ++m_generation;
    m_pollGrantId.reset();
    co_await teardownTunnel();
    if (!self || !current(generation)) co_return;
    update({.status = ConnectionStatus::idle,
            .clearConnectedAt = true,
            .clearError = true,
            .clearGrantId = true});
}

QCoro::Task<> ConnectionManager::disconnect() {
    QPointer self(this);
    const int generation = ++m_generation;
    m_pollGrantId.reset();
    // Captured before the status clears it, so the grant can be revoked after the tunnel.
    const std::optional<QString> grant = m_state.grantId;
    publish(m_state.copyWith({.status = ConnectionStatus::disconnecting, .clearGrantId = true}),
            GrantRelease::callerRevokes);
    // The tunnel goes first: a broken one would hold the machine's traffic while a Core
    // call waited to go through it. The grant is revoked afterwards, in the background.
    co_await teardownTunnel();
    if (!self) co_return;
    // Released even when overtaken, since nothing else holds this grant any more.
    if (grant) releaseGrant(*grant);
    // A connect started during the teardown owns the status now; idle must not overwrite it.
    if (!current(generation)) co_return;
    update({.status = ConnectionStatus::idle,
            .clearConnectedAt = true,
            .clearError = true,
            .clearGrantId = true});
}

QCoro::Task<> ConnectionManager::restart(bool subscriptionActive) {
    QPointer self(this);
    // Connecting and requestingProfile go straight to connect, whose new generation overtakes the
    // running one.
    if (m_state.status == ConnectionStatus::connected || m_state.status == ConnectionStatus::configPending) {
        co_await disconnect();
        if (!self) co_return;
    }
    co_await connect(subscriptionActive);
}

void ConnectionManager::hydrateLocations(const QList<LocationItem>& locations) {
    // A chosen location is only refreshed with the list's item carrying the same id; without a
    // match the current item stays.
    if (!m_state.location.isAuto) {
        for (const LocationItem& item : locations) {
            if (item.id != m_state.location.id) continue;
            if (!(item == m_state.location)) update({.location = item});
            return;
        }
        return;
    }
    // An auto selection is replaced by the first online item only while idle, and that choice is
    // stored.
    if (m_state.status != ConnectionStatus::idle) return;
    for (const LocationItem& item : locations) {
        if (!item.online || item.isAuto) continue;
        update({.location = item});
        m_services.storeLastLocationId(item.id);
        return;
    }
}

void ConnectionManager::onNative(VpnNativeState state) {
    // The flag counts connecting and reconnecting as up, since the engine then holds the routes.
    if (m_services.tunnelUpFlag)
        m_services.tunnelUpFlag->set(state == VpnNativeState::connecting ||
                                     state == VpnNativeState::connected ||
                                     state == VpnNativeState::reconnecting);
    const ConnectionStatus status = m_state.status;
    switch (state) {
    case VpnNativeState::reconnecting:
        // The status stays as it is while the adapter recovers the tunnel.
        if (status == ConnectionStatus::connected || status == ConnectionStatus::error) {
            m_recovering = true;
            emit stateChanged();
        }
        break;
    case VpnNativeState::connected:
        // A connected state outside recovery belongs to the running connect, which publishes it
        // itself.
        if (!m_recovering) break;
        m_recovering = false;
        // An error published while recovering is cleared when the tunnel comes back.
        if (status == ConnectionStatus::error)
            update({.status = ConnectionStatus::connected, .clearError = true});
        else
            emit stateChanged();
        break;
    case VpnNativeState::failed:
        m_recovering = false;
        // A failure during a connect is that connect's to report.
        if (status != ConnectionStatus::connected) break;
        // Recovery gave up. The dead engine would keep holding every route, and the way
        // out (a new connect's Core calls) would lead through it: it is stopped, and its
        // grant released.
        update({.status = ConnectionStatus::error,
                .error = AppException(AppErrorKind::connectionFailed),
                .clearConnectedAt = true,
                .clearGrantId = true});
        // A new generation so any connect or background poll in flight treats itself as overtaken.
        ++m_generation;
        hc::detach(teardownTunnel(), QStringLiteral("Stopping the tunnel recovery gave up on"));
        break;
    case VpnNativeState::idle:
        m_recovering = false;
        // The tunnel stopped on its own; during a connect or disconnect the status is left to that
        // action.
        if (status == ConnectionStatus::connected || status == ConnectionStatus::configPending)
            update({.status = ConnectionStatus::idle, .clearConnectedAt = true, .clearGrantId = true});
        break;
    case VpnNativeState::connecting:
        break;
    }
}

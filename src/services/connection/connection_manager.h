#pragma once

#include "core/models/access_grant.h"
#include "core/models/location_item.h"
#include "core/models/vpn_config_response.h"
#include "services/connection/hc_connection_state.h"
#include "services/tunnel/vpn_adapter.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class ObservableFlag;

// Owns the user-visible connection: the selected location, whether a connect runs,
// succeeded or failed, and since when. It turns a location into a running tunnel:
// a Core location through an access grant whose configuration it waits for, a
// link-derived one (isCustom) by handing its link to the adapter, and "auto" by
// trying the fastest online locations until one is fast enough.
//
// Life cycle of the published state (stateChanged after each change):
// - connect: requestingProfile, then configPending while Core prepares the
//   configuration, connecting once the adapter has the profile, connected when it
//   reports the tunnel up; error when the connect fails.
// - cancelConnect, disconnect: end on idle (disconnect passes through disconnecting).
// - the adapter's states: a tunnel that breaks ends in error, one that stops on its
//   own in idle, and one that comes back after recovery is connected again.
//
// Overlapping calls are ordered by `generation`: connect, cancelConnect and
// disconnect each raise it, and every step of an older call checks it after each
// wait (the profile write, the device id, each poll wait, the measurement, each
// teardown) and stops without touching the state. The configuration poll is tied
// to both its generation and its grant, so a stale poll never connects.
//
// A grant is revoked in the background, within the revoke limit, whenever its id
// leaves the state (a switch, a failed or cancelled connect, a disconnect, the tunnel
// stopping). Disconnect stops the tunnel before it revokes: a broken tunnel must not
// hold the machine's traffic while a Core call waits to get through it. The grant in
// use is recorded in the secure store (connection_profile, {"grant_id": …}) until Core
// confirms its revocation, so the next start revokes one that a crash left behind
// (releaseLeftoverGrant). shutdown() disconnects and waits for every revocation, for
// quitting and signing out.
//
// When the adapter's recovery gives up, the status turns error and the dead engine is
// stopped: it would otherwise keep every route, and the next connect's Core calls
// would lead through it.
class ConnectionManager : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionManager)
public:
    static constexpr double kEnoughMbps = 8.0;
    static constexpr int kCandidates = 3;
    static constexpr int kQuickFetches = 6;

    // What the manager reaches outside itself; tests give fakes.
    struct Services {
        // The device id, registering the device first when needed.
        std::function<QCoro::Task<QString>()> deviceId;
        std::function<QCoro::Task<AccessGrant>(QString deviceId, QString nodeId)> createGrant;
        std::function<QCoro::Task<VpnConfigResponse>(QString grantId)> grantConfig;
        std::function<QCoro::Task<>(QString grantId)> revokeGrant;
        // The current locations list (empty before it loaded).
        std::function<QList<LocationItem>()> locations;
        // The `keep` fastest of `locations`, fastest first.
        std::function<QCoro::Task<QList<LocationItem>>(QList<LocationItem> locations, qsizetype keep)> rank;
        // Download throughput through the tunnel just brought up, in Mbps; none counts as 0.
        std::function<QCoro::Task<std::optional<double>>()> measure;
        // The secure connection_profile value (the grant record); an absent text deletes it.
        std::function<QCoro::Task<>(std::optional<QString> profile)> writeProfile;
        std::function<QCoro::Task<std::optional<QString>>()> readProfile;
        // The last_location_id preference.
        std::function<std::optional<QString>()> readLastLocationId;
        std::function<void(QString id)> storeLastLocationId;
        // Local wall-clock time, for connectedAt.
        std::function<QDateTime()> now;
        // Optional flags the manager keeps in step: the status is connected; the
        // adapter's tunnel is up (its traffic goes through the engine).
        ObservableFlag* connectedFlag = nullptr;
        ObservableFlag* tunnelUpFlag = nullptr;
    };

    struct Durations {
        std::chrono::milliseconds quickPollInterval{2000};
        std::chrono::milliseconds pendingPollInterval{3000};
        // From the hand-over to the background poll.
        std::chrono::milliseconds pendingDeadline{40000};
        // The grant record's write or read in the secure store.
        std::chrono::milliseconds profileWriteLimit{5000};
        // One revocation of a grant; a slower Core does not hold up a quit or a sign-out.
        std::chrono::milliseconds revokeLimit{5000};
    };

    // The services not given fall back to the product's: the preferences store for
    // the last location, the secure store for the profile, the system clock.
    ConnectionManager(VpnAdapter& adapter, Services services, QObject* parent = nullptr);
    ConnectionManager(VpnAdapter& adapter, Services services, Durations durations, QObject* parent = nullptr);
    ~ConnectionManager() override;

    const HcConnectionState& state() const { return m_state; }
    int generation() const { return m_generation; }
    // A configuration poll runs in the background (the status is configPending).
    bool pollRunning() const { return m_pollGrantId.has_value(); }
    // The tunnel is being recovered by the adapter (the status stays connected).
    bool recovering() const { return m_recovering; }

    // Selects `location` and stores its id; while a connect runs or a tunnel is up,
    // connects to it at once. Completes after that connect.
    QCoro::Task<> selectLocation(LocationItem location, bool subscriptionActive = false);
    // Never raises: failures end in status error.
    QCoro::Task<> connect(bool subscriptionActive);
    // Cancels a connect in progress, disconnects a tunnel or a pending configuration,
    // connects otherwise.
    QCoro::Task<> toggle(bool subscriptionActive);
    QCoro::Task<> cancelConnect();
    // Overtakes any connect in flight; never raises.
    QCoro::Task<> disconnect();
    QCoro::Task<> restart(bool subscriptionActive);
    // Replaces a placeholder selection with its full item; with auto selected and
    // nothing in progress, selects the first online location of the list.
    void hydrateLocations(const QList<LocationItem>& locations);
    // Revokes the grant an earlier run recorded and never released (it crashed), in the
    // background. Called once the session can speak to Core.
    QCoro::Task<> releaseLeftoverGrant();
    // Disconnects when anything runs, then waits until every revocation ended (each is
    // bounded by the revoke limit). For quitting and signing out.
    QCoro::Task<> shutdown();
    // Revocations under way.
    int releasing() const { return m_releasing; }

    // The share link of a ready Core configuration: the vless section's uri, else the
    // top-level connection_url. None for a WireGuard-only answer, which the tunnel
    // adapter can't run.
    static std::optional<QString> shareLinkOf(const VpnConfigResponse& response);
    // The stored record of a grant in use, and the grant it names (none when unreadable).
    static QString grantRecord(const QString& grantId);
    static std::optional<QString> grantOfRecord(const QString& record);
    // "ready" with a link or a usable WireGuard peer.
    static bool isReady(const VpnConfigResponse& response);

signals:
    void stateChanged();
    // The last revocation under way ended.
    void releasesSettled();

private:
    enum class Attempt { connected, pending, overtaken };

    QCoro::Task<QList<LocationItem>> rankCandidates(LocationItem location);
    QCoro::Task<Attempt> attemptConnect(LocationItem candidate, int generation, bool waitForConfig);
    QCoro::Task<Attempt> attemptCoreLocation(LocationItem candidate, int generation, bool waitForConfig);
    QCoro::Task<Attempt> finishConnecting(ConnectionProfile profile, int generation);
    QCoro::Task<> backgroundPoll(QString grantId, int generation);
    // Polls at the background interval until the deadline: the ready answer, or none.
    QCoro::Task<std::optional<VpnConfigResponse>> pollUntilReady(QString grantId, int generation);
    QCoro::Task<> writeProfile(std::optional<QString> profile);
    QCoro::Task<> teardownTunnel();
    // Ends a connect that failed for good: the tunnel it may have left is stopped first.
    QCoro::Task<> failConnect(std::exception_ptr error);

    void onNative(VpnNativeState state);
    // Publishes `next`. A grant whose id leaves the state is revoked without waiting,
    // unless the caller revokes it itself.
    enum class GrantRelease { revoke, callerRevokes };
    void publish(HcConnectionState next, GrantRelease release = GrantRelease::revoke);
    void update(HcConnectionState::Change change) { publish(m_state.copyWith(std::move(change))); }
    // Revokes in the background; the record goes once Core confirmed.
    void releaseGrant(const QString& grantId);
    QCoro::Task<> revokeGrant(QString grantId);
    QCoro::Task<> recordGrant(QString grantId);
    bool current(int generation) const { return generation == m_generation; }

    VpnAdapter& m_adapter;
    Services m_services;
    const Durations m_durations;
    HcConnectionState m_state;
    int m_generation = 0;
    std::optional<QString> m_pollGrantId;
    bool m_recovering = false;
    // The grant the secure store's record names.
    std::optional<QString> m_recordedGrant;
    int m_releasing = 0;
    QMetaObject::Connection m_statesConnection;
};

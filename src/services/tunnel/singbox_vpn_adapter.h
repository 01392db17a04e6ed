#pragma once

#include "platform/engine_locator.h"
#include "services/tunnel/clash_api_calls.h"
#include "services/tunnel/clash_api_endpoint.h"
#include "services/tunnel/tunnel_control.h"
#include "services/tunnel/tunnel_resilience.h"
#include "services/tunnel/vpn_adapter.h"

#include "links/share_link.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <memory>
#include <optional>

class ConnectivitySource;
class EngineLaunch;
class ResumeSource;

// The one tunnel adapter: writes the engine's configuration for a link, runs the
// engine as a child process in its own process group, waits for its start line,
// publishes the tunnel states (see VpnAdapter) and stops the engine again.
//
// The engine never outlives the client: it runs under halcyrene-engine-guard, which
// ends it when the client's end of a pipe closes (a crash included); every running
// engine group is recorded in the private temporary folder, so one left behind all the
// same is stopped at the next start (stopLeftoverEngines).
//
// While a tunnel is up its TunnelResilience watches it and recovers it (publishing
// reconnecting, then connected or failed), through the narrow TunnelControl this
// adapter offers it: probe, reload, restart, step aside.
//
// Overlapping calls are settled by `generation`: every connect, every disconnect and
// every restart raises it, and a step that finds it changed gives up without
// publishing. Every
// coroutine checks that the adapter still exists after each wait: it may be deleted
// while one runs (dispose, then delete).
class SingBoxVpnAdapter : public VpnAdapter, private TunnelControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingBoxVpnAdapter)
public:
    static constexpr std::chrono::milliseconds kReadyTimeout{25000};
    static constexpr std::chrono::milliseconds kStopGrace{5000};
    static constexpr std::chrono::milliseconds kVersionLimit{5000};
    static constexpr char kGuardName[] = "halcyrene-engine-guard";

    struct Settings {
        // Empty: found by EngineLocator (installed copy, next to the client, PATH).
        QString enginePath;
        // The installed copy the lookup prefers.
        QString installedEnginePath = QString::fromLatin1(EngineLocator::kInstalledPath);
        // Empty: halcyrene-engine-guard next to the client.
        QString guardPath;
        QString clashApiController = QString::fromLatin1(ClashApiEndpoint::kDefaultController);
        std::chrono::milliseconds readyTimeout = kReadyTimeout;
        // SIGTERM first; SIGKILL to the whole engine group when it hasn't ended after this.
        std::chrono::milliseconds stopGrace = kStopGrace;
        // The delay probe's whole request, and the reload's answer.
        std::chrono::milliseconds probeLimit = kProbeLimit;
        std::chrono::milliseconds reloadLimit = kReloadLimit;
        // The watchers' and recovery's durations; its attempt limit is derived from the
        // limits above (see attemptLimitFor).
        TunnelResilience::Settings resilience;
        // Network changes and the interface list (none: no network and rival watch), and
        // resumes from sleep (none: no sleep watch). They must outlive the adapter.
        ConnectivitySource* connectivity = nullptr;
        ResumeSource* resume = nullptr;
    };

    static constexpr std::chrono::milliseconds kProbeLimit{8000};
    static constexpr std::chrono::milliseconds kReloadLimit{5000};

    // The longest a recovery attempt can take through its own steps: reload, settle,
    // probe, then stop (terminate and kill), start, grace and probe.
    static std::chrono::milliseconds attemptLimitFor(const Settings& settings);

    SingBoxVpnAdapter();
    explicit SingBoxVpnAdapter(Settings settings, QObject* parent = nullptr);
    // Stops every engine still running, waiting for it: nothing may outlive the client.
    // Publishes nothing.
    ~SingBoxVpnAdapter() override;

    // Stops every engine that a client of this user left running when it crashed, and
    // logs each. Called once at start-up; waits up to the grace period per engine.
    static void stopLeftoverEngines(std::chrono::milliseconds grace = kStopGrace);

    // See VpnAdapter for who calls these and what they publish.
    QCoro::Task<ConnectResult> connect(ConnectionProfile profile) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<std::optional<int>> pingMs() override;
    QCoro::Task<std::optional<int>> measureTunnelLatency() override;
    VpnNativeState state() const override { return m_state; }
    // Runs the engine found for connects with "version", at most kVersionLimit.
    QCoro::Task<QString> engineVersion() override;

    // Called by the service graph's teardown or the owner: starts disconnect without
    // waiting for it and closes the state stream, so the end of the engine is
    // published to nobody. The adapter may be deleted right after.
    void dispose();

    // The link of the last connect that got as far as writing its configuration.
    const std::optional<links::ShareLink>& currentLink() const { return m_currentLink; }
    bool isProcessRunning() const;
    // The process group of the running engine (its guard's pid), or 0.
    qint64 enginePid() const;
    const TunnelResilience& resilience() const { return *m_resilience; }

protected:
    // Builds the document for `link` with a fresh Clash API secret, writes it to the
    // private temporary folder and returns its path. Throws ConfigWriteError.
    virtual QCoro::Task<QString> writeConfig(links::ShareLink link);
    // The engine to run (none when it is missing) and where it was looked for. The
    // search runs once; later calls re-check the engine it found and search again only
    // when that fails the checks or an installed copy has appeared.
    QCoro::Task<EngineLocator::Result> singBoxPath();
    // Starts the engine for `generation` and waits for its start line: true then, false
    // when overtaken. Raises AdapterError. A `quiet` launch (a recovery's restart)
    // publishes neither connected nor failed: the recovery decides.
    QCoro::Task<bool> launchAndAwaitReady(QString executable, QString configPath, int generation,
                                          bool quiet = false);
    // Stops the engine process of the current launch, if any.
    QCoro::Task<> killProcessOnly();

    int m_generation = 0;

private:
    // TunnelControl, for the resilience.
    bool engineRunning() const override { return isProcessRunning(); }
    bool hasLink() const override { return m_currentLink.has_value(); }
    QCoro::Task<std::optional<int>> probe() override;
    QCoro::Task<bool> reload() override;
    QCoro::Task<bool> restart() override;
    QCoro::Task<> stepAside() override;
    void publish(VpnNativeState state) override { emitState(state); }

    QCoro::Task<> stopEverything();
    void onOutput(const std::shared_ptr<EngineLaunch>& launch, QProcess::ProcessChannel channel, bool flush);
    void onLine(const std::shared_ptr<EngineLaunch>& launch, const QString& line, bool fromStderr);
    void onExit(const std::shared_ptr<EngineLaunch>& launch, int exitCode, QProcess::ExitStatus status);
    void cancelOutputSubscriptions();
    void emitState(VpnNativeState state);
    void emitFor(int generation, VpnNativeState state);

    const Settings m_settings;
    ClashApiEndpoint m_clashApi;

    std::shared_ptr<EngineLaunch> m_launch;
    QList<QMetaObject::Connection> m_outputSubscriptions;
    // Every engine process started and not yet ended, the current one included.
    QList<QPointer<QProcess>> m_liveProcesses;
    std::optional<links::ShareLink> m_currentLink;
    // The engine the last search found; later launches reuse it (see singBoxPath).
    std::optional<QString> m_foundEngine;
    VpnNativeState m_state = VpnNativeState::idle;
    bool m_closed = false;
    std::unique_ptr<TunnelResilience> m_resilience;
};

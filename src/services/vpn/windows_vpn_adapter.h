#pragma once

#include "platform/engine_locator.h"
#include "services/vpn/clash_api_endpoint.h"
#include "services/vpn/vpn_adapter.h"

#include "links/share_link.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <memory>
#include <optional>

class EngineLaunch;

// The tunnel's delay in milliseconds through the engine's Clash API (the "proxy"
// outbound's delay test), or none when the API can't be reached or the test fails.
QCoro::Task<std::optional<int>>
clashTunnelLatency(ClashApiEndpoint endpoint,
                   std::chrono::milliseconds requestLimit = std::chrono::seconds(8));

// The one tunnel adapter: writes the engine's configuration for a link, runs the
// engine as a child process in its own process group, waits for its start line,
// publishes the tunnel states (see VpnAdapter) and stops the engine again.
//
// The engine never outlives the client: it runs under halcyrene-engine-guard, which
// ends it when the client's end of a pipe closes (a crash included); every running
// engine group is recorded in the private temporary folder, so one left behind all the
// same is stopped at the next start (stopLeftoverEngines).
//
// Overlapping calls are settled by `generation`: every connect and every disconnect
// raises it, and a step that finds it changed gives up without publishing. Every
// coroutine checks that the adapter still exists after each wait: it may be deleted
// while one runs (dispose, then delete).
class WindowsVpnAdapter : public VpnAdapter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowsVpnAdapter)
public:
    static constexpr std::chrono::milliseconds kReadyTimeout{25000};
    static constexpr std::chrono::milliseconds kStopGrace{5000};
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
    };

    WindowsVpnAdapter();
    explicit WindowsVpnAdapter(Settings settings, QObject* parent = nullptr);
    // Stops every engine still running, waiting for it: nothing may outlive the client.
    // Publishes nothing.
    ~WindowsVpnAdapter() override;

    // Stops every engine that a client of this user left running when it crashed, and
    // logs each. Called once at start-up; waits up to the grace period per engine.
    static void stopLeftoverEngines(std::chrono::milliseconds grace = kStopGrace);

    // See VpnAdapter for who calls these and what they publish.
    QCoro::Task<ConnectResult> connect(ConnectionProfile profile) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<std::optional<int>> pingMs() override;
    QCoro::Task<std::optional<int>> measureTunnelLatency() override;
    VpnNativeState state() const override { return m_state; }

    // Called by the service graph's teardown or the owner: starts disconnect without
    // waiting for it and closes the state stream, so the end of the engine is
    // published to nobody. The adapter may be deleted right after.
    void dispose();

    // The link of the last connect that got as far as writing its configuration.
    const std::optional<links::ShareLink>& currentLink() const { return m_currentLink; }
    bool isProcessRunning() const;
    // The process group of the running engine (its guard's pid), or 0.
    qint64 enginePid() const;

    // The share link in a profile text: the text itself when it looks like a link,
    // otherwise "vless" / "connection_url" of a JSON object; none when there is none.
    static std::optional<QString> extractUrl(const QString& profileText);

protected:
    // Hooks of the tunnel watchers (health probes, sleep and network watch, rival-VPN
    // watch, recovery). They do nothing yet.
    virtual void startResilience() {}
    virtual void stopResilience() {}
    virtual void startRivalVpnWatch() {}
    virtual void stopRivalVpnWatch() {}
    virtual void abortRecovery() {}
    virtual void beginRecovery(const QString& reason) { Q_UNUSED(reason); }

    // Builds the document for `link` with a fresh Clash API secret, writes it to the
    // private temporary folder and returns its path. Throws ConfigWriteError.
    virtual QCoro::Task<QString> writeConfig(links::ShareLink link);
    // The engine to run (none when it is missing) and where it was looked for.
    QCoro::Task<EngineLocator::Result> singBoxPath();
    // Starts the engine for `generation` and waits for its start line: true then, false
    // when overtaken. Raises AdapterError.
    QCoro::Task<bool> launchAndAwaitReady(QString executable, QString configPath, int generation);
    // Stops the engine process of the current launch, if any.
    QCoro::Task<> killProcessOnly();

    int m_generation = 0;

private:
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
    VpnNativeState m_state = VpnNativeState::idle;
    bool m_closed = false;
};

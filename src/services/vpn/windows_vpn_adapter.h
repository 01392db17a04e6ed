#pragma once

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
// publishes the tunnel states and stops the engine again.
//
// Overlapping calls are settled by `generation`: every connect and every disconnect
// raises it, and a step that finds it changed gives up without publishing.
class WindowsVpnAdapter : public VpnAdapter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowsVpnAdapter)
public:
    static constexpr std::chrono::milliseconds kReadyTimeout{25000};
    static constexpr std::chrono::milliseconds kStopGrace{5000};

    // `enginePath` empty: the engine next to the client, then (Linux) on PATH.
    explicit WindowsVpnAdapter(
        QString enginePath = {},
        QString clashApiController = QString::fromLatin1(ClashApiEndpoint::kDefaultController),
        std::chrono::milliseconds readyTimeout = kReadyTimeout,
        std::chrono::milliseconds stopGrace = kStopGrace, QObject* parent = nullptr);
    // Stops a still running engine before the client goes.
    ~WindowsVpnAdapter() override;

    QCoro::Task<> connect(ConnectionProfile profile) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<std::optional<int>> pingMs() override;
    QCoro::Task<std::optional<int>> measureTunnelLatency() override;

    // Starts disconnect without waiting for it and closes the state stream.
    void dispose();

    // The link of the last connect that got as far as writing its configuration.
    const std::optional<links::ShareLink>& currentLink() const { return m_currentLink; }
    bool isProcessRunning() const;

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
    // The engine to run, or none when it is missing.
    QCoro::Task<std::optional<QString>> singBoxPath();
    // Starts the engine and waits for its start line. Raises AdapterError.
    QCoro::Task<> launchAndAwaitReady(QString executable, QString configPath, int generation);
    // Stops the engine process of the current launch, if any.
    QCoro::Task<> killProcessOnly();

    int m_generation = 0;

private:
    QCoro::Task<> stopEverything();
    QCoro::Task<> stopProcessTree(QPointer<QProcess> process, qint64 pid);
    void onOutput(const std::shared_ptr<EngineLaunch>& launch, QProcess::ProcessChannel channel, bool flush);
    void onLine(const std::shared_ptr<EngineLaunch>& launch, const QString& line, bool fromStderr);
    void onExit(const std::shared_ptr<EngineLaunch>& launch, int exitCode, QProcess::ExitStatus status);
    void cancelOutputSubscriptions();
    void emitState(VpnNativeState state);
    void emitFor(int generation, VpnNativeState state);

    const QString m_enginePath;
    ClashApiEndpoint m_clashApi;
    const std::chrono::milliseconds m_readyTimeout;
    const std::chrono::milliseconds m_stopGrace;

    std::shared_ptr<EngineLaunch> m_launch;
    QList<QMetaObject::Connection> m_outputSubscriptions;
    // Every engine process started and not yet ended, the current one included.
    QList<QPointer<QProcess>> m_liveProcesses;
    std::optional<links::ShareLink> m_currentLink;
    bool m_closed = false;
};

#pragma once

#include "services/tunnel/connection_profile.h"
#include "services/tunnel/vpn_native_state.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// How a connect ended when it raised nothing.
enum class ConnectResult {
    // The tunnel is up: the engine reported its start line for this connect.
    connected,
    // A newer connect or a disconnect came first. This call brought no tunnel up and
    // published nothing after that moment; whatever overtook it decides what follows.
    overtaken,
};

// The tunnel as the connection manager sees it. The state stream is the `states`
// signal: any number of listeners, and nothing is kept for late ones; `state()` is
// the last state published.
//
// States (VpnNativeState), in the order a tunnel goes through them:
// - idle: no tunnel. At start, after a disconnect (whatever was running or starting),
//   after the engine stopped on request with exit code 0, and after a rival VPN made
//   the adapter step aside.
// - connecting: a connect got past the link checks and is starting the engine.
// - connected: the engine reported its start line; after a recovery, the tunnel passed
//   its health probe again.
// - reconnecting: the tunnel broke while connected and automatic recovery runs.
// - failed: a connect failed, the engine stopped on request with another exit code, or
//   recovery gave up. The engine may still run after the last: the connection manager
//   stops it with disconnect.
class VpnAdapter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VpnAdapter() override = default;

    // Called by the connection manager. Stops whatever ran before, then publishes
    // connecting and connected. Raises AdapterError (or the configuration writer's own
    // error) and publishes failed when the tunnel can't be brought up. A call overtaken
    // by a newer connect or by a disconnect returns `overtaken` and publishes nothing
    // more.
    virtual QCoro::Task<ConnectResult> connect(ConnectionProfile profile) = 0;
    // Called by the connection manager and at teardown. Overtakes any connect in flight,
    // stops recovery and the engine, and completes when the engine is gone. It ends on
    // idle (failed when the engine stopped with a non-zero exit code) unless the state
    // already was idle or failed. Raises nothing.
    virtual QCoro::Task<> disconnect() = 0;
    // Always none here.
    virtual QCoro::Task<std::optional<int>> pingMs() = 0;
    // The tunnel's delay in milliseconds through the engine, none without an engine or
    // an answer. Publishes nothing.
    virtual QCoro::Task<std::optional<int>> measureTunnelLatency() = 0;

    // The last state published (idle before the first).
    virtual VpnNativeState state() const = 0;
    // What the engine says of its version ("version" on its command line): empty when
    // there is no engine or it did not answer. Publishes nothing.
    virtual QCoro::Task<QString> engineVersion() { co_return QString(); }

signals:
    // The state stream.
    void states(VpnNativeState state);
    // The state stream was closed; no state follows.
    void statesClosed();
};

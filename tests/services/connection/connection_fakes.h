#pragma once

// Fakes around the connection manager: a tunnel adapter whose connects succeed, fail
// or hang as scripted, a Core that hands out grants whose configurations stay pending
// for a number of fetches, and gates that hold any step until a test opens them.

#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "services/connection/connection_manager.h"
#include "services/tunnel/adapter_error.h"
#include "services/tunnel/vpn_adapter.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <qcoro/qcorosignal.h>

namespace connection_test {

// Holds whoever waits on it until opened; open from the start unless closed.
class Gate {
public:
    bool closed = false;
    int waiting = 0;

    QCoro::Task<> pass() {
        if (!closed) co_return;
        ++waiting;
        co_await qCoro(&m_signal, &hc::detail::RaceSignal::settled);
        --waiting;
    }
    void open() {
        closed = false;
        emit m_signal.settled();
    }

private:
    hc::detail::RaceSignal m_signal;
};

// The link the fake Core puts into a grant for `node`; the node's id is its label.
inline QString linkFor(const QString& node) {
    return QStringLiteral("vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:443?security=tls#") + node;
}

// The node a profile or link leads to (its label), for the fakes' bookkeeping.
inline QString nodeOf(const QString& profile) {
    const qsizetype hash = profile.lastIndexOf(QLatin1Char('#'));
    if (hash < 0) return {};
    QString node = profile.mid(hash + 1);
    const qsizetype end = node.indexOf(QLatin1Char('"'));
    return end < 0 ? node : node.left(end);
}

class FakeAdapter : public VpnAdapter {
public:
    QStringList profiles; // every profile handed over, in order
    QList<VpnNativeState> published;
    int disconnects = 0;
    QSet<QString> failingNodes;
    Gate connectGate;
    std::optional<int> ping;
    QString version;
    int versionAsked = 0;

    QCoro::Task<ConnectResult> connect(ConnectionProfile profile) override {
        const int generation = ++m_generation;
        // The engine of the previous connect is stopped first, as the real adapter does.
        if (m_state != VpnNativeState::idle && m_state != VpnNativeState::failed) set(VpnNativeState::idle);
        profiles << profile.shareLink;
        set(VpnNativeState::connecting);
        co_await connectGate.pass();
        if (generation != m_generation) co_return ConnectResult::overtaken;
        if (failingNodes.contains(nodeOf(profile.shareLink))) {
            set(VpnNativeState::failed);
            throw AdapterError(QStringLiteral("sing-box exited early (code 1)"));
        }
        set(VpnNativeState::connected);
        co_return ConnectResult::connected;
    }
    QCoro::Task<> disconnect() override {
        ++disconnects;
        ++m_generation;
        if (m_state != VpnNativeState::idle && m_state != VpnNativeState::failed) set(VpnNativeState::idle);
        co_return;
    }
    QCoro::Task<std::optional<int>> pingMs() override { co_return ping; }
    QCoro::Task<std::optional<int>> measureTunnelLatency() override { co_return std::nullopt; }
    VpnNativeState state() const override { return m_state; }
    QCoro::Task<QString> engineVersion() override {
        ++versionAsked;
        co_return version;
    }

    void set(VpnNativeState state) {
        m_state = state;
        published << state;
        emit states(state);
    }
    QString connectedNode() const { return profiles.isEmpty() ? QString() : nodeOf(profiles.last()); }

private:
    int m_generation = 0;
    VpnNativeState m_state = VpnNativeState::idle;
};

// Core's side of a connect, with a record of every grant.
class FakeCore {
public:
    // Configuration fetches answered pending per grant, by node (else `pending`).
    int pending = 0;
    QHash<QString, int> pendingByNode;
    // What a ready answer carries: "vless" (section with uri, and connection_url),
    // "wireguard", "vless_uri_only", "connection_url_only", "both", "neither".
    QString shape = QStringLiteral("vless");
    // Grant creation refused, by node.
    QHash<QString, AppErrorKind> refusedNodes;
    // Every configuration fetch fails with this while set.
    std::optional<AppErrorKind> configFailure;
    // Download throughput measured through each node's tunnel.
    QHash<QString, double> mbpsByNode;

    Gate deviceGate;
    Gate grantGate;
    Gate configGate;
    Gate measureGate;
    Gate revokeGate;

    QStringList created;
    QStringList revoked;
    QHash<QString, QString> nodeByGrant;
    QHash<QString, int> fetches;
    int totalFetches = 0;
    int measured = 0;
    // The manager's status when each fetch was asked for.
    QList<ConnectionStatus> statusAtFetch;
    ConnectionManager* manager = nullptr;

    QStringList active() const {
        QStringList ids;
        for (const QString& id : created) {
            if (!revoked.contains(id)) ids << id;
        }
        return ids;
    }

    VpnConfigResponse answerFor(const QString& grantId) const {
        const QString node = nodeByGrant.value(grantId);
        const int pendingFetches = pendingByNode.value(node, pending);
        VpnConfigResponse response;
        if (fetches.value(grantId) <= pendingFetches) return response;
        response.configStatus = QStringLiteral("ready");
        const QString link = linkFor(node);
        if (shape == u"vless" || shape == u"vless_uri_only" || shape == u"both") {
            VlessConfig vless;
            vless.uri = link;
            vless.clientId = QStringLiteral("0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11");
            vless.server = QStringLiteral("127.0.0.1");
            vless.port = 443;
            vless.security = QStringLiteral("tls");
            vless.network = QStringLiteral("tcp");
            response.vless = vless;
        }
        if (shape == u"vless" || shape == u"connection_url_only" || shape == u"both")
            response.connectionUrl =
                shape == u"connection_url_only" ? link : QStringLiteral("vless://unused#top");
        if (shape == u"wireguard" || shape == u"both") {
            WireguardConfig wireguard;
            wireguard.peer.publicKey = QStringLiteral("cGVlcg==");
            wireguard.peer.endpoint = QStringLiteral("127.0.0.1:51820");
            response.wireguard = wireguard;
        }
        return response;
    }

    // Plain lambdas that hand back the members' tasks: a coroutine lambda would read its
    // captures from the closure, which dies with the manager that holds it.
    ConnectionManager::Services services() {
        ConnectionManager::Services services;
        services.deviceId = [this] { return deviceId(); };
        services.createGrant = [this](QString device, QString node) { return createGrant(device, node); };
        services.grantConfig = [this](QString grantId) { return grantConfig(grantId); };
        services.revokeGrant = [this](QString grantId) { return revokeGrant(grantId); };
        return services;
    }

    QCoro::Task<QString> deviceId() {
        co_await deviceGate.pass();
        co_return QStringLiteral("device-1");
    }
    QCoro::Task<AccessGrant> createGrant(QString, QString node) {
        co_await grantGate.pass();
        if (refusedNodes.contains(node)) throw AppException(refusedNodes.value(node));
        const QString id = QStringLiteral("grant_") + QString::number(created.size() + 1);
        created << id;
        nodeByGrant.insert(id, node);
        co_return AccessGrant{id};
    }
    QCoro::Task<VpnConfigResponse> grantConfig(QString grantId) {
        if (manager) statusAtFetch << manager->state().status;
        ++totalFetches;
        fetches[grantId] += 1;
        co_await configGate.pass();
        if (configFailure) throw AppException(*configFailure);
        co_return answerFor(grantId);
    }
    QCoro::Task<> revokeGrant(QString grantId) {
        co_await revokeGate.pass();
        revoked << grantId;
    }

    // Throughput by the node whose tunnel `adapter` connected last.
    QCoro::Task<std::optional<double>> measure(FakeAdapter* adapter) {
        ++measured;
        co_await measureGate.pass();
        if (adapter->state() != VpnNativeState::connected) co_return std::nullopt;
        co_return mbpsByNode.value(adapter->connectedNode(), 0.0);
    }
};

inline LocationItem coreLocation(const QString& id, bool online = true) {
    LocationItem location;
    location.id = id;
    location.city = id;
    location.online = online;
    return location;
}

inline LocationItem customLocation(const QString& id) {
    LocationItem location;
    location.id = id;
    location.online = true;
    location.isCustom = true;
    location.link = linkFor(id);
    return location;
}

} // namespace connection_test

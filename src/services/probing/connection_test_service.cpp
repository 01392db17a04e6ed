#include "services/probing/connection_test_service.h"

#include "services/probing/probe_connector.h"
#include "services/tunnel/tunnel_up_flag.h"

#include "links/share_link.h"

#include <algorithm>

namespace {

constexpr qint64 kMaxPort = 65535;

std::optional<ProbeTarget> target(QString host, qint64 port) {
    if (host.isEmpty() || port <= 0 || port > kMaxPort) return std::nullopt;
    return ProbeTarget{std::move(host), static_cast<quint16>(port)};
}

std::optional<links::ShareLink> parsedLink(const QString& link) {
    const QByteArray utf8 = link.trimmed().toUtf8();
    if (utf8.isEmpty()) return std::nullopt;
    return links::ShareLink::tryParse(std::string_view(utf8.constData(), utf8.size()));
}

ProbeResult remembered(const QHash<QString, std::optional<int>>& memory, const QString& id) {
    const auto found = memory.constFind(id);
    if (found == memory.constEnd()) return {};
    return {*found, ProbeSource::beforeConnection};
}

} // namespace

ConnectionTestService::ConnectionTestService(ProbeConnector& connector, TunnelUpFlag& tunnelUp,
                                             TunnelLatency tunnelLatency)
    : m_connector(connector)
    , m_tunnelUp(&tunnelUp)
    , m_tunnelLatency(std::move(tunnelLatency)) {}

QCoro::Task<ProbeResult> ConnectionTestService::probe(LocationItem location, CancelToken abort,
                                                      std::chrono::milliseconds limit) {
    // Only these are used after the wait: the service may be gone by then.
    const std::shared_ptr<Memory> memory = m_memory;
    const QPointer<TunnelUpFlag> tunnelUp = m_tunnelUp;
    const auto throughTunnel = [&tunnelUp] { return tunnelUp && tunnelUp->value(); };

    if (throughTunnel()) co_return remembered(*memory, location.id);
    const std::optional<ProbeTarget> where = resolvePingTarget(location);
    if (!where) co_return ProbeResult{};
    const std::chrono::milliseconds timeout = std::min(probeTimeout(location), limit);
    const std::optional<int> ms = co_await m_connector.connectTime(where->host, where->port, timeout, abort);
    // A tunnel that came up meanwhile may have answered the handshake itself.
    if (throughTunnel()) co_return remembered(*memory, location.id);
    if (abort.isCancelled()) co_return ProbeResult{};
    memory->insert(location.id, ms);
    co_return ProbeResult{ms, ProbeSource::fresh};
}

QCoro::Task<std::optional<int>> ConnectionTestService::testLocation(LocationItem location) {
    const ProbeResult result = co_await probe(std::move(location));
    co_return result.ms;
}

QCoro::Task<std::optional<int>> ConnectionTestService::measureTunnelLatency() {
    if (!m_tunnelLatency) co_return std::nullopt;
    // A copy: the service may be gone when the answer arrives.
    const TunnelLatency latency = m_tunnelLatency;
    co_return co_await latency();
}

QCoro::Task<std::optional<int>> ConnectionTestService::measure(LocationItem location, bool tunnelToItUp) {
    if (tunnelToItUp) {
        const std::weak_ptr<bool> alive = m_alive;
        const std::optional<int> delay = co_await measureTunnelLatency();
        if (delay || alive.expired()) co_return delay;
    }
    co_return co_await testLocation(std::move(location));
}

std::optional<ProbeTarget> ConnectionTestService::resolvePingTarget(const LocationItem& location) {
    if (const auto& test = location.connectionTest; test && !test->host.isEmpty() && test->port > 0) {
        if (test->protocol && test->protocol->compare(QLatin1String("hysteria2"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        return target(test->host, test->port);
    }
    const QString link = location.link.value_or(QString());
    const QString scheme = link.section(QStringLiteral("://"), 0, 0).trimmed().toLower();
    if (!link.contains(QStringLiteral("://")) || scheme == QLatin1String("hysteria2") ||
        scheme == QLatin1String("hy2"))
        return std::nullopt;
    return hostPortFromRawLink(link);
}

std::optional<ProbeTarget> ConnectionTestService::hostPortFromRawLink(const QString& link) {
    const std::optional<links::ShareLink> parsed = parsedLink(link);
    if (!parsed) return std::nullopt;
    return target(QString::fromStdString(parsed->server()), parsed->serverPort());
}

std::chrono::milliseconds ConnectionTestService::probeTimeout(const LocationItem& location) {
    std::chrono::milliseconds timeout = kDefaultTimeout;
    if (location.connectionTest && location.connectionTest->timeoutMs)
        timeout = std::chrono::milliseconds(*location.connectionTest->timeoutMs);
    return std::clamp(timeout, kMinTimeout, kMaxTimeout);
}

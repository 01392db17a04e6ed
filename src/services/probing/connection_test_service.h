#pragma once

#include "core/api/cancel_token.h"
#include "core/models/location_item.h"
#include "services/probing/probe_result.h"
#include "services/probing/probe_target.h"

#include <QHash>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProbeConnector;
class TunnelUpFlag;

// How quickly a location answers, without a tunnel: the time of a plain TCP
// handshake with its server (nothing is sent). The server comes from the location's
// probe description, else from its share link as the link parser reads it.
//
// While a tunnel is up no handshake is attempted: the tunnel's own network stack
// answers every one locally, so the figure would say nothing about the server.
// Instead the last result taken before the tunnel came up is given, marked as
// such. That memory is the only state; every failure gives no figure, none raises.
class ConnectionTestService {
    Q_DISABLE_COPY_MOVE(ConnectionTestService)
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{4000};
    static constexpr std::chrono::milliseconds kMinTimeout{1000};
    static constexpr std::chrono::milliseconds kMaxTimeout{4000};

    // The delay through the running tunnel (the engine's own test), or none.
    using TunnelLatency = std::function<QCoro::Task<std::optional<int>>()>;

    ConnectionTestService(ProbeConnector& connector, TunnelUpFlag& tunnelUp,
                          TunnelLatency tunnelLatency = {});

    // The connect time with its source. `abort` ends a probe under way (no figure);
    // `limit` shortens the location's own time-out (a sweep's share), never lengthens it.
    QCoro::Task<ProbeResult> probe(LocationItem location, CancelToken abort = {},
                                   std::chrono::milliseconds limit = kMaxTimeout);
    // probe(), the figure alone.
    QCoro::Task<std::optional<int>> testLocation(LocationItem location);
    // The tunnel's own delay; none without a tunnel latency source or an answer.
    QCoro::Task<std::optional<int>> measureTunnelLatency();
    // The tunnel delay when the tunnel to `location` is up and it answers, else testLocation.
    QCoro::Task<std::optional<int>> measure(LocationItem location, bool tunnelToItUp);

    // Set once the tunnel adapter exists.
    void setTunnelLatency(TunnelLatency tunnelLatency) { m_tunnelLatency = std::move(tunnelLatency); }

    // The probe description's host and port (none for hysteria2, which runs over
    // UDP), else the link's server; none when neither gives one.
    static std::optional<ProbeTarget> resolvePingTarget(const LocationItem& location);
    // The server and port of a share link as the link parser reads them; none for a
    // link it rejects.
    static std::optional<ProbeTarget> hostPortFromRawLink(const QString& link);
    // The description's "timeout_ms" (else the default), kept within 1 to 4 seconds.
    static std::chrono::milliseconds probeTimeout(const LocationItem& location);

private:
    // Results by location id, taken while no tunnel was up. Shared with probes under
    // way, which may outlive the service.
    using Memory = QHash<QString, std::optional<int>>;

    ProbeConnector& m_connector;
    QPointer<TunnelUpFlag> m_tunnelUp;
    TunnelLatency m_tunnelLatency;
    std::shared_ptr<Memory> m_memory = std::make_shared<Memory>();
    // Expires with the service, for waits that resume after it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

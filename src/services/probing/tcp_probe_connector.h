#pragma once

#include "services/probing/probe_connector.h"

// The real connector: a QTcpSocket, aborted at the time-out or on request, so no
// attempt outlives its probe.
class TcpProbeConnector : public ProbeConnector {
public:
    QCoro::Task<std::optional<int>> connectTime(QString host, quint16 port, std::chrono::milliseconds timeout,
                                                CancelToken abort) override;
};

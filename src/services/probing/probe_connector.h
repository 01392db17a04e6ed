#pragma once

#include "core/api/cancel_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Opens a TCP connection and times it: the probe's one contact with the network,
// replaceable in tests and benchmarks.
class ProbeConnector {
public:
    virtual ~ProbeConnector() = default;

    // Connects to host:port (name resolution included) within `timeout` and closes
    // the connection at once without sending anything. The elapsed whole
    // milliseconds; none when refused, unreachable, not found, out of time, or
    // aborted through `abort` (which ends the attempt at once). Never throws.
    virtual QCoro::Task<std::optional<int>>
    connectTime(QString host, quint16 port, std::chrono::milliseconds timeout, CancelToken abort) = 0;
};

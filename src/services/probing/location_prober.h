#pragma once

#include "core/models/location_item.h"
#include "services/probing/probe_result.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class ConnectionTestService;

// Probes many locations at once: at most `concurrency` probes run at a time, and
// the whole sweep ends at the overall cap, which aborts the probes still running
// (their sockets are closed, not left to finish) and skips those not started. So
// ranking a long list costs about one probe time-out, not one per location.
class LocationProber {
    Q_DISABLE_COPY_MOVE(LocationProber)
public:
    static constexpr int kConcurrency = 8;
    static constexpr std::chrono::milliseconds kOverallCap{4000};

    explicit LocationProber(ConnectionTestService& service, int concurrency = kConcurrency,
                            std::chrono::milliseconds overallCap = kOverallCap);

    // One result per location, in list order; cut-off probes give no figure.
    QCoro::Task<QList<ProbeResult>> probeAll(QList<LocationItem> locations);
    // The fastest `keep` locations (all when keep < 0) by rankOrder.
    QCoro::Task<QList<LocationItem>> rankFastest(QList<LocationItem> locations, qsizetype keep);

    // Indices by connect time, smallest first; equal times keep list order, and
    // locations without a figure come after every one with a figure.
    static QList<qsizetype> rankOrder(const QList<ProbeResult>& results);

private:
    struct Sweep;
    static QCoro::Task<> runWorker(ConnectionTestService& service, std::shared_ptr<Sweep> sweep,
                                   std::weak_ptr<bool> proberAlive);

    ConnectionTestService& m_service;
    const int m_concurrency;
    const std::chrono::milliseconds m_overallCap;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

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
//
// Each probe of a sweep gets at most cap / ceil(n / concurrency), never less than
// the floor: a target that never answers would otherwise hold its slot until the
// cap, and eight of them early in the list would leave the rest unprobed. With that
// share every target gets its turn before the cap even if all are silent, as long
// as the share is above the floor (up to 64 locations with the defaults). Shorter
// probes rather than more slots keep the sockets open at once bounded however long
// the list; the price is that a target slower than its share gives no figure.
class LocationProber {
    Q_DISABLE_COPY_MOVE(LocationProber)
public:
    static constexpr int kConcurrency = 8;
    static constexpr std::chrono::milliseconds kOverallCap{4000};
    // The shortest share a probe gets, so a long list still measures ordinary servers.
    static constexpr std::chrono::milliseconds kProbeFloor{500};

    explicit LocationProber(ConnectionTestService& service, int concurrency = kConcurrency,
                            std::chrono::milliseconds overallCap = kOverallCap,
                            std::chrono::milliseconds probeFloor = kProbeFloor);

    // One result per location, in list order; cut-off probes give no figure.
    QCoro::Task<QList<ProbeResult>> probeAll(QList<LocationItem> locations);
    // The fastest `keep` locations (all when keep < 0) by rankOrder.
    QCoro::Task<QList<LocationItem>> rankFastest(QList<LocationItem> locations, qsizetype keep);

    // Indices by connect time, smallest first; equal times keep list order, and
    // locations without a figure come after every one with a figure.
    static QList<qsizetype> rankOrder(const QList<ProbeResult>& results);
    // The longest one probe of a sweep over `count` locations may take; a location's
    // own time-out may be shorter.
    std::chrono::milliseconds probeLimit(qsizetype count) const;

private:
    struct Sweep;
    static QCoro::Task<> runWorker(ConnectionTestService& service, std::shared_ptr<Sweep> sweep,
                                   std::weak_ptr<bool> proberAlive);

    ConnectionTestService& m_service;
    const int m_concurrency;
    const std::chrono::milliseconds m_overallCap;
    const std::chrono::milliseconds m_probeFloor;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

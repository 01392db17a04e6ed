#include "services/probing/location_prober.h"

#include "core/api/cancel_token.h"
#include "core/async/with_timeout.h"
#include "services/probing/connection_test_service.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <numeric>

// One probeAll, shared by its workers.
struct LocationProber::Sweep {
    QList<LocationItem> locations;
    QList<ProbeResult> results;
    std::chrono::milliseconds probeLimit{};
    qsizetype next = 0;
    int running = 0;
    CancelToken abort;
    QTimer cap;
    hc::detail::RaceSignal finished;
};

LocationProber::LocationProber(ConnectionTestService& service, int concurrency,
                               std::chrono::milliseconds overallCap, std::chrono::milliseconds probeFloor)
    : m_service(service)
    , m_concurrency(std::max(1, concurrency))
    , m_overallCap(overallCap)
    , m_probeFloor(probeFloor) {}

QCoro::Task<QList<ProbeResult>> LocationProber::probeAll(QList<LocationItem> locations) {
    auto sweep = std::make_shared<Sweep>();
    sweep->results.resize(locations.size());
    sweep->probeLimit = probeLimit(locations.size());
    sweep->locations = std::move(locations);
    const int workers = static_cast<int>(std::min<qsizetype>(m_concurrency, sweep->locations.size()));
    if (workers == 0) co_return {};

    sweep->cap.setSingleShot(true);
    QObject::connect(&sweep->cap, &QTimer::timeout, &sweep->cap,
                     [abort = sweep->abort]() mutable { abort.cancel(QStringLiteral("overall cap")); });
    sweep->cap.start(m_overallCap);
    sweep->running = workers;
    for (int i = 0; i < workers; ++i)
        runWorker(m_service, sweep, m_alive);
    if (sweep->running > 0) co_await qCoro(&sweep->finished, &hc::detail::RaceSignal::settled);
    sweep->cap.stop();
    co_return sweep->results;
}

QCoro::Task<> LocationProber::runWorker(ConnectionTestService& service, std::shared_ptr<Sweep> sweep,
                                        std::weak_ptr<bool> proberAlive) {
    // The service outlives the prober, so a live prober means a live service.
    while (sweep->next < sweep->locations.size() && !sweep->abort.isCancelled() && !proberAlive.expired()) {
        const qsizetype index = sweep->next++;
        sweep->results[index] =
            co_await service.probe(sweep->locations[index], sweep->abort, sweep->probeLimit);
    }
    if (--sweep->running == 0) emit sweep->finished.settled();
}

QCoro::Task<QList<LocationItem>> LocationProber::rankFastest(QList<LocationItem> locations, qsizetype keep) {
    const QList<ProbeResult> results = co_await probeAll(locations);
    QList<LocationItem> ranked;
    for (const qsizetype index : rankOrder(results)) {
        if (keep >= 0 && ranked.size() >= keep) break;
        ranked.append(locations[index]);
    }
    co_return ranked;
}

std::chrono::milliseconds LocationProber::probeLimit(qsizetype count) const {
    const qsizetype rounds = std::max<qsizetype>(1, (count + m_concurrency - 1) / m_concurrency);
    return std::max(m_probeFloor,
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_overallCap / rounds));
}

QList<qsizetype> LocationProber::rankOrder(const QList<ProbeResult>& results) {
    QList<qsizetype> order(results.size());
    std::iota(order.begin(), order.end(), 0);
    const auto time = [&results](qsizetype index) {
        return results[index].ms.value_or(std::numeric_limits<int>::max());
    };
    std::stable_sort(order.begin(), order.end(),
                     [&time](qsizetype a, qsizetype b) { return time(a) < time(b); });
    return order;
}

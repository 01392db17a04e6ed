// Ranks one list of probe targets one probe after another (concurrency 1, no overall
// cap), then with the prober's defaults (8 at a time, one overall cap) twice: with
// the silent targets spread through the list, and with them all at its head. Prints
// the wall time of each, how many targets answered and the three fastest picked.
//
// The targets answer through a scripted connector (a listening socket cannot delay
// a handshake): mixed connect times from a fixed seed, and some that never answer
// and run into their time-out.
//
//   prober_bench [targets=50] [silent=8] [timeout-ms=4000] [concurrency=8]

#include "support/scripted_probe_connector.h"

#include "core/async/wait_for.h"
#include "services/probing/connection_test_service.h"
#include "services/probing/location_prober.h"
#include "services/tunnel/tunnel_up_flag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct Figures {
    qint64 wallMs = 0;
    QStringList fastest;
    int answered = 0;
};

Figures rank(ConnectionTestService& service, const QList<LocationItem>& targets, int concurrency,
             milliseconds cap) {
    LocationProber prober(service, concurrency, cap);
    QElapsedTimer clock;
    clock.start();
    const QList<ProbeResult> results = hc::waitFor(prober.probeAll(targets));
    Figures figures;
    figures.wallMs = clock.elapsed();
    for (const ProbeResult& result : results)
        figures.answered += result.ms ? 1 : 0;
    for (const qsizetype index : LocationProber::rankOrder(results).mid(0, 3))
        figures.fastest << targets[index].id;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 50;
    const int silent = args.size() > 2 ? args[2].toInt() : 8;
    const qint64 timeoutMs = args.size() > 3 ? args[3].toLongLong() : 4000;
    const int concurrency = args.size() > 4 ? args[4].toInt() : LocationProber::kConcurrency;

    ScriptedProbeConnector connector;
    QList<LocationItem> targets;
    std::mt19937 random(20261216);
    // Which targets never answer: `silent` of them, spread through the list by the seed.
    std::vector<bool> silentAt(std::max(count, 0), false);
    std::fill_n(silentAt.begin(), std::clamp(silent, 0, count), true);
    std::shuffle(silentAt.begin(), silentAt.end(), random);
    std::uniform_int_distribution<int> delay(5, 400);
    QList<LocationItem> silentFirst;
    qsizetype silentSeen = 0;
    for (int i = 0; i < count; ++i) {
        LocationItem location;
        location.id = QStringLiteral("node-%1").arg(i, 2, 10, QLatin1Char('0'));
        ConnectionTest test;
        test.host = location.id;
        test.port = 443;
        test.timeoutMs = timeoutMs;
        location.connectionTest = test;
        targets << location;
        // The same targets, the silent ones moved to the head in their order.
        silentFirst.insert(silentAt[i] ? silentSeen++ : silentFirst.size(), location);
        // The others answer in 5 to 400 ms.
        connector.script.insert(location.id, {silentAt[i] ? std::optional<milliseconds>()
                                                          : std::optional(milliseconds(delay(random)))});
    }

    TunnelUpFlag tunnelUp;
    ConnectionTestService service(connector, tunnelUp);
    const milliseconds noCap(std::numeric_limits<int>::max());
    const Figures sequential = rank(service, targets, 1, noCap);
    const Figures prober = rank(service, targets, concurrency, LocationProber::kOverallCap);
    const Figures early = rank(service, silentFirst, concurrency, LocationProber::kOverallCap);

    QTextStream out(stdout);
    out << count << " targets, " << silent << " silent, probe time-out " << timeoutMs
        << " ms, prober concurrency " << concurrency << '\n';
    for (const auto& [name, figures] : {std::pair{"one by one", sequential}, std::pair{"prober", prober},
                                        std::pair{"silent first", early}}) {
        out << qSetFieldWidth(14) << Qt::left << name << qSetFieldWidth(0) << figures.wallMs << " ms, "
            << figures.answered << " answered, fastest " << figures.fastest.join(QStringLiteral(", "))
            << '\n';
    }
    out << "ratio "
        << QString::number(double(sequential.wallMs) / double(std::max<qint64>(prober.wallMs, 1)), 'f', 1)
        << "x\n";
    return 0;
}

// Connect overhead: the client's own time on a connect, from the request to the status
// connected, through the real connection manager and tunnel adapter with the engine
// stand-in and a Core that answers at once (so no Core round trip is counted). The
// engine's own time to readiness (its start to its start line, from the stand-in's
// state.json) is subtracted. Prints median and worst over the runs, and the part
// spent before the hand-over to the adapter and after its report.
//
//   connect_bench ENGINE-STANDIN ENGINE-GUARD [runs]
#include "core/logging/app_logger.h"
#include "platform/engine_locator.h"
#include "services/connection/connection_manager.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdio>

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QCoro::Task<QString> deviceId() {
    co_return QStringLiteral("device-1");
}
QCoro::Task<AccessGrant> createGrant(QString, QString) {
    co_return AccessGrant{QStringLiteral("grant_1")};
}
QCoro::Task<VpnConfigResponse> grantConfig(QString) {
    VpnConfigResponse response;
    response.configStatus = QStringLiteral("ready");
    response.connectionUrl = QStringLiteral("trojan://secret@tr.example.com:443#bench");
    co_return response;
}
QCoro::Task<> nothing(QString) {
    co_return;
}
QCoro::Task<> noWrite(std::optional<QString>) {
    co_return;
}

// Milliseconds the stand-in took from its start to its start line, for one launch.
qint64 engineReadyMs(const QString& controlFolder, int launch) {
    QFile file(QDir(controlFolder).filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QJsonArray launches = QJsonDocument::fromJson(file.readAll()).object().value("launches").toArray();
    const QJsonObject entry = launches.at(launch - 1).toObject();
    return entry.value("start_line_ms").toInteger() - entry.value("started_ms").toInteger();
}

struct Run {
    double totalMs = 0;
    double beforeMs = 0; // request to the hand-over to the adapter
    double afterMs = 0;  // the adapter's report to the status connected
    double engineMs = 0;
    double overheadMs() const { return totalMs - engineMs; }
};

QCoro::Task<> measure(ConnectionManager& manager, VpnAdapter& adapter, const QString& control, int runs,
                      QList<Run>& results) {
    LocationItem location;
    location.id = QStringLiteral("node-bench");
    location.online = true;
    co_await manager.selectLocation(location, true);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        qint64 connectingAt = 0;
        qint64 adapterConnectedAt = 0;
        const auto watch = QObject::connect(&adapter, &VpnAdapter::states, [&](VpnNativeState state) {
            if (state == VpnNativeState::connecting) connectingAt = clock.nsecsElapsed();
            if (state == VpnNativeState::connected) adapterConnectedAt = clock.nsecsElapsed();
        });
        clock.start();
        co_await manager.connect(true);
        const qint64 total = clock.nsecsElapsed();
        QObject::disconnect(watch);
        if (manager.state().status != ConnectionStatus::connected) {
            std::fprintf(stderr, "run %d did not connect\n", i + 1);
            co_return;
        }
        Run run;
        run.totalMs = double(total) / 1e6;
        run.beforeMs = double(connectingAt) / 1e6;
        run.afterMs = double(total - adapterConnectedAt) / 1e6;
        results << run;
        co_await manager.disconnect();
    }
    // The stand-in records its start line a moment after printing it: read them all at the end.
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    for (qsizetype i = 0; i < results.size(); ++i)
        results[i].engineMs = double(engineReadyMs(control, int(i) + 1));
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: connect_bench ENGINE-STANDIN ENGINE-GUARD [runs]\n", stderr);
        return 2;
    }
    const int runs = arguments.size() > 3 ? arguments[3].toInt() : 20;
    AppLogger::init();
    AppLogger::setConsoleSink([](const QString&) {});

    QTemporaryDir control;
    qputenv("ENGINE_STANDIN_CONTROL", QFile::encodeName(control.path()));

    SingBoxVpnAdapter::Settings settings;
    // Found by the engine lookup with its safety checks, as the product finds its
    // engine: the stand-in plays the installed copy. Given directly when the build
    // folder fails those checks (writable by others, say).
    const QString standin = QFileInfo(arguments[1]).absoluteFilePath();
    if (const QString unsafe = EngineLocator::unsafeReason(standin); unsafe.isEmpty()) {
        settings.installedEnginePath = standin;
    } else {
        std::fprintf(stderr, "the engine lookup would skip the stand-in (%s); it is given directly\n",
                     qPrintable(unsafe));
        settings.enginePath = standin;
        settings.installedEnginePath.clear();
    }
    settings.guardPath = QFileInfo(arguments[2]).absoluteFilePath();
    settings.clashApiController = QStringLiteral("127.0.0.1:") + QString::number(freePort());
    SingBoxVpnAdapter adapter(settings);

    ConnectionManager::Services services;
    services.deviceId = deviceId;
    services.createGrant = createGrant;
    services.grantConfig = grantConfig;
    services.revokeGrant = nothing;
    services.writeProfile = noWrite;
    services.readLastLocationId = [] { return std::nullopt; };
    services.storeLastLocationId = [](QString) {};
    ConnectionManager manager(adapter, std::move(services));

    QList<Run> results;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        co_await measure(manager, adapter, control.path(), runs, results);
        done = true;
        QCoreApplication::quit();
    };
    QCoro::Task<> task = run();
    if (!done) QCoreApplication::exec();

    QList<double> totals;
    QList<double> overheads;
    QList<double> before;
    QList<double> after;
    for (const Run& result : std::as_const(results)) {
        totals << result.totalMs;
        overheads << result.overheadMs();
        before << result.beforeMs;
        after << result.afterMs;
    }
    const double worst = overheads.isEmpty() ? 0 : *std::max_element(overheads.begin(), overheads.end());
    std::printf(
        "runs %lld: request to connected median %.1f ms; minus the engine's own readiness: median %.1f ms, "
        "worst %.1f ms; manager before the hand-over median %.2f ms, after the report median %.2f ms\n",
        static_cast<long long>(results.size()), median(totals), median(overheads), worst, median(before),
        median(after));
    return results.size() == runs ? 0 : 1;
}

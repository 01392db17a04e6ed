// Tunnel soak: connects through the engine stand-in, then kills the engine with SIGKILL
// again and again while connected. Every kill must end in connected again (a
// recovery) or in a clean failed (after which it connects anew). Prints the number
// of recoveries and failures, the time from kill to connected (median, worst) and
// the engine processes left running at the end (must be 0).
//
//   tunnel_soak ENGINE-STANDIN ENGINE-GUARD [kills]
#include "core/logging/app_logger.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

QList<qint64> pidsIn(const QString& path) {
    QList<qint64> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) pids << line.trimmed().toLongLong();
        }
    }
    return pids;
}

bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.size() <= close + 2 || line.at(close + 2) != 'Z';
}

int liveCount(const QString& pidFile) {
    const QList<qint64> pids = pidsIn(pidFile);
    return int(std::count_if(pids.begin(), pids.end(), alive));
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Figures {
    int recoveries = 0;
    int failures = 0;
    int stuck = 0;
    int mostAliveAtOnce = 0;
    QList<qint64> recoverMs;
};

QCoro::Task<> soak(SingBoxVpnAdapter& adapter, const QString& pidFile, int kills, Figures& figures) {
    const ConnectionProfile profile{QStringLiteral("trojan://secret@tr.example.com:443")};
    co_await adapter.connect(profile);
    for (int i = 0; i < kills; ++i) {
        const QList<qint64> pids = pidsIn(pidFile);
        const qint64 engine = pids.isEmpty() ? 0 : pids.constLast();
        if (engine <= 0 || !alive(engine)) {
            ++figures.stuck;
            co_await adapter.connect(profile);
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(engine), SIGKILL);
        // Wait for the adapter to leave connected, then for the end of the recovery.
        QDeadlineTimer deadline(std::chrono::minutes(3));
        while (adapter.state() == VpnNativeState::connected && clock.elapsed() < 2000)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        while (adapter.state() == VpnNativeState::reconnecting && !deadline.hasExpired()) {
            figures.mostAliveAtOnce = std::max(figures.mostAliveAtOnce, liveCount(pidFile));
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        if (adapter.state() == VpnNativeState::connected) {
            ++figures.recoveries;
            figures.recoverMs << clock.elapsed();
        } else if (adapter.state() == VpnNativeState::failed) {
            ++figures.failures;
            co_await adapter.connect(profile);
        } else {
            ++figures.stuck;
            co_await adapter.connect(profile);
        }
        figures.mostAliveAtOnce = std::max(figures.mostAliveAtOnce, liveCount(pidFile));
        std::fprintf(stderr, "kill %d: %s after %lld ms\n", i + 1,
                     QMetaEnum::fromType<VpnNativeState>().valueToKey(int(adapter.state())), clock.elapsed());
    }
    co_await adapter.disconnect();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: tunnel_soak ENGINE-STANDIN ENGINE-GUARD [kills]\n", stderr);
        return 2;
    }
    const int kills = arguments.size() > 3 ? arguments[3].toInt() : 100;
    AppLogger::init();
    if (qEnvironmentVariableIsEmpty("HC_SOAK_LOG")) AppLogger::setConsoleSink([](const QString&) {});

    QTemporaryDir temp;
    const QString pidFile = temp.filePath(QStringLiteral("pids"));
    qputenv("ENGINE_STANDIN_PID_FILE", QFile::encodeName(pidFile));

    SingBoxVpnAdapter::Settings settings;
    // Absolute: the engine runs in its own folder.
    settings.enginePath = QFileInfo(arguments[1]).absoluteFilePath();
    settings.installedEnginePath.clear();
    settings.guardPath = QFileInfo(arguments[2]).absoluteFilePath();
    settings.clashApiController = QStringLiteral("127.0.0.1:") + QString::number(freePort());
    // The product's durations, but a shorter grace before the probe that confirms a restart.
    settings.resilience.restartGrace = std::chrono::milliseconds(200);
    Figures figures;
    {
        SingBoxVpnAdapter adapter(settings);
        bool done = false;
        const auto run = [&]() -> QCoro::Task<> {
            try {
                co_await soak(adapter, pidFile, kills, figures);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "soak stopped: %s\n", error.what());
                ++figures.stuck;
            }
            done = true;
            QCoreApplication::quit();
        };
        QCoro::Task<> task = run();
        if (!done) QCoreApplication::exec();
    }
    QThread::msleep(500);
    const int leaked = liveCount(pidFile);

    std::sort(figures.recoverMs.begin(), figures.recoverMs.end());
    const qint64 median = figures.recoverMs.isEmpty() ? 0 : figures.recoverMs[figures.recoverMs.size() / 2];
    const qint64 worst = figures.recoverMs.isEmpty() ? 0 : figures.recoverMs.constLast();
    std::printf("kills %d: recoveries %d, clean failures %d, neither %d; time to recover median %lld ms, "
                "worst %lld ms; most engines alive at once %d; leaked processes %d\n",
                kills, figures.recoveries, figures.failures, figures.stuck, median, worst,
                figures.mostAliveAtOnce, leaked);
    return leaked == 0 && figures.stuck == 0 ? 0 : 1;
}

// ctest-label: integration
// The engine never outlives the client: the client's tunnel part (tunnel-driver, built
// from the service registry as the client builds it) is ended with stop signals and
// with SIGKILL while connected to the engine stand-in.
#include "../services/tunnel/engine_test_support.h"
#include "../tools/engine_standin_control.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace engine_test;

namespace {
// HC_BIN_DIR is supplied by the build; the tunnel-driver binary is expected in that directory.
QString driverPath() {
    return QStringLiteral(HC_BIN_DIR) + QStringLiteral("/tunnel-driver");
}
} // namespace

class TestTunnelShutdown : public QObject {
    Q_OBJECT
private:
    // Created fresh for each test in init and passed to drivers as XDG_RUNTIME_DIR. Engine records
    // go under halcyrene/engines in it.
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<ScriptedEnvironment> m_env;
    std::unique_ptr<EngineStandinControl> m_control;
    QString m_pidFile;
    // Owned here and deleted in cleanup, which also kills any driver still running.
    QList<QProcess*> m_drivers;

    // Starts a driver and waits until its tunnel is up; the guard's pid, or 0.
    qint64 startDriver(QProcess& driver) {
        // Reads standard output until the first newline, a 10-second deadline, or the driver's
        // exit. waitForReadyRead waits in 100 ms slices so all three checks are re-run.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime->path());
        driver.setProcessEnvironment(environment);
        driver.start(driverPath(), {standinPath(), controllerFor(freePort())});
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains('\n') && !deadline.hasExpired() && driver.state() != QProcess::NotRunning) {
            driver.waitForReadyRead(100);
            out += driver.readAllStandardOutput();
        }
        const QList<QByteArray> words = out.trimmed().split(' ');
        // Expects exactly three words with "connected" first, and returns the third as the guard's
        // pid. Any other output, including none from a driver that exited, is logged with stderr
        // and gives 0.
        if (words.size() != 3 || words[0] != "connected") {
            qWarning() << "driver said" << out << driver.readAllStandardError();
            return 0;
        }
        return words[2].toLongLong();
    }

    QStringList records() const {
        // Lists one file per running engine. Tests expect one file while connected and none after
        // a clean stop.
        return QDir(m_runtime->filePath("halcyrene/engines")).entryList(QDir::Files);
    }

private slots:
    void init() {
        m_runtime = std::make_unique<QTemporaryDir>();
        // Owner-only access, as the XDG base directory specification requires of XDG_RUNTIME_DIR.
        QFile::setPermissions(m_runtime->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_pidFile = m_runtime->filePath("pids");
        m_env = std::make_unique<ScriptedEnvironment>();
        m_env->set("ENGINE_STANDIN_PID_FILE", QFile::encodeName(m_pidFile));
        m_control = std::make_unique<EngineStandinControl>();
    }

    void cleanup() {
        for (QProcess* driver : std::as_const(m_drivers)) {
            if (driver->state() != QProcess::NotRunning) {
                driver->kill();
                driver->waitForFinished(5000);
            }
            delete driver;
        }
        m_drivers.clear();
        // Waits up to 8 seconds for every pid in the pid file to be gone, before the environment
        // and directory are dropped.
        QVERIFY2(allGone(m_pidFile, 8000), "an engine process was left behind");
        m_control.reset();
        m_env.reset();
        m_runtime.reset();
    }

    void aStopSignalStopsTheEngine_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aStopSignalStopsTheEngine() {
        QFETCH(int, signal);
        auto* driver = m_drivers.emplace_back(new QProcess);
        QVERIFY(startDriver(*driver) > 0);
        QCOMPARE(records().size(), 1);

        ::kill(pid_t(driver->processId()), signal);
        QVERIFY(driver->waitForFinished(8000));
        QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver->exitCode(), 0);
        // Gone by the time the client is: the teardown waited for it.
        QVERIFY(allGone(m_pidFile, 0));
        QCOMPARE(m_control->launch(1)["exit_reason"].toString(), "stop signal");
        QVERIFY(records().isEmpty());
    }

    void aKilledClientTakesTheEngineAlong() {
        auto* driver = m_drivers.emplace_back(new QProcess);
        QVERIFY(startDriver(*driver) > 0);
        // SIGKILL gives the client no teardown of its own. QTRY is used because the exit reason
        // may be recorded after the process is gone.
        driver->kill();
        QVERIFY(driver->waitForFinished(5000));
        // The guard saw the client's pipe close and stopped the engine, cleanly.
        QVERIFY(allGone(m_pidFile, 5000));
        QTRY_COMPARE(m_control->launch(1)["exit_reason"].toString(), "stop signal");
    }

    void anEngineLeftBehindIsStoppedAtTheNextStart() {
        auto* first = m_drivers.emplace_back(new QProcess);
        const qint64 guard = startDriver(*first);
        QVERIFY(guard > 0);
        // The client and its guard both die at once: nothing is left to stop the engine.
        ::kill(pid_t(guard), SIGKILL);
        first->kill();
        QVERIFY(first->waitForFinished(5000));
        const QList<qint64> leftBehind = pidsIn(m_pidFile);
        QCOMPARE(leftBehind.size(), 1);
        QTest::qWait(300);
        QVERIFY(!processGone(leftBehind[0]));

        auto* second = m_drivers.emplace_back(new QProcess);
        // Starting a second driver stops the leftover engine and names the old guard's pid as its
        // process group. Only the new engine's record remains.
        QVERIFY(startDriver(*second) > 0);
        QVERIFY(processGone(leftBehind[0]));
        QVERIFY(second->readAllStandardError().contains(
            "Stopped a tunnel engine left running by an earlier client (process group " +
            QByteArray::number(guard) + ")"));
        QCOMPARE(records().size(), 1);

        ::kill(pid_t(second->processId()), SIGTERM);
        QVERIFY(second->waitForFinished(8000));
    }
};

QTEST_GUILESS_MAIN(TestTunnelShutdown)
#include "tst_tunnel_shutdown.moc"

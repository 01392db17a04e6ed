#pragma once

// Helpers for tests that run the engine stand-in: distinct loopback ports, the stand-in's
// scripted behaviour through its environment, its pid file, and a check that every
// process it started is gone.

#include "../../support/fake_platform.h"

#include "core/logging/app_logger.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace engine_test {

inline QString standinPath() {
    return QStringLiteral(HC_BIN_DIR) + QStringLiteral("/engine-standin");
}

inline QString guardPath() {
    return QStringLiteral(HC_BIN_DIR) + QStringLiteral("/halcyrene-engine-guard");
}

// The adapter's settings for running `engine` (the stand-in by default) under the
// built guard; no installed engine is looked for.
inline SingBoxVpnAdapter::Settings adapterSettings(QString engine = standinPath()) {
    SingBoxVpnAdapter::Settings settings;
    settings.enginePath = std::move(engine);
    settings.installedEnginePath.clear();
    settings.guardPath = guardPath();
    return settings;
}

// A loopback port that was free a moment ago.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline QString controllerFor(quint16 port) {
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

// Sets ENGINE_STANDIN_* variables for the stand-ins started while it lives.
class ScriptedEnvironment {
public:
    ScriptedEnvironment() = default;
    ScriptedEnvironment(const ScriptedEnvironment&) = delete;
    ScriptedEnvironment& operator=(const ScriptedEnvironment&) = delete;
    ~ScriptedEnvironment() {
        for (const QByteArray& name : std::as_const(m_names))
            qunsetenv(name.constData());
    }

    void set(const char* name, const QByteArray& value) {
        qputenv(name, value);
        m_names << QByteArray(name);
    }

private:
    QList<QByteArray> m_names;
};

// What a test that runs the stand-in sets up: an empty log, a private temporary folder
// as the platform's, and the stand-ins' pid file in it. One at a time: it installs
// the platform and restores the previous one.
class EngineTestBed {
public:
    EngineTestBed() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        auto platform = std::make_unique<FakePlatform>();
        platform->tempDir = temp.path();
        m_previous = Platform::setInstance(std::move(platform));
        pidFile = temp.filePath(QStringLiteral("pids"));
        env.set("ENGINE_STANDIN_PID_FILE", QFile::encodeName(pidFile));
    }
    ~EngineTestBed() { Platform::setInstance(std::move(m_previous)); }
    EngineTestBed(const EngineTestBed&) = delete;
    EngineTestBed& operator=(const EngineTestBed&) = delete;

    QTemporaryDir temp;
    ScriptedEnvironment env;
    QString pidFile;

private:
    std::unique_ptr<Platform> m_previous;
};

// True when the process is gone or only waits to be reaped.
inline bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

inline QList<qint64> pidsIn(const QString& pidFile) {
    QList<qint64> pids;
    QFile file(pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) pids << line.trimmed().toLongLong();
        }
    }
    return pids;
}

// Waits (up to `ms`) until every pid in the file is gone.
inline bool allGone(const QString& pidFile, int ms = 3000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        bool gone = true;
        for (qint64 pid : pidsIn(pidFile))
            gone = gone && processGone(pid);
        if (gone) return true;
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
}

// Every state an adapter publishes, in order.
class StateLog : public QObject {
public:
    explicit StateLog(VpnAdapter& adapter) {
        QObject::connect(&adapter, &VpnAdapter::states, this,
                         [this](VpnNativeState state) { states << state; });
        QObject::connect(&adapter, &VpnAdapter::statesClosed, this, [this] { closed = true; });
    }

    QList<VpnNativeState> states;
    bool closed = false;
};

} // namespace engine_test

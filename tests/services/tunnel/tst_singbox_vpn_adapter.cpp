// ctest-label: integration
// The real adapter against the engine stand-in, started as the engine would be.
#include "../../core/network/fake_connectivity_source.h"
#include "engine_test_support.h"

#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "platform/engine_locator.h"
#include "services/tunnel/adapter_error.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>

using namespace engine_test;
using namespace std::chrono_literals;
using State = VpnNativeState;

namespace {
const QString kCredential = QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const QString kVless =
    "vless://" + kCredential +
    "@203.0.113.10:443?type=tcp&security=reality&pbk=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"
    "&sid=6ba85179e30d4fc2&fp=chrome&sni=www.example.com";
const QString kTrojan = QStringLiteral("trojan://p%40ss@tr.example.com:443?sni=tr.example.com#Trojan");

// The adapter with a moment after the configuration is written that a test can use.
class ObservedAdapter : public SingBoxVpnAdapter {
public:
    using SingBoxVpnAdapter::SingBoxVpnAdapter;

    std::function<void()> afterWrite;

protected:
    QCoro::Task<QString> writeConfig(links::ShareLink link) override {
        const QString path = co_await SingBoxVpnAdapter::writeConfig(std::move(link));
        if (afterWrite) afterWrite();
        co_return path;
    }
};

QString connectError(SingBoxVpnAdapter& adapter, const QString& profile) {
    try {
        hc::waitFor(adapter.connect(ConnectionProfile{profile}));
    } catch (const AdapterError& error) {
        return error.message();
    }
    return {};
}

bool logHas(const QString& fragment) {
    for (const QString& line : AppLogger::lines()) {
        if (line.contains(fragment)) return true;
    }
    return false;
}

// The adapter's state lines, from their tag on.
QStringList transitionLines() {
    QStringList transitions;
    for (const QString& line : AppLogger::lines()) {
        if (const qsizetype tag = line.indexOf(QLatin1String("[tunnel] ")); tag >= 0)
            transitions << line.mid(tag);
    }
    return transitions;
}

// The program a running process was started as.
QString startedAs(qint64 pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) return {};
    return QFile::decodeName(cmdline.readAll().split('\0').value(0));
}

// Sets PATH while it lives.
class SearchPath {
public:
    explicit SearchPath(const QString& folder)
        : m_saved(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~SearchPath() { qputenv("PATH", m_saved); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    QByteArray m_saved;
};
} // namespace

class TestSingBoxVpnAdapter : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<EngineTestBed> m_bed;
    FakeConnectivitySource m_connectivity;

    std::unique_ptr<ObservedAdapter> makeAdapter(std::chrono::milliseconds readyTimeout = 10s,
                                                 std::chrono::milliseconds stopGrace = 3s) {
        SingBoxVpnAdapter::Settings settings = adapterSettings();
        settings.clashApiController = controllerFor(freePort());
        settings.readyTimeout = readyTimeout;
        settings.stopGrace = stopGrace;
        settings.connectivity = &m_connectivity;
        return std::make_unique<ObservedAdapter>(std::move(settings));
    }

    QString configPath() const { return m_bed->temp.filePath("halcyrene_singbox.json"); }

private slots:
    void init() {
        m_bed.reset();
        m_bed = std::make_unique<EngineTestBed>();
    }

    void cleanup() {
        // No stand-in, and nothing a stand-in started, may outlive a test.
        QVERIFY2(allGone(m_bed->pidFile), "an engine process was left behind");
        m_bed.reset();
    }

    void connectsAndDisconnects() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected}));
        QVERIFY(adapter->isProcessRunning());
        // The start line starts the watchers.
        QVERIFY(adapter->resilience().isWatching());
        QVERIFY(adapter->resilience().isRivalWatchRunning());

        // The document is private and carries the Clash API secret the adapter then sends.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(configPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(hc::waitFor(adapter->measureTunnelLatency()), std::optional<int>(42));

        hc::waitFor(adapter->disconnect());
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected, State::idle}));
        QVERIFY(!adapter->isProcessRunning());
        QVERIFY(!adapter->resilience().isWatching());
        QVERIFY(!adapter->resilience().isRivalWatchRunning());
        QVERIFY(!hc::waitFor(adapter->measureTunnelLatency()));
        QVERIFY(adapter->currentLink());
        QVERIFY(QFile::exists(configPath()));

        // The start line reaches the log as news, in the engine's words but without colour codes.
        QVERIFY(logHas("[HC] [sing-box] "));
        QVERIFY(logHas(" INFO sing-box started"));
        QVERIFY(!logHas("[HC][warn] [sing-box] "));
        QVERIFY(!logHas("\x1b"));
    }

    void aStopWithANonZeroCodeIsAFailure() {
        m_bed->env.set("ENGINE_STANDIN_STOP_EXIT_CODE", "3");
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        hc::waitFor(adapter->disconnect());
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected, State::failed}));
    }

    void anEarlyExitCarriesItsCode_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("message");
        QTest::newRow("scripted exit")
            << QByteArray("ENGINE_STANDIN_EXIT_BEFORE_START=7") << "sing-box exited early (code 7)";
        QTest::newRow("Clash API port refused")
            << QByteArray("ENGINE_STANDIN_REFUSE_CLASH_API=1") << "sing-box exited early (code 1)";
    }

    void anEarlyExitCarriesItsCode() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, message);
        const QList<QByteArray> parts = variable.split('=');
        m_bed->env.set(parts[0].constData(), parts[1]);
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), message);
        QCOMPARE(log.states, (QList<State>{State::connecting, State::failed}));
        QVERIFY(!adapter->isProcessRunning());
        // The engine's own reason is in the log.
        QVERIFY(logHas("[sing-box] ") && (logHas("FATAL") || logHas("ERROR")));
    }

    void noStartLineInTimeIsAFailure() {
        m_bed->env.set("ENGINE_STANDIN_NO_START", "1");
        auto adapter = makeAdapter(400ms);
        StateLog log(*adapter);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(connectError(*adapter, kVless), "sing-box did not report ready in time");
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(log.states, (QList<State>{State::connecting, State::failed}));
        QVERIFY(!adapter->isProcessRunning());
    }

    void onlyTheLastOfTwoQuickConnectsPublishes() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCoro::Task<ConnectResult> first = adapter->connect(ConnectionProfile{kVless});
        QCoro::Task<ConnectResult> second = adapter->connect(ConnectionProfile{kTrojan});
        QCOMPARE(hc::waitFor(std::move(first)), ConnectResult::overtaken);
        QCOMPARE(hc::waitFor(std::move(second)), ConnectResult::connected);
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected}));
        QCOMPARE(adapter->state(), State::connected);
        QCOMPARE(adapter->currentLink()->server(), "tr.example.com");
        QCOMPARE(pidsIn(m_bed->pidFile).size(), 1);
        hc::waitFor(adapter->disconnect());
    }

    void aConnectWhileUpReplacesTheEngine() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        QCOMPARE(connectError(*adapter, kTrojan), QString());
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected, State::idle,
                                           State::connecting, State::connected}));
        const QList<qint64> pids = pidsIn(m_bed->pidFile);
        QCOMPARE(pids.size(), 2);
        QVERIFY(processGone(pids[0]));
        QVERIFY(!processGone(pids[1]));
        hc::waitFor(adapter->disconnect());
    }

    void theStartLineCountsOnEitherStream_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("stderr, as the engine writes it") << QByteArray("stderr");
        QTest::newRow("stdout") << QByteArray("stdout");
        QTest::newRow("both: the second changes nothing") << QByteArray("both");
    }

    void theStartLineCountsOnEitherStream() {
        QFETCH(QByteArray, stream);
        m_bed->env.set("ENGINE_STANDIN_START_STREAM", stream);
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        QTest::qWait(100);
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected}));
        hc::waitFor(adapter->disconnect());
    }

    // The stop path runs on after the adapter is gone; it must not touch it (run this
    // binary under AddressSanitizer or valgrind to see a fault).
    void deletingTheAdapterWhileItStopsIsSafe_data() {
        QTest::addColumn<bool>("engineIgnoresTerm");
        QTest::newRow("engine ends at once") << false;
        QTest::newRow("engine waits for the kill") << true;
    }

    void deletingTheAdapterWhileItStopsIsSafe() {
        QFETCH(bool, engineIgnoresTerm);
        if (engineIgnoresTerm) m_bed->env.set("ENGINE_STANDIN_IGNORE_SIGTERM", "1");
        auto adapter = makeAdapter(10s, 300ms);
        QCOMPARE(connectError(*adapter, kVless), QString());
        adapter->dispose();
        adapter.reset();
        // The teardown stopped the engine; the stop coroutines wake up to no adapter.
        QVERIFY(allGone(m_bed->pidFile, 1000));
        QTest::qWait(700);
    }

    void disconnectEndsOnIdleOnce() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        hc::waitFor(adapter->disconnect());
        QVERIFY(log.states.isEmpty());
        QCOMPARE(connectError(*adapter, kVless), QString());
        hc::waitFor(adapter->disconnect());
        hc::waitFor(adapter->disconnect());
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected, State::idle}));
    }

    void disposeClosesTheStream() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        adapter->dispose();
        QVERIFY(log.closed);
        QVERIFY(allGone(m_bed->pidFile));
        QTest::qWait(50);
        // The engine's end after dispose is published to nobody.
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected}));
    }

    void theWholeTreeEndsAfterTheGracePeriod_data() {
        QTest::addColumn<QByteArray>("ignoring");
        QTest::addColumn<State>("lastState");
        QTest::addColumn<bool>("waitsForGrace");
        QTest::newRow("engine ignores TERM")
            << QByteArray("ENGINE_STANDIN_IGNORE_SIGTERM") << State::failed << true;
        QTest::newRow("engine's child ignores TERM")
            << QByteArray("ENGINE_STANDIN_HELPER_IGNORE_SIGTERM") << State::idle << false;
    }

    void theWholeTreeEndsAfterTheGracePeriod() {
        QFETCH(QByteArray, ignoring);
        QFETCH(State, lastState);
        QFETCH(bool, waitsForGrace);
        m_bed->env.set("ENGINE_STANDIN_SPAWN_HELPER", "1");
        m_bed->env.set(ignoring.constData(), "1");
        auto adapter = makeAdapter(10s, 300ms);
        StateLog log(*adapter);
        QCOMPARE(connectError(*adapter, kVless), QString());
        QCOMPARE(pidsIn(m_bed->pidFile).size(), 2);

        QElapsedTimer clock;
        clock.start();
        hc::waitFor(adapter->disconnect());
        // Coarse timers may fire a little early.
        QCOMPARE(clock.elapsed() >= 250, waitsForGrace);
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(log.states.constLast(), lastState);
        QVERIFY(allGone(m_bed->pidFile, 1000));
    }

    void disconnectOvertakesALaunchInFlight_data() {
        QTest::addColumn<bool>("afterWritingConfig");
        QTest::newRow("configuration written, engine not started") << true;
        QTest::newRow("engine started, start line not yet printed") << false;
    }

    void disconnectOvertakesALaunchInFlight() {
        QFETCH(bool, afterWritingConfig);
        m_bed->env.set("ENGINE_STANDIN_START_DELAY_MS", "400");
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        std::optional<QCoro::Task<>> disconnecting;
        if (afterWritingConfig) adapter->afterWrite = [&] { disconnecting.emplace(adapter->disconnect()); };

        QCoro::Task<ConnectResult> connecting = adapter->connect(ConnectionProfile{kVless});
        if (!afterWritingConfig) {
            QTRY_VERIFY_WITH_TIMEOUT(!pidsIn(m_bed->pidFile).isEmpty(), 5000);
            QTest::qWait(50);
            disconnecting.emplace(adapter->disconnect());
        }
        // No error, and no tunnel: the caller can tell.
        QCOMPARE(hc::waitFor(std::move(connecting)), ConnectResult::overtaken);
        QVERIFY(disconnecting);
        hc::waitFor(std::move(*disconnecting));

        QVERIFY(!adapter->isProcessRunning());
        QVERIFY(allGone(m_bed->pidFile, 1000));
        QTest::qWait(600); // past the stand-in's start delay: no tunnel comes up
        // The disconnect ends what the connect began.
        QCOMPARE(log.states, (QList<State>{State::connecting, State::idle}));
        QCOMPARE(adapter->state(), State::idle);
        QVERIFY(!adapter->resilience().isWatching());
    }

    void eachTransitionIsLoggedOnce_data() {
        QTest::addColumn<QByteArray>("script"); // one ENGINE_STANDIN_ variable, empty for none
        QTest::addColumn<QStringList>("transitions");
        QTest::newRow("connect, then disconnect")
            << QByteArray()
            << QStringList{"idle -> connecting", "connecting -> connected", "connected -> idle"};
        QTest::newRow("the engine ends before its start line")
            << QByteArray("ENGINE_STANDIN_EXIT_BEFORE_START=7")
            << QStringList{"idle -> connecting", "connecting -> failed"};
        QTest::newRow("the engine stops with a non-zero code")
            << QByteArray("ENGINE_STANDIN_STOP_EXIT_CODE=3")
            << QStringList{"idle -> connecting", "connecting -> connected", "connected -> failed"};
    }

    void eachTransitionIsLoggedOnce() {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, transitions);
        if (!script.isEmpty()) {
            const QList<QByteArray> parts = script.split('=');
            m_bed->env.set(parts[0].constData(), parts[1]);
        }
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectError(*adapter, kVless);
        hc::waitFor(adapter->disconnect());
        QStringList expected;
        for (const QString& transition : std::as_const(transitions)) {
            const QStringList states = transition.split(" -> ");
            expected << "[tunnel] VpnNativeState." + states[0] + " -> VpnNativeState." + states[1];
        }
        QCOMPARE(transitionLines(), expected);
        QCOMPARE(log.states.size(), expected.size());
    }

    // The engine the search found is taken again without a search, but only while it
    // passes the search's checks; a copy installed meanwhile is preferred.
    void aFoundEngineIsCheckedAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("secondRuns"); // "path", "installed" or "none"
        QTest::newRow("unchanged") << ""
                                   << "path";
        QTest::newRow("its folder opened to others") << "open folder"
                                                     << "none";
        QTest::newRow("the engine removed") << "remove"
                                            << "none";
        QTest::newRow("a copy installed meanwhile") << "install"
                                                    << "installed";
    }

    void aFoundEngineIsCheckedAgain() {
        QFETCH(QString, change);
        QFETCH(QString, secondRuns);
        if (!EngineLocator::unsafeReason(standinPath()).isEmpty())
            QSKIP("the build folder fails the engine checks, so the stand-in can't be found by them");
        const QString bin = m_bed->temp.filePath("bin");
        const QString lib = m_bed->temp.filePath("lib");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(lib));
        const QString onPath = bin + "/sing-box";
        const QString installed = lib + "/sing-box";
        QVERIFY(QFile::link(standinPath(), onPath));
        const SearchPath searchPath(bin);
        SingBoxVpnAdapter::Settings settings = adapterSettings({});
        settings.installedEnginePath = installed;
        settings.clashApiController = controllerFor(freePort());
        SingBoxVpnAdapter adapter(settings);

        QCOMPARE(connectError(adapter, kVless), QString());
        QCOMPARE(startedAs(pidsIn(m_bed->pidFile).constLast()), onPath);
        hc::waitFor(adapter.disconnect());

        if (change == "open folder") QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0777), 0);
        if (change == "remove") QVERIFY(QFile::remove(onPath));
        if (change == "install") QVERIFY(QFile::link(standinPath(), installed));
        const QString error = connectError(adapter, kVless);
        if (secondRuns == "none") {
            QVERIFY2(error.startsWith("sing-box not found"), qPrintable(error));
            QCOMPARE(pidsIn(m_bed->pidFile).size(), 1);
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(pidsIn(m_bed->pidFile).size(), 2);
            QCOMPARE(startedAs(pidsIn(m_bed->pidFile).constLast()),
                     secondRuns == "path" ? onPath : installed);
        }
        if (change == "open folder")
            QVERIFY(logHas("[HC][warn] Engine candidate skipped: " + onPath + ": " + bin +
                           " is writable by group or others"));
        hc::waitFor(adapter.disconnect());
    }

    void theLogKeepsNoBrowsingHistoryNorSecrets() {
        m_bed->env.set("ENGINE_STANDIN_CONNECTION_LINES", "3");
        auto adapter = makeAdapter();
        QCOMPARE(connectError(*adapter, kVless), QString());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(" WARN inbound/tun[0]: open interface"), 5000);
        hc::waitFor(adapter->disconnect());

        QFile config(configPath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QString secret =
            QString::fromUtf8(config.readAll()).section("\"secret\":\"", 1).section('"', 0, 0);
        QCOMPARE(secret.size(), 64);
        QVERIFY(logHas("sing-box started"));
        QVERIFY(!logHas("www.example.com"));
        QVERIFY(!logHas(secret));
        QVERIFY(!logHas(kCredential));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxVpnAdapter)
#include "tst_singbox_vpn_adapter.moc"

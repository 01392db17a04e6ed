// ctest-label: unit
// What the adapter does before any engine runs: reading the profile, refusing links,
// a missing engine and an unwritable configuration.
#include "../../support/fake_platform.h"
#include "engine_test_support.h"

#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "services/tunnel/adapter_error.h"
#include "services/tunnel/singbox_config_file.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using engine_test::StateLog;

namespace {
// A well-formed vless share link. Rows that must get past parsing use it, so their failure comes
// from the engine search, the launch or the configuration write rather than from the link.
const QString kVless = QStringLiteral(
    "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@203.0.113.10:443?type=tcp&security=reality"
    "&pbk=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&sid=6ba85179e30d4fc2&fp=chrome&sni=www.example.com");
} // namespace

// Covers connect up to the engine launch. Each test installs a FakePlatform whose temp folder is
// m_temp and whose client folder holds no engine. It then checks the error message, the states
// recorded by StateLog and the lines AppLogger kept.
class TestSingBoxVpnAdapterProfile : public QObject {
    Q_OBJECT
private:
    // Shared by every test of this object: it serves as the fake platform's temp folder and as the
    // root of engine paths that are never created.
    QTemporaryDir m_temp;
    // The Platform instance active before init; cleanup puts it back.
    std::unique_ptr<Platform> m_previous;
    // Not owning; the fake belongs to Platform after init, and this pointer lets a test change
    // tempDir afterwards.
    FakePlatform* m_platform = nullptr;

    // The message of the AdapterError that connect raises; empty when it raised none.
    QString connectError(SingBoxVpnAdapter& adapter, const QString& profile) {
        // hc::waitFor drives the connect coroutine to its end. Only AdapterError is caught here,
        // so any other exception leaves this helper and fails the test.
        try {
            hc::waitFor(adapter.connect(ConnectionProfile{profile}));
        } catch (const AdapterError& error) {
            return error.message();
        }
        // An empty string stands for success, so a test expecting a message fails visibly when
        // connect goes through.
        return {};
    }

private slots:
    void init() {
        // A fresh logger per test, because refusesBeforeStartingTheEngine compares the full list
        // of logged lines and their count.
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        auto platform = std::make_unique<FakePlatform>();
        platform->tempDir = m_temp.path();
        // A subfolder that is never created, so the search next to the client finds nothing.
        platform->exeDir = m_temp.filePath("no-engine-here");
        m_platform = platform.get();
        // setInstance hands back the instance it replaces, which cleanup restores.
        m_previous = Platform::setInstance(std::move(platform));
    }

    // The fake returned by setInstance is released at the end of this statement.
    void cleanup() { Platform::setInstance(std::move(m_previous)); }

    // The log lines checked elsewhere use this "VpnNativeState.x" form, so the form is pinned
    // here.
    void statesHaveTheirTextForm() {
        QCOMPARE(toString(VpnNativeState::idle), "VpnNativeState.idle");
        QCOMPARE(toString(VpnNativeState::reconnecting), "VpnNativeState.reconnecting");
    }

    // The first three rows fail while parsing, so only failed is published, straight from idle.
    // The engine row parses, publishes connecting and then fails on the search.
    void refusesBeforeStartingTheEngine_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<VpnNativeState>>("states");
        QTest::addColumn<QStringList>("logged"); // every line logged, each by how it ends
        // The only line written when the link is rejected without a warning.
        const QString failedAtOnce = "[HC] [tunnel] VpnNativeState.idle -> VpnNativeState.failed";
        // Whitespace alone counts as no link: no parse warning is logged, only the state change.
        QTest::newRow("no link") << " \n\t"
                                 << "profile has no usable share link"
                                 << QList<VpnNativeState>{VpnNativeState::failed}
                                 << QStringList{failedAtOnce};
        QTest::newRow("not a link") << "foo://bar"
                                    << "unsupported share link"
                                    << QList<VpnNativeState>{VpnNativeState::failed}
                                    << QStringList{"[HC][warn] Could not parse share link for sing-box: "
                                                   "LinkFormatError: unsupported share link scheme: foo",
                                                   failedAtOnce};
        // Parses as vless but asks for a transport that the warning reports sing-box cannot carry.
        // It gets the same message as an unknown scheme; only the warning line tells the two
        // apart.
        QTest::newRow("xhttp transport")
            << "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@h.example:443?type=xhttp&path=/x"
            << "unsupported share link" << QList<VpnNativeState>{VpnNativeState::failed}
            << QStringList{
                   "[HC][warn] Could not parse share link for sing-box: UnsupportedByEngineException: "
                   "vless (xhttp transport) is not supported by singBox",
                   failedAtOnce};
        // %temp% is replaced at run time because the temporary folder differs each run. With a
        // temp folder of /tmp/x the message becomes "sing-box not found (searched
        // /tmp/x/missing/engine-standin)".
        QTest::newRow("engine missing")
            << kVless << "sing-box not found (searched %temp%/missing/engine-standin)"
            << QList<VpnNativeState>{VpnNativeState::connecting, VpnNativeState::failed}
            << QStringList{"[HC] [tunnel] VpnNativeState.idle -> VpnNativeState.connecting",
                           "[HC] [tunnel] VpnNativeState.connecting -> VpnNativeState.failed"};
    }

    void refusesBeforeStartingTheEngine() {
        QFETCH(QString, profile);
        QFETCH(QString, message);
        QFETCH(QList<VpnNativeState>, states);
        QFETCH(QStringList, logged);
        message.replace("%temp%", m_temp.path());
        // With an explicit engine path that doesn't exist, the expected message names only that
        // path.
        SingBoxVpnAdapter adapter(engine_test::adapterSettings(m_temp.filePath("missing/engine-standin")));
        StateLog log(adapter);
        QCOMPARE(connectError(adapter, profile), message);
        QCOMPARE(log.states, states);
        // A refusal must leave no engine process behind.
        QVERIFY(!adapter.isProcessRunning());
        const QStringList lines = AppLogger::lines();
        // Comparing the count first rules out extra lines; after that each line only has to end
        // with its expected text, so prefixes before it are not compared.
        QCOMPARE(lines.size(), logged.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(logged[i]), qPrintable(lines[i]));
    }

    void findsNoEngineNextToTheClient() {
        // No explicit path: the folder of the client has no engine, and PATH is empty.
        const QByteArray savedPath = qgetenv("PATH");
        // An empty PATH keeps an engine installed on the machine from being found; the saved value
        // is put back at the end.
        qputenv("PATH", "");
        // No explicit path, so the message must list installedEnginePath first and then exeDir
        // joined with "sing-box", in that order.
        SingBoxVpnAdapter::Settings settings = engine_test::adapterSettings({});
        settings.installedEnginePath = m_temp.filePath("lib/sing-box");
        SingBoxVpnAdapter adapter(settings);
        QCOMPARE(connectError(adapter, kVless), "sing-box not found (searched " +
                                                    m_temp.filePath("lib/sing-box") + ", " +
                                                    m_temp.filePath("no-engine-here/sing-box") + ")");
        qputenv("PATH", savedPath);
    }

    void aConfigurationThatCannotBeWrittenPublishesNothingMore() {
        // /dev/null is not a folder, so nothing can be created under it and writing the
        // configuration fails.
        m_platform->tempDir = QStringLiteral("/dev/null/halcyrene");
        SingBoxVpnAdapter adapter(engine_test::adapterSettings());
        StateLog log(adapter);
        // ConfigWriteError leaves connect as it is, and the macro checks its type.
        QVERIFY_THROWS_EXCEPTION(ConfigWriteError, hc::waitFor(adapter.connect(ConnectionProfile{kVless})));
        // After a write failure no failed state follows connecting.
        QCOMPARE(log.states, QList<VpnNativeState>{VpnNativeState::connecting});
        // The configuration was never written, so no link is remembered.
        QVERIFY(!adapter.currentLink());
    }

    void aFailedStartIsReported() {
        // Exists but can't be executed: the launch itself fails.
        const QString notAProgram = m_temp.filePath("not-a-program");
        QFile file(notAProgram);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program");
        file.close();
        // The owner-execute bit lets the file pass the search, so the failure comes from the
        // launch itself.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        SingBoxVpnAdapter adapter(engine_test::adapterSettings(notAProgram));
        StateLog log(adapter);
        const QString message = connectError(adapter, kVless);
        QVERIFY2(message.startsWith("failed to launch sing-box: "), qPrintable(message));
        // Unlike a write failure, a failed launch publishes failed after connecting.
        QCOMPARE(log.states, (QList<VpnNativeState>{VpnNativeState::connecting, VpnNativeState::failed}));
        // The configuration got written, so the link is remembered.
        QVERIFY(adapter.currentLink());
    }

    // A default adapter with no tunnel: disconnect publishes nothing, and both latency queries
    // return an empty result instead of throwing.
    void disconnectWithoutTunnelDoesNothing() {
        SingBoxVpnAdapter adapter;
        StateLog log(adapter);
        hc::waitFor(adapter.disconnect());
        QVERIFY(log.states.isEmpty());
        QVERIFY(!hc::waitFor(adapter.measureTunnelLatency()));
        QVERIFY(!hc::waitFor(adapter.pingMs()));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxVpnAdapterProfile)
#include "tst_singbox_vpn_adapter_profile.moc"

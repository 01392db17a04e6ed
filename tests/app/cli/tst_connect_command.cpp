// ctest-label: integration
// ctest-wrapper: keyring
// ctest-lock: default_clash_port
#include "connection_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using cli_test::field;
using cli_test::Run;

// The real program connecting through the Core API stand-in and the engine stand-in:
// `halcyrene --headless` as the instance, `halcyrene connect`, `disconnect` and
// `status` as separate processes, in private folders and a private keyring.
class TestConnectCommand : public QObject, public cli_test::ConnectionFixture {
    Q_OBJECT

private slots:
    // Starts the fixture's processes. The whole test case fails if they cannot be started.
    void initTestCase() { QVERIFY(start()); }

    void cleanupTestCase() { cli.stopAll(); }

    // Runs after every test. It prints captured output if the test failed, disconnects, and
    // deletes any override queued on `/grants/next`, so the next test begins idle with default
    // grants.
    void cleanup() {
        cli.showOutputOnFailure();
        halcyrene({"disconnect"});
        core.adminCall("DELETE", "/grants/next");
    }

    void statusNamesTheDemoEngine() {
        const Run run = halcyrene({"status"});
        QCOMPARE(run.exit, 0);
        QVERIFY2(run.out.contains("Connection: Not connected"), qPrintable(run.out));
        QVERIFY2(run.out.contains("Demo engine — no traffic is protected"), qPrintable(run.out));
        // `connection()` returns the instance's connection data, the same object that `status
        // --json` reports.
        const QJsonObject data = connection();
        QCOMPARE(data.value("state").toString(), QStringLiteral("idle"));
        QCOMPARE(data.value("demo").toBool(), true);
    }

    void connectsAutoAndDisconnects() {
        const int before = launches();
        const Run run = halcyrene({"connect", "auto", "--json"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        QCOMPARE(field(run.json(), "data.connection.state").toString(), QStringLiteral("connected"));
        QCOMPARE(field(run.json(), "data.connection.location.id").toString(), QStringLiteral("auto"));
        QCOMPARE(field(run.json(), "data.connection.demo").toBool(), true);
        // Three candidates, none fast: back to the first.
        QCOMPARE(launches() - before, 4);

        const QJsonObject status = connection();
        QCOMPARE(status.value("state").toString(), QStringLiteral("connected"));
        QVERIFY(!status.value("connected_at").toString().isEmpty());
        // A standing connection holds exactly one active grant.
        QCOMPARE(activeGrants().size(), 1);

        const Run off = halcyrene({"disconnect"});
        QCOMPARE(off.exit, 0);
        QCOMPARE(off.out.trimmed(), QStringLiteral("Disconnected"));
        QCOMPARE(state(), QStringLiteral("idle"));
        // `QTRY` polls, since the grant release may land after `disconnect` has already printed.
        QTRY_COMPARE(activeGrants().size(), 0);
        QVERIFY(!engine.launch(launches()).value("ended_ms").isNull());
    }

    // The queued grant stays pending for 1000 polls, which holds the state at "configPending".
    // `--no-wait` returns at once, `disconnect` then cancels, and the unchanged launch count shows
    // that the engine never started.
    void cancelWhileTheConfigurationIsPrepared() {
        QCOMPARE(core.adminCall("POST", "/grants/next", {{"pending_polls", 1000}, {"count", 1}}).status, 200);
        const int before = launches();
        const Run run = halcyrene({"connect", "node-de-fra-1", "--no-wait"});
        QCOMPARE(run.exit, 0);
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("configPending"), 10000);
        QCOMPARE(halcyrene({"disconnect"}).exit, 0);
        QCOMPARE(state(), QStringLiteral("idle"));
        QTRY_COMPARE(activeGrants().size(), 0);
        QCOMPARE(launches(), before);
    }

    // The next grant is delivered in the "wireguard" shape. The test expects this to fail the
    // connection with exit 1, leave the state at "error", and release the grant.
    void wireguardOnlyAnswerFails() {
        QCOMPARE(core.adminCall("POST", "/grants/next", {{"ready_shape", "wireguard"}, {"count", 1}}).status,
                 200);
        const Run run = halcyrene({"connect", "node-de-ber-1"});
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), QStringLiteral("Connection failed"));
        QCOMPARE(state(), QStringLiteral("error"));
        QTRY_COMPARE(activeGrants().size(), 0);
    }

    void unknownLocationFails() {
        const Run run = halcyrene({"connect", "node-nowhere"});
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), QStringLiteral("Unknown location: node-nowhere"));
        // An unknown switch is a usage error with exit 2, not a connection failure.
        const Run flag = halcyrene({"connect", "--sooner"});
        QCOMPARE(flag.exit, 2);
    }

    // The engine killed under a standing tunnel: recovery starts it again and the
    // connection is connected once more.
    void engineKilledWhileConnectedComesBack() {
        const Run run = halcyrene({"connect", "node-nl-ams-1"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        // Remembers the current launch, so the restart can be detected as launch + 1.
        const int launch = launches();
        const qint64 pid = engine.launch(launch).value("pid").toInteger();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(engine.waitForLaunches(launch + 1, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("connected"), 15000);
        // The new launch must also record `start_line_ms`, which this test waits on together with
        // the state returning to "connected".
        QTRY_VERIFY_WITH_TIMEOUT(!engine.launch(launch + 1).value("start_line_ms").isNull(), 15000);
        QCOMPARE(activeGrants().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectCommand)
#include "tst_connect_command.moc"

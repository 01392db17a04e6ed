// ctest-label: integration
// ctest-wrapper: keyring
// ctest-lock: default_clash_port
#include "connection_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <csignal>

using cli_test::field;
using cli_test::Run;

namespace {

const QString kOwnLink = QStringLiteral("trojan://secret@tr.example.com:443#Own%20server");

} // namespace

// The connection across the ends of a run, through the real program: a headless
// instance restarted keeps an own server as the selection (and never asks Core for a
// grant on its id), quitting or crashing never leaves a grant active, and a Core that
// stalls does not hold a disconnect.
class TestConnectionLifecycle : public QObject, public cli_test::ConnectionFixture {
    Q_OBJECT

    qsizetype grantsCreated() { return grants().value("grants").toArray().size(); }
    qsizetype grantsActive() { return activeGrants().size(); }

    // Ends the instance with `quit` (or SIGKILL) and waits until it is gone.
    void endInstance(bool crash) {
        if (crash) {
            QVERIFY(::kill(pid_t(cli.headless.processId()), SIGKILL) == 0);
        } else {
            QCOMPARE(halcyrene({"quit"}).exit, 0);
        }
        QVERIFY(cli.headless.waitForFinished(20000));
    }

    QString ownServerId() {
        const QJsonArray groups = halcyrene({"servers", "--json"}).at("data.groups").toArray();
        for (const QJsonValue& group : groups) {
            const QJsonArray servers = group.toObject().value("servers").toArray();
            if (!servers.isEmpty()) return servers.first().toObject().value("id").toString();
        }
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(start()); }

    void cleanupTestCase() { cli.stopAll(); }

    void cleanup() {
        cli.showOutputOnFailure();
        if (cli.headless.state() == QProcess::NotRunning) QVERIFY(cli.startHeadless());
        halcyrene({"disconnect"});
        core.adminCall("DELETE", "/ports/primary/faults");
        core.adminCall("DELETE", "/ports/mirror/faults");
    }

    // Quitting, or a crash, with a tunnel up: the grant is revoked at the exit, or by
    // the next start.
    void noGrantOutlivesTheRun_data() {
        QTest::addColumn<bool>("crash");
        QTest::newRow("quit") << false;
        QTest::newRow("crash, then a new start") << true;
    }
    void noGrantOutlivesTheRun() {
        QFETCH(bool, crash);
        QCOMPARE(grantsActive(), 0);
        const Run run = halcyrene({"connect", "node-de-fra-1"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        QCOMPARE(grantsActive(), 1);
        endInstance(crash);
        if (crash) {
            QCOMPARE(grantsActive(), 1);
            QVERIFY(cli.startHeadless());
        }
        QTRY_COMPARE_WITH_TIMEOUT(grantsActive(), 0, 15000);
    }

    // The revocation waits behind the tunnel's end: a Core that holds its answer does
    // not hold the disconnect, and the engine is gone when it returns.
    void disconnectDoesNotWaitForCore() {
        const Run run = halcyrene({"connect", "node-nl-ams-1"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        const int launch = launches();
        const QJsonObject stall{{"stall_ms", 30000}, {"path", "/access/grants/{}/revoke"}, {"count", -1}};
        QCOMPARE(core.adminCall("POST", "/ports/primary/faults", stall).status, 200);
        QCOMPARE(core.adminCall("POST", "/ports/mirror/faults", stall).status, 200);
        const Run off = cli.halcyrene({"disconnect"}, {}, {}, 10000);
        QCOMPARE(off.exit, 0);
        QCOMPARE(state(), QStringLiteral("idle"));
        QVERIFY(!engine.launch(launch).value("ended_ms").isNull());
    }

    // The same steps give the same connection, whether the window runs or not.
    void windowAndHeadlessAgree() {
        const auto steps = [this] {
            QList<QJsonObject> seen;
            const auto record = [&] {
                QJsonObject data = connection();
                // When and how fast differ from run to run.
                data.remove("connected_at");
                data.remove("latency_ms");
                seen << data;
            };
            const Run run = halcyrene({"connect", "node-de-fra-1"});
            if (run.exit != 0) qWarning().noquote() << run.out << run.err;
            record();
            halcyrene({"disconnect"});
            record();
            halcyrene({"connect", "node-nowhere"});
            record();
            return seen;
        };
        const QList<QJsonObject> headless = steps();
        endInstance(false);
        QVERIFY(cli.startHeadless(true));
        const QList<QJsonObject> window = steps();
        QCOMPARE(window, headless);
        QCOMPARE(headless.value(0).value("state").toString(), QStringLiteral("connected"));
        endInstance(false);
    }

    // Signing out while connected stops the tunnel and revokes its grant with the old
    // account's token first.
    void signOutWhileConnectedRevokes() {
        const Run run = halcyrene({"connect", "node-de-fra-1"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        QCOMPARE(grantsActive(), 1);
        QCOMPARE(halcyrene({"logout"}).exit, 0);
        QCOMPARE(state(), QStringLiteral("idle"));
        QCOMPARE(grantsActive(), 0);
        QVERIFY(signIn());
    }

    // An own server selected in the last run is the selection after a restart: a bare
    // connect goes through its link and asks Core for nothing; a guest the same.
    void ownServerSelectionSurvivesARestart() {
        const Run added = halcyrene({"add", kOwnLink});
        QVERIFY2(added.exit == 0, qPrintable(added.out + added.err));
        const QString id = ownServerId();
        QVERIFY(!id.isEmpty());
        const Run first = halcyrene({"connect", id});
        QVERIFY2(first.exit == 0, qPrintable(first.out + first.err));
        const qsizetype created = grantsCreated();

        endInstance(false);
        QVERIFY(cli.startHeadless());
        const Run again = halcyrene({"connect", "--json"});
        QVERIFY2(again.exit == 0, qPrintable(again.out + again.err));
        QCOMPARE(again.at("data.connection.location.id").toString(), id);
        QCOMPARE(grantsCreated(), created);
        QCOMPARE(halcyrene({"disconnect"}).exit, 0);

        // A guest needs no subscription for it either.
        QCOMPARE(halcyrene({"logout"}).exit, 0);
        QCOMPARE(halcyrene({"guest"}).exit, 0);
        endInstance(false);
        QVERIFY(cli.startHeadless());
        const Run guest = halcyrene({"connect", "--json"});
        QVERIFY2(guest.exit == 0, qPrintable(guest.out + guest.err));
        QCOMPARE(guest.at("data.connection.location.id").toString(), id);
    }
};

QTEST_GUILESS_MAIN(TestConnectionLifecycle)
#include "tst_connection_lifecycle.moc"

// ctest-label: integration
// ctest-wrapper: keyring
#include "../../tools/core_standin_fixture.h"
#include "../../tools/web_standin_fixture.h"
#include "instance_fixture.h"

#include <QJsonArray>

using cli_test::field;
using cli_test::Run;
using standin_test::CoreStandin;
using standin_test::WebStandin;

// `halcyrene locations` and `halcyrene speedtest` through the real program, signed in
// to the Core API stand-in, with the test host as the speed-test host.
class TestMeasurementCommands : public QObject {
    Q_OBJECT

    CoreStandin core;
    WebStandin web;
    cli_test::InstanceFixture instance;

    // Runs one command through the fixture with nothing on standard input and returns its finished
    // Run, so a command that prompts gets no answer.
    Run halcyrene(const QStringList& arguments) { return instance.halcyrene(arguments); }

    // Keeps the logged requests whose path matches exactly, in the log's own order, which the
    // tests below read so that last() is the most recent transfer; an empty list when nothing
    // matched.
    QList<QJsonObject> requestsTo(const QString& path) {
        QList<QJsonObject> found;
        for (const QJsonValue& request : web.requests()) {
            if (request.toObject().value("path").toString() == path) found << request.toObject();
        }
        return found;
    }

private slots:
    void initTestCase() {
        QVERIFY(core.start());
        QVERIFY(web.start());
        QProcessEnvironment hosts;
        // Two Core addresses, comma-separated: the primary first, then the mirror.
        hosts.insert("HALCYRENE_CORE_URLS", core.primary.toString() + "," + core.mirror.toString());
        hosts.insert("HALCYRENE_CORE_CA", core.certPath());
        hosts.insert("HALCYRENE_SPEEDTEST_URL", web.https.toString());
        hosts.insert("HALCYRENE_SPEEDTEST_CA", web.certPath);
        QVERIFY(instance.prepare(hosts));
        QVERIFY(instance.startHeadless());
        // The password goes in on standard input; the trailing newline ends the entry.
        QCOMPARE(instance.halcyrene({"login", core.demoEmail}, core.demoPassword.toUtf8() + "\n").exit, 0);
    }

    void cleanupTestCase() { instance.stopAll(); }

    // Clears whatever /down or /up behaviour and logged requests an earlier test left, so each
    // test starts from default answers and an empty request log.
    void init() { QCOMPARE(web.adminCall("POST", "/reset").status, 200); }

    void cleanup() { instance.showOutputOnFailure(); }

    void locationsListsCoreAndPersonalLocations() {
        const Run run = halcyrene({"locations", "--json"});
        QCOMPARE(run.exit, 0);
        // run.at reads the value at a dotted path in the command's JSON output.
        const QJsonArray locations = run.at("data.locations").toArray();
        QStringList ids;
        for (const QJsonValue& location : locations)
            ids << location.toObject().value("id").toString();
        // Core's list without its REALITY node, then the personal ones.
        QCOMPARE(ids.mid(0, 6), (QStringList{"node-de-fra-1", "node-de-ber-1", "node-nl-ams-1",
                                             "node-us-nyc-1", "node-jp-tyo-1", "node-fi-hel-1"}));
        // More than six ids means at least one personal location follows Core's six.
        QVERIFY(ids.size() > 6);
        QVERIFY(locations.last().toObject().value("personal").toBool());

        const QJsonObject frankfurt = locations[0].toObject();
        QCOMPARE(frankfurt.value("name").toString(), QStringLiteral("Frankfurt"));
        QCOMPARE(frankfurt.value("online").toBool(), true);
        QVERIFY(frankfurt.value("latency_ms").isDouble());
        // No tunnel is up: the figure was measured just now.
        QCOMPARE(frankfurt.value("latency_source").toString(), QStringLiteral("fresh"));
        // Index 4 is node-jp-tyo-1; being offline, its latency must be JSON null rather than 0.
        const QJsonObject tokyo = locations[4].toObject();
        QCOMPARE(tokyo.value("online").toBool(), false);
        QCOMPARE(tokyo.value("latency_ms"), QJsonValue(QJsonValue::Null));
        // Personal locations come from links; the links stay inside.
        QVERIFY(!run.out.contains("://"));
    }

    void locationsPrintsAnAlignedTable() {
        const Run run = halcyrene({"locations"});
        QCOMPARE(run.exit, 0);
        const QStringList lines = run.out.trimmed().split('\n');
        QVERIFY(lines[0].startsWith("ID"));
        const qsizetype nameColumn = lines[0].indexOf("Name");
        const qsizetype statusColumn = lines[0].indexOf("Status");
        QVERIFY(nameColumn > 0 && statusColumn > nameColumn);
        // The header is lines[0], so Frankfurt, first in the JSON list, is lines[1], and Tokyo at
        // JSON index 4 is lines[5]; each cell must start exactly under its header.
        QCOMPARE(lines[1].indexOf("Frankfurt"), nameColumn);
        QCOMPARE(lines[1].indexOf("Online"), statusColumn);
        QVERIFY2(lines[1].endsWith(" ms"), qPrintable(lines[1]));
        QCOMPARE(lines[5].indexOf("Offline"), statusColumn);
        // An offline row shows a dash where the latency would be.
        QVERIFY2(lines[5].endsWith("—"), qPrintable(lines[5]));
        QVERIFY(!run.out.contains("://"));
    }

    void speedtestAnswers_data() {
        QTest::addColumn<QJsonObject>("down");
        QTest::addColumn<QJsonObject>("up");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("upload");
        QTest::newRow("both directions") << QJsonObject{} << QJsonObject{} << 0 << true << true;
        QTest::newRow("the download fails")
            << QJsonObject{{"status", 503}} << QJsonObject{} << 0 << false << true;
        QTest::newRow("both directions fail")
            << QJsonObject{{"status", 503}} << QJsonObject{{"status", 503}} << 1 << false << false;
    }
    void speedtestAnswers() {
        QFETCH(QJsonObject, down);
        QFETCH(QJsonObject, up);
        QFETCH(int, exit);
        QFETCH(bool, download);
        QFETCH(bool, upload);
        // Configured before the command runs; the empty-object rows skip the call and rely on
        // init's reset.
        if (!down.isEmpty()) QCOMPARE(web.adminCall("POST", "/down", down).status, 200);
        if (!up.isEmpty()) QCOMPARE(web.adminCall("POST", "/up", up).status, 200);

        const Run run = halcyrene({"speedtest", "--json"});
        QCOMPARE(run.exit, exit);
        const QJsonObject data = run.json().value("data").toObject();
        // QJsonObject::keys is sorted, hence the alphabetical list; the same five keys are
        // required in every row, so a failed direction still reports its figure, just not a
        // positive one.
        QCOMPARE(data.keys(), (QStringList{"download_mbps", "download_partial", "latency_ms", "upload_mbps",
                                           "upload_partial"}));
        QCOMPARE(data.value("download_mbps").toDouble() > 0, download);
        QCOMPARE(data.value("upload_mbps").toDouble() > 0, upload);
        // toBool(true) defaults to true, so a missing or non-boolean flag fails too; a failed
        // transfer is not reported as partial.
        QCOMPARE(data.value("download_partial").toBool(true), false);
        QCOMPARE(data.value("upload_partial").toBool(true), false);
        if (exit != 0) {
            QCOMPARE(run.at("error").toString(),
                     QStringLiteral("Could not complete the test — check your connection and try again"));
        }
    }

    void speedtestShowsProgressThenTheFigures() {
        const Run run = halcyrene({"speedtest"});
        QCOMPARE(run.exit, 0);
        const QStringList lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.first(), QStringLiteral("Testing latency"));
        // indexOf gives -1 when a heading is missing, so download > 0 rules out both a missing
        // heading and one ahead of the latency line.
        const qsizetype download = lines.indexOf("Testing download");
        const qsizetype upload = lines.indexOf("Testing upload");
        QVERIFY2(download > 0 && upload > download, qPrintable(run.out));
        // Readings come a tenth of the transfer apart at most, never one per sample.
        const QStringList readings =
            lines.filter(QRegularExpression("^Download: [0-9.]+ Mbit/s \\([0-9]+%\\)$"));
        // At least one progress reading and no more than ten.
        QVERIFY2(!readings.isEmpty() && readings.size() <= 10, qPrintable(run.out));
        // The last three lines are the final figures in latency, download, upload order; progress
        // lines carry a percentage and finals do not, so the anchored patterns tell them apart.
        QVERIFY(QRegularExpression("^Latency: [0-9]+ ms$").match(lines[lines.size() - 3]).hasMatch());
        QVERIFY(QRegularExpression("^Download: [0-9.]+ Mbit/s$").match(lines[lines.size() - 2]).hasMatch());
        QVERIFY(QRegularExpression("^Upload: [0-9.]+ Mbit/s$").match(lines.last()).hasMatch());
    }

    // Ctrl+C on the command must not leave the instance using the line until the
    // transfer's own time limit.
    void closingTheCommandStopsTheTest() {
        // 20 MB at 200 kB/s would run into the 20-s limit.
        QCOMPARE(web.adminCall("POST", "/down", {{"rate", 200000}}).status, 200);
        // Started with begin rather than halcyrene() so the test can act while the command is
        // still running.
        QProcess command;
        instance.begin(command, {"speedtest"});
        // Waits up to 15 s for the download heading; peek reads without consuming the output.
        QVERIFY(standin_test::waitUntil(
            [&] { return command.canReadLine() && command.peek(4096).contains("Testing download"); }, 15000));
        // Then waits until the host logs a /__down request that is still active, so the kill lands
        // mid-transfer; isEmpty is checked first because last() needs a non-empty list.
        QVERIFY(standin_test::waitUntil(
            [&] {
                return !requestsTo("/__down").isEmpty() &&
                       requestsTo("/__down").last().value("outcome") == "active";
            },
            5000));
        // Ends the command process at once; waitForFinished makes sure it is gone before the host
        // is checked.
        command.kill();
        command.waitForFinished();

        // Within 3 s the host must see that download aborted, well short of the transfer's own
        // limit.
        QVERIFY(standin_test::waitUntil(
            [&] { return requestsTo("/__down").last().value("outcome").toString() == "aborted"; }, 3000));
        // After half a second of grace, no upload may have begun: the cancelled test does not
        // carry on to its next stage.
        QTest::qWait(500);
        QVERIFY(requestsTo("/__up").isEmpty());
        // The instance still answers commands afterwards.
        QCOMPARE(halcyrene({"status"}).exit, 0);
    }

    // A test the command line starts while one runs joins it: one transfer each way,
    // and both commands report its figures.
    void secondCommandJoinsTheRunningTest() {
        // 20 MB at 10 MB/s: two seconds of download to join.
        QCOMPARE(web.adminCall("POST", "/down", {{"rate", 10000000}}).status, 200);
        // The first command runs in the background; the second is started while its download is
        // under way.
        QProcess first;
        instance.begin(first, {"speedtest"});
        QVERIFY(standin_test::waitUntil(
            [&] { return first.canReadLine() && first.peek(4096).contains("Testing download"); }, 15000));
        const Run second = halcyrene({"speedtest", "--json"});
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exit, 0);
        QVERIFY(second.at("data.download_mbps").toDouble() > 0);
        const QStringList lines = QString::fromUtf8(first.readAllStandardOutput()).trimmed().split('\n');
        // The first command's final download line must equal the second's JSON figure at one
        // decimal, e.g. 79.46 prints as "79.5", so both report the same measurement.
        QCOMPARE(lines[lines.size() - 2],
                 QString("Download: %1 Mbit/s").arg(second.at("data.download_mbps").toDouble(), 0, 'f', 1));
        // Counts requests to a path, leaving out those whose query is exactly bytes=0.
        const auto transfers = [this](const QString& path) {
            qsizetype count = 0;
            for (const QJsonObject& request : requestsTo(path))
                count += request.value("query").toString() != "bytes=0";
            return count;
        };
        // One transfer each way: the second command ran no test of its own.
        QCOMPARE(transfers("/__down"), 1);
        QCOMPARE(transfers("/__up"), 1);
    }

    // The last results, newest first, as a table or JSON; reading them runs no test.
    void speedtestHistoryListsTheLastResults() {
        // Runs a fresh test first so the newest history entry is known.
        const Run run = halcyrene({"speedtest", "--json"});
        QCOMPARE(run.exit, 0);
        // Empties the request log, so the last check shows that reading the history sent nothing
        // to the host.
        QCOMPARE(web.adminCall("POST", "/reset").status, 200);

        const Run json = halcyrene({"speedtest", "--history", "--json"});
        QCOMPARE(json.exit, 0);
        const QJsonArray tests = json.at("data.tests").toArray();
        QVERIFY(!tests.isEmpty() && tests.size() <= 20);
        const QJsonObject newest = tests.first().toObject();
        QCOMPARE(newest.keys(),
                 (QStringList{"at", "download_mbps", "latency_ms", "location", "upload_mbps"}));
        // Raw JSON values are compared, so the history holds exactly the figures the run reported.
        QCOMPARE(newest.value("download_mbps"), run.at("data.download_mbps"));
        QCOMPARE(newest.value("upload_mbps"), run.at("data.upload_mbps"));
        QVERIFY(QDateTime::fromString(newest.value("at").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(!newest.value("location").toObject().value("id").toString().isEmpty());

        const Run text = halcyrene({"speedtest", "--history"});
        QCOMPARE(text.exit, 0);
        const QStringList lines = text.out.trimmed().split('\n');
        QVERIFY(QRegularExpression("^Time +Location +Latency +Download +Upload$")
                    .match(lines.first())
                    .hasMatch());
        // One line per history entry plus the header: the table lists the same entries as the
        // JSON.
        QCOMPARE(lines.size(), tests.size() + 1);
        // The first row after the header is the newest test, and it carries that run's upload
        // figure at one decimal.
        QVERIFY2(
            lines[1].contains(QString("%1 Mbit/s").arg(run.at("data.upload_mbps").toDouble(), 0, 'f', 1)),
            qPrintable(text.out));
        QVERIFY(web.requests().isEmpty());
    }

    void speedtestWithTheHostDown() {
        web.stop();
        const Run run = halcyrene({"speedtest", "--json"});
        QCOMPARE(run.exit, 1);
        // Each figure is null rather than zero when nothing could be measured.
        QCOMPARE(run.at("data.latency_ms"), QJsonValue(QJsonValue::Null));
        QCOMPARE(run.at("data.download_mbps"), QJsonValue(QJsonValue::Null));
        QCOMPARE(run.at("data.upload_mbps"), QJsonValue(QJsonValue::Null));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMeasurementCommands)
#include "tst_measurement_commands.moc"

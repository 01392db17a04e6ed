// ctest-label: integration
// ctest-wrapper: keyring
#include "../../tools/core_standin_fixture.h"
#include "../../tools/engine_standin_control.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using standin_test::CoreStandin;

namespace {

struct Run {
    int exit = -1;
    QString out;
    QString err;

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

QJsonValue field(const QJsonObject& object, const QString& path) {
    QJsonValue value(object);
    for (const QString& key : path.split('.'))
        value = value.toObject().value(key);
    return value;
}

const QString kProgram = QStringLiteral(HC_BIN_DIR) + QStringLiteral("/halcyrene");

} // namespace

// The real program connecting through the Core API stand-in and the engine stand-in:
// `halcyrene --headless` as the instance, `halcyrene connect`, `disconnect` and
// `status` as separate processes, in private folders and a private keyring.
class TestConnectCommand : public QObject {
    Q_OBJECT

    CoreStandin core;
    EngineStandinControl engine;
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess headless;

    Run halcyrene(const QStringList& arguments, const QByteArray& input = {}, int limitMs = 60000) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root.path());
        process.start(kProgram, arguments);
        process.write(input);
        process.closeWriteChannel();
        Run run;
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            run.err = "did not finish";
            return run;
        }
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QJsonObject connection() {
        const Run run = halcyrene({"status", "--json"});
        return run.exit == 0 ? field(run.json(), "data.connection").toObject() : QJsonObject{};
    }
    QString state() { return connection().value("state").toString(); }

    QJsonArray activeGrants() {
        const standin_test::HttpResult result = core.adminCall("GET", "/grants?active=true");
        return QJsonDocument::fromJson(result.body).object().value("active").toArray();
    }

    int launches() const { return engine.state().value("launches").toArray().size(); }

private slots:
    void initTestCase() {
        QVERIFY(core.start());
        for (const char* folder : {"run", "config/halcyrene", "home"})
            QVERIFY(QDir().mkpath(root.filePath(folder)));
        QVERIFY(QFile::setPermissions(root.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner));
        QFile preferences(root.filePath("config/halcyrene/preferences.json"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write("{\"language\": \"en\"}");
        preferences.close();

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", root.filePath("run"));
        environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
        environment.insert("HOME", root.filePath("home"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HALCYRENE_CORE_URLS", core.primary.toString() + "," + core.mirror.toString());
        environment.insert("HALCYRENE_CORE_CA", core.certPath());
        environment.insert("HALCYRENE_ENGINE", QStringLiteral(HC_BIN_DIR) + "/engine-standin");
        // Auto mode measures through each tunnel: nothing answers here, so every
        // candidate counts as slow, and no test traffic leaves the machine.
        environment.insert("HALCYRENE_SPEEDTEST_URL", "https://127.0.0.1:9");

        headless.setProcessEnvironment(environment);
        headless.setProcessChannelMode(QProcess::MergedChannels);
        headless.start(kProgram, {"--headless"});
        QVERIFY(headless.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (halcyrene({"status"}).exit != 0 && waited.elapsed() < 20000)
            QTest::qWait(100);
        const Run login = halcyrene({"login", core.demoEmail}, core.demoPassword.toUtf8() + "\n");
        QCOMPARE(login.exit, 0);
    }

    void cleanupTestCase() {
        halcyrene({"quit"});
        if (headless.state() != QProcess::NotRunning && !headless.waitForFinished(10000)) headless.kill();
    }

    void cleanup() {
        if (QTest::currentTestFailed()) qWarning().noquote() << "instance output:\n" << headless.readAll();
        halcyrene({"disconnect"});
        core.adminCall("DELETE", "/grants/next");
    }

    void statusNamesTheDemoEngine() {
        const Run run = halcyrene({"status"});
        QCOMPARE(run.exit, 0);
        QVERIFY2(run.out.contains("Connection: Not connected"), qPrintable(run.out));
        QVERIFY2(run.out.contains("Demo engine — no traffic is protected"), qPrintable(run.out));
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
        QCOMPARE(activeGrants().size(), 1);

        const Run off = halcyrene({"disconnect"});
        QCOMPARE(off.exit, 0);
        QCOMPARE(off.out.trimmed(), QStringLiteral("Disconnected"));
        QCOMPARE(state(), QStringLiteral("idle"));
        QTRY_COMPARE(activeGrants().size(), 0);
        QVERIFY(!engine.launch(launches()).value("ended_ms").isNull());
    }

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
        const Run flag = halcyrene({"connect", "--sooner"});
        QCOMPARE(flag.exit, 2);
    }

    // The engine killed under a standing tunnel: recovery starts it again and the
    // connection is connected once more.
    void engineKilledWhileConnectedComesBack() {
        const Run run = halcyrene({"connect", "node-nl-ams-1"});
        QVERIFY2(run.exit == 0, qPrintable(run.out + run.err));
        const int launch = launches();
        const qint64 pid = engine.launch(launch).value("pid").toInteger();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(engine.waitForLaunches(launch + 1, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("connected"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.launch(launch + 1).value("start_line_ms").isNull(), 15000);
        QCOMPARE(activeGrants().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectCommand)
#include "tst_connect_command.moc"

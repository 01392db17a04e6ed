// ctest-label: integration
#include "core_standin_fixture.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using standin_test::CoreStandin;

namespace {
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

class TestCoreStandinStartup : public QObject {
    Q_OBJECT
private slots:
    void printsTheAddressesFirst() {
        CoreStandin standin;
        QVERIFY(standin.start());
        const QStringList& lines = standin.lines();
        const auto primary =
            QRegularExpression("^primary https://127\\.0\\.0\\.1:(\\d+)/core/v1$").match(lines[0]);
        const auto mirror = QRegularExpression("^mirror https://127\\.0\\.0\\.1:(\\d+)/v1$").match(lines[1]);
        const auto demo = QRegularExpression("^demo (\\S+@\\S+) (\\S+)$").match(lines[2]);
        QVERIFY2(primary.hasMatch(), qPrintable(lines[0]));
        QVERIFY2(mirror.hasMatch(), qPrintable(lines[1]));
        QVERIFY2(demo.hasMatch(), qPrintable(lines[2]));
        QVERIFY(primary.captured(1).toInt() > 0);
        QVERIFY(primary.captured(1) != mirror.captured(1));

        // The demo line's credentials really sign in.
        QVERIFY(!standin.login(demo.captured(1), demo.captured(2)).first.isEmpty());
    }

    void certificateIsTrustedOnlyWhenGivenExplicitly() {
        CoreStandin standin;
        QVERIFY(standin.start());
        QFile pem(standin.certPath());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QByteArray text = pem.readAll();
        QVERIFY(text.contains("BEGIN CERTIFICATE"));
        QVERIFY(!text.contains("PRIVATE KEY"));

        QNetworkAccessManager nam;
        QNetworkRequest request(standin.url(standin.primary, "/plans"));
        QNetworkReply* reply = nam.get(request); // system trust store only
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        delete reply;

        // With the stand-in's certificate trusted, the same request reaches the server.
        QCOMPARE(standin.call(standin.primary, "GET", "/plans").status, 401);
    }

    void plainServesHttp() {
        CoreStandin standin({"--plain"});
        QVERIFY(standin.start());
        QCOMPARE(standin.primary.scheme(), QString("http"));
        QCOMPARE(standin.mirror.scheme(), QString("http"));
        QCOMPARE(standin.lines()[0],
                 "primary http://127.0.0.1:" + QString::number(standin.primary.port()) + "/core/v1");
        QVERIFY(!standin.demoToken().isEmpty());
    }

    void honoursGivenPorts() {
        const quint16 primaryPort = freePort();
        const quint16 mirrorPort = freePort();
        QVERIFY(primaryPort != mirrorPort);
        CoreStandin standin(
            {"--primary-port", QString::number(primaryPort), "--mirror-port", QString::number(mirrorPort)});
        QVERIFY(standin.start());
        QCOMPARE(standin.primary.port(), int(primaryPort));
        QCOMPARE(standin.mirror.port(), int(mirrorPort));
    }

    void busyPortFailsToStart() {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
        CoreStandin standin({"--primary-port", QString::number(occupant.serverPort())});
        QVERIFY(!standin.start());
        standin.process().waitForFinished(5000);
        QCOMPARE(standin.process().state(), QProcess::NotRunning);
        QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(standin.process().exitCode() != 0);
        QVERIFY(standin.process().readAllStandardError().contains("cannot listen"));
    }

    void exitsWithZeroOnSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void exitsWithZeroOnSignal() {
        QFETCH(int, signal);
        CoreStandin standin;
        QVERIFY(standin.start());
        QVERIFY(!standin.demoToken().isEmpty());
        QCOMPARE(::kill(pid_t(standin.process().processId()), signal), 0);
        QVERIFY(standin.process().waitForFinished(5000));
        QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(standin.process().exitCode(), 0);
    }

    void requestLogCarriesNoSecrets() {
        CoreStandin standin({}, /*quiet=*/false);
        QVERIFY(standin.start());
        const auto [access, refresh] = standin.login(standin.demoEmail, standin.demoPassword);
        QVERIFY(!access.isEmpty());
        const auto refreshed =
            standin.call(standin.primary, "POST", "/auth/refresh", {{"refresh_token", refresh}});
        QCOMPARE(refreshed.status, 200);
        QCOMPARE(standin.call(standin.mirror, "GET", "/me", {}, access).status, 200);
        const QString email = "log-check@example.org";
        QCOMPARE(standin
                     .call(standin.primary, "POST", "/auth/register",
                           {{"email", email}, {"password", "a-long-password"}, {"language", "en"}})
                     .status,
                 201);
        const QString code =
            standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QCOMPARE(code.size(), 6);
        QCOMPARE(
            standin.call(standin.primary, "POST", "/auth/email/verify", {{"email", email}, {"code", code}})
                .status,
            200);

        standin.stop();
        const QByteArray log = standin.process().readAllStandardError();
        QVERIFY(log.contains("POST /core/v1/auth/login -> 200")); // the log exists at all
        for (const QString& secret : {access, refresh, refreshed.json()["access_token"].toString(),
                                      standin.demoPassword, QString("a-long-password"), code}) {
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(secret));
        }
    }
};

QTEST_GUILESS_MAIN(TestCoreStandinStartup)
#include "tst_core_standin_startup.moc"

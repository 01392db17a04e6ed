// ctest-label: integration
#include "web_standin_fixture.h"

#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sched.h>

using standin_test::RawResponse;
using standin_test::WebStandin;

namespace {
// Runs `ip` with the arguments; yields its error output, empty on success.
QString ip(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ip"), args);
    if (!process.waitForFinished(10000)) return QStringLiteral("ip did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}
} // namespace

// The host on a non-loopback address, inside a network namespace of the test's own.
class TestWebStandinNamespace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("The ip tool (iproute2) is not installed; cannot build the test network.");
        // Moves this thread, and every process it starts, into a new empty namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            QSKIP(qPrintable(QStringLiteral("Network namespaces are not permitted here (unshare: %1).")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        QCOMPARE(ip({"link", "set", "lo", "up"}), QString());
        const QString error = ip({"link", "add", "web0", "type", "veth", "peer", "name", "web1"});
        if (!error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Cannot create a veth pair here: %1").arg(error)));
        QCOMPARE(ip({"addr", "add", "198.51.100.10/24", "dev", "web0"}), QString());
        QCOMPARE(ip({"link", "set", "web0", "up"}), QString());
        QCOMPARE(ip({"link", "set", "web1", "up"}), QString());
    }

    void servesOnTheGivenAddress_data() {
        QTest::addColumn<QString>("verifyName");
        QTest::newRow("by the DNS name") << "speed.test";
        QTest::newRow("by the address") << "198.51.100.10";
    }

    void servesOnTheGivenAddress() {
        QFETCH(QString, verifyName);
        WebStandin host({"--listen", "198.51.100.10"});
        QVERIFY(host.start());
        QCOMPARE(host.https.host(), QString("198.51.100.10"));
        QCOMPARE(host.http.host(), QString("198.51.100.10"));
        const RawResponse response = host.raw("GET", "/__down?bytes=10", {}, 10000, -1, {}, verifyName);
        QVERIFY2(response.encrypted, qPrintable(response.tlsError));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body.size(), 10);
        QCOMPARE(host.send("GET", host.url("/__down?bytes=7", true)).body.size(), 7);
    }
};

QTEST_GUILESS_MAIN(TestWebStandinNamespace)
#include "tst_web_standin_namespace.moc"

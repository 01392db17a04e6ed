// ctest-label: integration
#include "../support/test_network.h"
#include "web_standin_fixture.h"

#include <QTest>

using test_network::ip;

using standin_test::RawResponse;
using standin_test::WebStandin;

// The host on a non-loopback address, inside a network namespace of the test's own.
class TestWebStandinNamespace : public QObject {
    Q_OBJECT
private slots:
    // Each ip() call must return an empty string, so any output from ip fails the setup. The whole
    // case is skipped when enterWithVethPair gives a reason.
    void initTestCase() {
        if (const QString why =
                test_network::enterWithVethPair(QStringLiteral("web0"), QStringLiteral("web1"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(ip({"link", "set", "lo", "up"}), QString());
        // The /24 host address goes on web0, and the host is later told to listen on that same
        // address.
        QCOMPARE(ip({"addr", "add", "198.51.100.10/24", "dev", "web0"}), QString());
        QCOMPARE(ip({"link", "set", "web0", "up"}), QString());
        QCOMPARE(ip({"link", "set", "web1", "up"}), QString());
    }

    // Each row passes only if the host's certificate verifies for that name, so both the DNS name
    // and the bare address are checked.
    void servesOnTheGivenAddress_data() {
        QTest::addColumn<QString>("verifyName");
        QTest::newRow("by the DNS name") << "speed.test";
        QTest::newRow("by the address") << "198.51.100.10";
    }

    void servesOnTheGivenAddress() {
        QFETCH(QString, verifyName);
        WebStandin host({"--listen", "198.51.100.10"});
        QVERIFY(host.start());
        // Both printed URLs must carry the address given to --listen, not a loopback one.
        QCOMPARE(host.https.host(), QString("198.51.100.10"));
        QCOMPARE(host.http.host(), QString("198.51.100.10"));
        const RawResponse response = host.raw("GET", "/__down?bytes=10", {}, 10000, -1, {}, verifyName);
        QVERIFY2(response.encrypted, qPrintable(response.tlsError));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body.size(), 10);
        // This request goes over plain HTTP through QNetworkAccessManager (url's plain flag), so
        // the second listener is exercised as well.
        QCOMPARE(host.send("GET", host.url("/__down?bytes=7", true)).body.size(), 7);
    }
};

QTEST_GUILESS_MAIN(TestWebStandinNamespace)
#include "tst_web_standin_namespace.moc"

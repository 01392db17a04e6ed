// ctest-label: integration
#include "../../support/fake_host_resolver.h"
#include "../../tools/web_standin_fixture.h"
#include "core/async/wait_for.h"
#include "services/servers/subscription_fetcher.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = SubscriptionFetcher::Result::Outcome;
using standin_test::WebStandin;

// Registers the enum so it can be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Outcome)

// The fetcher against the test host on loopback. The host's own address is the one
// exemption from the address check; names reach it through the injected resolver.
class TestSubscriptionFetcher : public QObject {
    Q_OBJECT

    WebStandin host{{"--name", "subs.test"}};
    // Rebuilt in init before every row, so the names it was asked for start empty each time.
    std::shared_ptr<FakeHostResolver> resolver;

    // Builds a URL under any name on the host's HTTPS port. The name reaches the host only through
    // the fake resolver's answer.
    QString https(const QString& name, const QString& path) const {
        return QStringLiteral("https://%1:%2%3").arg(name).arg(host.https.port()).arg(path);
    }
    QString http(const QString& name, const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(name).arg(host.http.port()).arg(path);
    }
    // Builds a path on the host's redirect route with a hop count and a percent-encoded target.
    // For example, redirect("/__down?content=links&bytes=40", 3) gives
    // "/__redirect?hops=3&to=%2F__down%3Fcontent%3Dlinks%26bytes%3D40".
    static QString redirect(const QString& to, int hops) {
        return QStringLiteral("/__redirect?hops=%1&to=").arg(hops) +
               QString::fromLatin1(QUrl::toPercentEncoding(to));
    }

    SubscriptionFetcher fetcher(std::chrono::milliseconds deadline = 20s, bool exemptHost = true) const {
        SubscriptionFetcher::Settings settings;
        settings.resolver = resolver;
        settings.deadline = deadline;
        // The stall limit is well above the 800 ms deadline used in endsAtTheDeadline, so those
        // rows end by the deadline and not by stalling.
        settings.stallLimit = 10s;
        settings.caCertificates = host.trustedConfiguration().caCertificates();
        if (exemptHost) settings.exemptAddresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
        return SubscriptionFetcher(settings);
    }

private slots:
    void initTestCase() { QVERIFY(host.start()); }

    // rebind.test answers one public documentation address and one private one, so a single
    // private answer among several must be enough to block.
    void init() {
        resolver = std::make_shared<FakeHostResolver>();
        resolver->answers.insert("subs.test", {QHostAddress("127.0.0.1")});
        resolver->answers.insert("other.test", {QHostAddress("127.0.0.1")});
        resolver->answers.insert("private.test", {QHostAddress("10.9.8.7")});
        resolver->answers.insert("rebind.test", {QHostAddress("198.51.100.77"), QHostAddress("192.168.0.1")});
        resolver->answers.insert("localhost", {QHostAddress("127.0.0.1")});
    }

    // The body size is compared only for fetched rows; the others must have an empty body.
    void fetches_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("bodySize"); // checked when fetched
        QTest::addColumn<bool>("unencrypted");

        // A 40-byte body of links, used directly and as the target of the redirect rows.
        const QString sub = "/__down?content=links&bytes=40";
        // The limit is 2097152 bytes (2 MiB): exactly that size is fetched and one byte more is
        // tooLarge. The base64 rows expect the same received size, so the limit counts the body as
        // it arrives, not decoded.
        QTest::newRow("plain body at the limit") << https("subs.test", "/__down?content=links&bytes=2097152")
                                                 << Outcome::fetched << 2097152 << false;
        QTest::newRow("plain body one over the limit")
            << https("subs.test", "/__down?content=links&bytes=2097153") << Outcome::tooLarge << 0 << false;
        QTest::newRow("Base64 body at the limit")
            << https("subs.test", "/__down?content=base64&bytes=2097152") << Outcome::fetched << 2097152
            << false;
        QTest::newRow("Base64 body one over the limit")
            << https("subs.test", "/__down?content=base64&bytes=2097153") << Outcome::tooLarge << 0 << false;
        // A body that never ends hits the size limit and is reported as tooLarge, not as a
        // deadline.
        QTest::newRow("endless body")
            << https("subs.test", "/__down?bytes=1&endless=true") << Outcome::tooLarge << 0 << false;
        // Three hops are followed; a fourth is refused as unreachable.
        QTest::newRow("three redirects")
            << https("subs.test", redirect(sub, 3)) << Outcome::fetched << 40 << false;
        QTest::newRow("four redirects")
            << https("subs.test", redirect(sub, 4)) << Outcome::unreachable << 0 << false;
        QTest::newRow("redirect to a private address")
            << https("subs.test", redirect(https("private.test", sub), 1)) << Outcome::blocked << 0 << false;
        QTest::newRow("redirect to a loopback literal")
            << https("subs.test", redirect(https("0x7f.0.0.2", sub), 1)) << Outcome::blocked << 0 << false;
        // Moving from HTTPS down to HTTP is refused. Moving from HTTP up to HTTPS is fetched, but
        // the result stays marked unencrypted because the chain began in plain text.
        QTest::newRow("redirect from https to http")
            << https("subs.test", redirect(http("subs.test", sub), 1)) << Outcome::unreachable << 0 << false;
        QTest::newRow("redirect from http to https")
            << http("subs.test", redirect(https("subs.test", sub), 1)) << Outcome::fetched << 40 << true;
        QTest::newRow("plain http") << http("subs.test", sub) << Outcome::fetched << 40 << true;
        // Non-success statuses are unreachable, not blocked.
        QTest::newRow("status 404") << https("subs.test", "/__down?bytes=5&status=404")
                                    << Outcome::unreachable << 0 << false;
        QTest::newRow("status 503") << https("subs.test", "/__down?bytes=5&status=503")
                                    << Outcome::unreachable << 0 << false;
        // other.test resolves to the host, but the certificate does not name it, so TLS fails.
        QTest::newRow("name the certificate lacks")
            << https("other.test", sub) << Outcome::unreachable << 0 << false;
        QTest::newRow("name with a private address")
            << https("private.test", sub) << Outcome::blocked << 0 << false;
        QTest::newRow("name with a public and a private address")
            << https("rebind.test", sub) << Outcome::blocked << 0 << false;
        // nowhere.test has no entry in the fake resolver.
        QTest::newRow("name without an address")
            << https("nowhere.test", sub) << Outcome::unreachable << 0 << false;
    }
    void fetches() {
        QFETCH(QString, url);
        QFETCH(Outcome, outcome);
        QFETCH(int, bodySize);
        QFETCH(bool, unencrypted);
        const SubscriptionFetcher::Result result = hc::waitFor(fetcher().fetch(QUrl(url)));
        // The detail is printed when the outcome differs, to show why.
        QVERIFY2(result.outcome == outcome, qPrintable(result.detail));
        QCOMPARE(result.unencrypted, unencrypted);
        if (outcome == Outcome::fetched)
            QCOMPARE(result.body.size(), bodySize);
        else
            QVERIFY(result.body.isEmpty());
        // The log detail never carries the path or the query.
        QVERIFY(!result.detail.contains("__"));
    }

    // The name is looked up once; the connection goes to the address checked, and the
    // host still sees (and TLS verified) the name.
    void connectsToTheCheckedAddressUnderTheName() {
        // The counters are reset so that requests() lists only this fetch.
        host.adminCall("POST", "/counters/reset");
        const auto result =
            hc::waitFor(fetcher().fetch(QUrl(https("subs.test", "/__down?content=links&bytes=40"))));
        QVERIFY2(result.outcome == Outcome::fetched, qPrintable(result.detail));
        // A single lookup shows the connection reused the checked address instead of resolving the
        // name again.
        QCOMPARE(resolver->asked, QStringList{"subs.test"});
        const QJsonArray requests = host.requests();
        QCOMPARE(requests.size(), 1);
        // The Host header keeps the name and port even though the socket went to the resolved
        // address.
        QCOMPARE(requests[0].toObject()["host"].toString(),
                 QStringLiteral("subs.test:%1").arg(host.https.port()));
    }

    // Without the test's exemption every form of a local address is refused before any
    // connection, literals without a lookup.
    void refusesLocalAddressesBeforeConnecting_data() {
        // looksUp is true only for a name; every literal form, including the decimal and hex
        // spellings, is judged without asking the resolver.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("looksUp");
        QTest::newRow("localhost") << https("localhost", "/") << true;
        QTest::newRow("127.0.0.2") << https("127.0.0.2", "/") << false;
        QTest::newRow("0.0.0.0") << https("0.0.0.0", "/") << false;
        QTest::newRow("decimal") << https("2130706433", "/") << false;
        QTest::newRow("hex") << http("0x7f000001", "/") << false;
        QTest::newRow("mapped IPv6") << https("[::ffff:127.0.0.1]", "/") << false;
        // Covers the link-local metadata address, the CGNAT range, an IPv6 unique-local address
        // and multicast, besides the loopback forms above.
        QTest::newRow("metadata address") << http("169.254.169.254", "/") << false;
        QTest::newRow("CGNAT") << https("100.64.1.1", "/") << false;
        QTest::newRow("unique local") << https("[fd12::1]", "/") << false;
        QTest::newRow("multicast") << https("224.0.0.1", "/") << false;
    }
    void refusesLocalAddressesBeforeConnecting() {
        QFETCH(QString, url);
        QFETCH(bool, looksUp);
        host.adminCall("POST", "/counters/reset");
        const auto result = hc::waitFor(fetcher(20s, false).fetch(QUrl(url)));
        QVERIFY2(result.outcome == Outcome::blocked, qPrintable(result.detail));
        QCOMPARE(resolver->asked.size(), looksUp ? 1 : 0);
        // No request reached the host, so the refusal came before any connection.
        QCOMPARE(host.requests().size(), 0);
    }

    // A body that never ends slowly, a stalled one and a lookup that never answers all end
    // at the deadline.
    void endsAtTheDeadline_data() {
        QTest::addColumn<QString>("url");
        // 20 bytes every 50 ms would need 5000 intervals, about 250 s, for 100000 bytes, far past
        // the 800 ms deadline. The stall row stops after 100 bytes, well under the 10 s stall
        // limit.
        QTest::newRow("slow drip") << https(
            "subs.test", "/__down?content=links&bytes=100000&drip_bytes=20&drip_interval_ms=50");
        QTest::newRow("stall") << https("subs.test", "/__down?content=links&bytes=1000&stall_after=100");
        QTest::newRow("lookup without answer") << https("stalled.test", "/");
    }
    void endsAtTheDeadline() {
        QFETCH(QString, url);
        // The resolver is fresh from init, so the stalled name affects only rows that ask for
        // stalled.test.
        resolver->stalled << "stalled.test";
        QElapsedTimer clock;
        clock.start();
        const auto result = hc::waitFor(fetcher(800ms).fetch(QUrl(url)));
        QVERIFY(result.outcome == Outcome::unreachable);
        QCOMPARE(result.detail, QStringLiteral("deadline passed"));
        // 5000 ms leaves room for a slow machine but is still below the 10 s stall limit and the
        // 20 s default deadline, so a deadline that was ignored fails here.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestSubscriptionFetcher)
#include "tst_subscription_fetcher.moc"

// ctest-label: integration
#include "../../support/fake_host_resolver.h"
#include "../../support/test_network.h"
#include "../../tools/web_standin_fixture.h"
#include "core/async/wait_for.h"
#include "services/servers/subscription_fetcher.h"
#include "services/servers/system_host_resolver.h"

#include <QHostInfo>
#include <QTest>

using test_network::ip;

using namespace std::chrono_literals;
using Outcome = SubscriptionFetcher::Result::Outcome;
using standin_test::WebStandin;

// The real fetch path, address check included and nothing exempted: the test host sits on
// a documentation-range address inside a network namespace of the test's own.
class TestSubscriptionFetcherNamespace : public QObject {
    Q_OBJECT

    std::unique_ptr<WebStandin> host;

    // No exemptAddresses and no stallLimit are set, so the address check runs in full with the
    // fetcher's own stall default. Only the resolver changes between tests.
    SubscriptionFetcher::Settings settings(std::shared_ptr<HostResolver> resolver) const {
        SubscriptionFetcher::Settings settings;
        settings.resolver = std::move(resolver);
        settings.deadline = 20s;
        settings.caCertificates = host->trustedConfiguration().caCertificates();
        return settings;
    }

private slots:
    // When the namespace with its veth pair cannot be entered, the reason is returned and the
    // whole test case is skipped.
    void initTestCase() {
        if (const QString why =
                test_network::enterWithVethPair(QStringLiteral("sub0"), QStringLiteral("sub1"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(ip({"link", "set", "lo", "up"}), QString());
        QCOMPARE(ip({"addr", "add", "198.51.100.10/24", "dev", "sub0"}), QString());
        QCOMPARE(ip({"link", "set", "sub0", "up"}), QString());
        QCOMPARE(ip({"link", "set", "sub1", "up"}), QString());
        // The host listens only on the namespace address, so every fetch really goes to a
        // non-local address.
        host = std::make_unique<WebStandin>(QStringList{"--listen", "198.51.100.10", "--name", "subs.test"});
        QVERIFY(host->start());
    }

    void fetchesFromAPublicAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("unencrypted");
        const QString path = "/__down?content=links&bytes=300";
        // host->url gives the HTTPS URL by address; with true it gives the plain HTTP one, which
        // is why only that row is unencrypted.
        QTest::newRow("https by address") << host->url(path).toString() << false;
        QTest::newRow("https by name")
            << QStringLiteral("https://subs.test:%1%2").arg(host->https.port()).arg(path) << false;
        QTest::newRow("plain http") << host->url(path, true).toString() << true;
    }
    void fetchesFromAPublicAddress() {
        QFETCH(QString, url);
        QFETCH(bool, unencrypted);
        auto resolver = std::make_shared<FakeHostResolver>();
        // Only the "by name" row uses this mapping; the address rows need no lookup.
        resolver->answers.insert("subs.test", {QHostAddress("198.51.100.10")});
        const auto result = hc::waitFor(SubscriptionFetcher(settings(resolver)).fetch(QUrl(url)));
        QVERIFY2(result.outcome == Outcome::fetched, qPrintable(result.detail));
        QCOMPARE(result.body.size(), 300);
        QCOMPARE(result.unencrypted, unencrypted);
    }

    // The system resolver's answer for localhost is refused, also as a redirect target.
    void refusesLoopbackThroughTheSystemResolver_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("direct") << QStringLiteral("http://localhost:%1/").arg(host->http.port());
        // The redirect starts at the public address, which is allowed, and points at localhost, so
        // the check must run again on the redirect target.
        const QString target = QStringLiteral("https://localhost:%1/__down?bytes=5").arg(host->https.port());
        QTest::newRow("redirect")
            << host->url("/__redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(target))).toString();
    }
    void refusesLoopbackThroughTheSystemResolver() {
        QFETCH(QString, url);
        // A bare system (a fresh chroot, say) may have no hosts file to name localhost.
        if (QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty())
            QSKIP("the system resolver has no address for localhost");
        const auto result = hc::waitFor(
            SubscriptionFetcher(settings(std::make_shared<SystemHostResolver>())).fetch(QUrl(url)));
        QVERIFY2(result.outcome == Outcome::blocked, qPrintable(result.detail));
    }
};

QTEST_GUILESS_MAIN(TestSubscriptionFetcherNamespace)
#include "tst_subscription_fetcher_namespace.moc"

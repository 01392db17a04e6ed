// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_host_resolver.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/scripted_http_server.h"
#include "../../tools/web_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/servers/custom_server_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;
using standin_test::WebStandin;

namespace {

// A fixed id placed in every built link; expectNoSecretLogged searches the log for it, so any log
// line that carries a link fails the test.
const QString kUuid = QStringLiteral("3f1c2a9e-5b7d-4c8e-9a1f-2b3c4d5e6f70");

// Builds a link to host on port 443 with the given query, type=tcp by default; a remark is
// percent-encoded after '#', so "Germany, Berlin" becomes Germany%2C%20Berlin.
QString vless(const QString& host, const QString& remark = {},
              const QString& query = QStringLiteral("type=tcp")) {
    QString link =
        QStringLiteral("vless://") + kUuid + QLatin1Char('@') + host + QStringLiteral(":443?") + query;
    if (!remark.isEmpty()) link += QLatin1Char('#') + QString::fromLatin1(QUrl::toPercentEncoding(remark));
    return link;
}

// Turns each skipped entry into "position reason", e.g. "3 duplicate", so whole reports compare as
// string lists.
QStringList reasons(const ImportReport& report) {
    QStringList list;
    for (const auto& skipped : report.skipped)
        list << QString::number(skipped.position) + QLatin1Char(' ') +
                    ImportReport::reasonText(skipped.reason);
    return list;
}

// Compact JSON in the shape the scripted Core returns for a redeem; subscription_url is left out
// when empty, which is how the tests build a share without an address.
QByteArray redeemAnswer(const QStringList& links, const QString& plan, const QString& url) {
    QJsonObject answer{{"links", QJsonArray::fromStringList(links)}, {"plan_name", plan}};
    if (!url.isEmpty()) answer.insert("subscription_url", url);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// An empty url gives an overview that lists no received share, so the share counts as missing from
// it.
SharingOverview overviewWith(const QString& url, const QStringList& links, const QString& plan) {
    SharingOverview overview;
    if (url.isEmpty()) return overview;
    SharedSubscription received;
    received.planName = plan;
    received.subscriptionUrl = url;
    received.links = links;
    overview.received.append(received);
    return overview;
}

// 48 copies of fill after the share path; a different fill character gives a different code.
QString shareUrl(char fill) {
    return QStringLiteral("https://get.example/v1/share/") + QString(48, QLatin1Char(fill));
}

} // namespace

// The controller over the real fetcher (test host on loopback, exempted by address),
// the encrypted store over a fake secret store, and a scripted Core.
class TestCustomServerController : public QObject {
    Q_OBJECT

    WebStandin host{{"--name", "subs.test"}};
    // The scripted Core that answers POST /share/redeem and records each request line and body.
    ScriptedHttpServer core;
    std::unique_ptr<CoreClientStack> stack;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<Platform> previousPlatform;
    std::shared_ptr<FakeHostResolver> resolver;
    QStringList logLines;
    // Milliseconds handed to the controller through settings.now; tests move it forward to cross
    // the grace period of shared groups.
    qint64 clock = 1000000;
    // idle and selected back the connection callbacks, so a test can set whether a connection is
    // active and which location is selected.
    bool idle = true;
    QString selected;
    QStringList disconnects; // the stored group ids at each disconnect

    // plain picks the test host's http port, otherwise its https port; both use the name
    // subs.test, which the fake resolver maps to 127.0.0.1.
    QString subscription(const QString& path, bool plain = false) const {
        return plain ? QStringLiteral("http://subs.test:%1%2").arg(host.http.port()).arg(path)
                     : QStringLiteral("https://subs.test:%1%2").arg(host.https.port()).arg(path);
    }

    // Each call builds a new controller over the same Core stack and store, so anything one
    // controller leaves for another goes only through the store.
    std::unique_ptr<CustomServerController> controller() {
        CustomServerController::Settings settings;
        settings.fetcher.resolver = resolver;
        settings.fetcher.deadline = 5s;
        settings.fetcher.caCertificates = host.trustedConfiguration().caCertificates();
        settings.fetcher.exemptAddresses = {QHostAddress("127.0.0.1")};
        settings.secretStoreLimit = 300ms;
        // The clock and connection state are read through these lambdas at call time, so changes a
        // test makes after building the controller are seen.
        settings.now = [this] { return clock; };
        settings.connection.isIdle = [this] { return idle; };
        settings.connection.selectedLocationId = [this] { return selected; };
        settings.connection.disconnect = [this]() -> QCoro::Task<> {
            // Records which groups the store held at the moment of the disconnect, letting a test
            // tell whether a removal was saved before it.
            disconnects << storedIds().join(',');
            co_return;
        };
        return std::make_unique<CustomServerController>(*stack->gateway, settings);
    }

    // The group ids a fresh controller reads back from the store.
    QStringList storedIds() {
        // A second controller built from the store reflects what was saved, not what the tested
        // controller holds in memory.
        CustomServerController reader(*stack->gateway);
        hc::waitFor(reader.build());
        QStringList ids;
        for (const auto& group : reader.groups())
            ids << group.id;
        return ids;
    }

    // The raw stored value of the custom-servers preference, empty when absent; sealed values
    // start with "sealed1:".
    QString storedText() const { return PrefsStore::get(PrefKeys::customServers).value_or(QString()); }

    void route(const QJsonObject& behaviour) {
        // Adds a route through the test host's admin API; 201 confirms it was created.
        QCOMPARE(host.adminCall("POST", "/routes", behaviour).status, 201);
    }

    void expectNoSecretLogged() {
        for (const QString& line : logLines) {
            QVERIFY2(!line.contains(kUuid), qPrintable(line));
            // The /sub/ path is checked as well, since it appears in every subscription address
            // these tests use.
            QVERIFY2(!line.contains("/sub/"), qPrintable(line));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(host.start());
        QVERIFY(core.listen());
        // setInstance returns the previous platform, which is kept and restored in
        // cleanupTestCase.
        previousPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
        // Lines of /sub/mixed, numbered from 1: two usable links, a repeat of the first (3), an
        // unreadable vmess line (4) and an xhttp link (5), which the add rows expect as 2 added
        // and those three skips.
        route({{"path", "/sub/mixed"},
               {"body",
                QStringList{vless("a.example", "A"), vless("b.example", "Germany, Berlin"),
                            vless("a.example", "A"), "vmess://%%%", vless("c.example", "C", "type=xhttp")}
                    .join('\n')}});
        // Web addresses rather than server links, so this subscription yields nothing usable.
        route({{"path", "/sub/https-only"}, {"body", "https://a.example/x\nhttp://b.example/y\n"}});
        route({{"path", "/sub/missing"}, {"status", 404}, {"body", "gone"}});
    }
    void cleanupTestCase() { Platform::setInstance(std::move(previousPlatform)); }

    void init() {
        // The logger is reset and its console output captured, so each test checks only its own
        // lines.
        AppLogger::resetForTests();
        logLines.clear();
        AppLogger::setConsoleSink([this](const QString& line) { logLines << line; });
        dir = std::make_unique<QTemporaryDir>();
        // The store is unbound before the old preferences file is replaced, then bound to a file
        // in a new temporary directory, so no test sees another's saved list.
        PrefsStore::bind(nullptr);
        prefs = PreferencesFile::open(dir->filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        // The fake backend's shared state stays with the test, which sets stall and fail on it and
        // reads its values and calls.
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{core.baseUrl()});
        core.clear();
        resolver = std::make_shared<FakeHostResolver>();
        resolver->answers.insert("subs.test", {QHostAddress("127.0.0.1")});
        resolver->answers.insert("private.test", {QHostAddress("10.0.0.8")});
        clock = 1000000;
        idle = true;
        selected.clear();
        disconnects.clear();
    }
    void cleanup() {
        // Stalled secret-store calls are released and given 20 ms to finish before the stack and
        // preferences they use are destroyed.
        secrets->stall = false;
        secrets->fail = false;
        secrets->release();
        QTest::qWait(20);
        stack.reset();
        // Unbinds before the reset, so the store never points at a freed file.
        PrefsStore::bind(nullptr);
        prefs.reset();
    }

    void addGivesResultAndReport_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // empty: added
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("servers");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<bool>("unencrypted");

        // A "country, city" remark becomes "country · city"; without a remark the host becomes the
        // name.
        QTest::newRow("link with country and city") << vless("node.example", "Germany, Frankfurt") << ""
                                                    << "Germany · Frankfurt" << 1 << QStringList{} << false;
        QTest::newRow("link without remark") << vless("node.example") << ""
                                             << "node.example" << 1 << QStringList{} << false;
        QTest::newRow("upper-case scheme") << vless("node.example").replace("vless", "VLESS") << ""
                                           << "node.example" << 1 << QStringList{} << false;
        // A single pasted input reports its skip at position 0.
        QTest::newRow("transport the engine cannot run")
            << vless("node.example", {}, "type=xhttp") << "invalid"
            << "" << 0 << QStringList{"0 unsupported transport"} << false;
        QTest::newRow("ftp address") << "ftp://files.example/list"
                                     << "invalid"
                                     << "" << 0 << QStringList{"0 malformed"} << false;
        QTest::newRow("plain text") << "hello there"
                                    << "invalid"
                                    << "" << 0 << QStringList{"0 malformed"} << false;
        QTest::newRow("subscription")
            << subscription("/sub/mixed") << ""
            << "subs.test" << 2 << QStringList{"3 duplicate", "4 malformed", "5 unsupported transport"}
            << false;
        // The same subscription fetched over http still imports, with unencrypted set.
        QTest::newRow("subscription over http")
            << subscription("/sub/mixed", true) << ""
            << "subs.test" << 2 << QStringList{"3 duplicate", "4 malformed", "5 unsupported transport"}
            << true;
        QTest::newRow("subscription of http links only") << subscription("/sub/https-only") << "empty"
                                                         << "" << 0 << QStringList{} << false;
        // 2097153 is one byte over 2 × 1024 × 1024 = 2097152.
        QTest::newRow("subscription one character over the limit")
            << subscription("/__down?content=links&bytes=2097153") << "invalid"
            << "" << 0 << QStringList{} << false;
        QTest::newRow("subscription answering 404") << subscription("/sub/missing") << "unreachable"
                                                    << "" << 0 << QStringList{} << false;
        QTest::newRow("subscription on a name with a private address")
            << QStringLiteral("https://private.test/sub/x") << "blocked"
            << "" << 0 << QStringList{"0 refused address"} << false;
        // Refused like the private name, yet still reported as unencrypted because the scheme is
        // http.
        QTest::newRow("subscription on 192.168.1.10") << "http://192.168.1.10/sub/x"
                                                      << "blocked"
                                                      << "" << 0 << QStringList{"0 refused address"} << true;
    }
    void addGivesResultAndReport() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(int, servers);
        QFETCH(QStringList, skipped);
        QFETCH(bool, unencrypted);
        auto servers_ = controller();
        const ImportReport report =
            hc::waitFor(servers_->add(QStringLiteral("  ") + text + QStringLiteral("\n")));
        QCOMPARE(report.code.value_or(QString()), code);
        QCOMPARE(reasons(report), skipped);
        QCOMPARE(report.unencrypted, unencrypted);
        QCOMPARE(report.added, servers);
        if (code.isEmpty()) {
            QCOMPARE(servers_->groups().size(), 1);
            const CustomSubscriptionGroup& group = servers_->groups().first();
            QCOMPARE(report.groupId, group.id);
            QCOMPARE(group.name, name);
            QCOMPARE(group.link, text);
            QCOMPARE(group.servers.size(), servers);
            QVERIFY(!group.shared);
            // An added group is saved at once: a fresh reader sees exactly this id.
            QCOMPARE(storedIds(), QStringList{group.id});
        } else {
            QVERIFY(servers_->groups().isEmpty());
            // A failed add saves nothing.
            QVERIFY(storedText().isEmpty());
        }
        expectNoSecretLogged();
    }

    void duplicateLinkIsNotAddedTwice() {
        auto servers = controller();
        const ImportReport first = hc::waitFor(servers->add(vless("node.example")));
        const ImportReport second = hc::waitFor(servers->add(vless("node.example")));
        // The same link again gives no error code, 0 added, a duplicate skip at position 0 and the
        // existing group's id.
        QVERIFY(!second.code);
        QCOMPARE(second.added, 0);
        QCOMPARE(reasons(second), QStringList{"0 duplicate"});
        QCOMPARE(second.groupId, first.groupId);
        QCOMPARE(servers->groups().size(), 1);
    }

    void shareCodeAddressIsRedeemedNotFetched() {
        core.answer("POST /share/redeem", 200,
                    redeemAnswer({vless("s1.example", "Netherlands, Amsterdam")}, "Pro",
                                 "https://core.example/v1/sub/k1"));
        auto servers = controller();
        // Its host is the test host's own name: a fetch would have reached it.
        const QString pasted =
            QStringLiteral("https://subs.test:%1/v1/share/").arg(host.https.port()) + QString(48, 'a');
        // Resets the host's request counter, so the zero below counts only this add.
        host.adminCall("POST", "/counters/reset");
        const ImportReport report = hc::waitFor(servers->add(pasted));
        QVERIFY(!report.code);
        QVERIFY(report.source == ImportReport::Source::shareCode);
        QCOMPARE(core.requests, QStringList{"POST /share/redeem"});
        QVERIFY(core.bodies.first().contains(QByteArray(48, 'a')));
        QCOMPARE(host.requests().size(), 0);
        // The group name comes from the plan name in the redeem answer, and the group is marked as
        // shared.
        QCOMPARE(servers->groups().first().name, QStringLiteral("HALCYRENE Pro"));
        QVERIFY(servers->groups().first().shared);
    }

    void redeemingAgainKeepsTheGroupInPlace() {
        auto servers = controller();
        // Groups go before (index 0), share (1), after (2); redeeming the same code with the same
        // subscription_url keeps its id and its place at index 1 and replaces its one server with
        // two.
        hc::waitFor(servers->add(vless("before.example")));
        core.answer("POST /share/redeem", 200,
                    redeemAnswer({vless("s1.example")}, "", "https://core.example/v1/sub/k1"));
        const QString id = hc::waitFor(servers->add(shareUrl('b'))).groupId;
        hc::waitFor(servers->add(vless("after.example")));
        core.answer(
            "POST /share/redeem", 200,
            redeemAnswer({vless("s2.example"), vless("s3.example")}, "", "https://core.example/v1/sub/k1"));
        QCOMPARE(hc::waitFor(servers->add(shareUrl('b'))).groupId, id);
        QCOMPARE(servers->groups().size(), 3);
        QCOMPARE(servers->groups()[1].id, id);
        QCOMPARE(servers->groups()[1].servers.size(), 2);
        // An empty plan name gives the generic shared name.
        QCOMPARE(servers->groups()[1].name, QStringLiteral("HALCYRENE · shared"));
    }

    // Shares without a subscription URL used to land on one key and vanish at the next sync.
    void sharesWithoutAddressStayApart() {
        auto servers = controller();
        core.answer("POST /share/redeem", 200, redeemAnswer({vless("s1.example")}, "One", {}));
        const QString first = hc::waitFor(servers->add(shareUrl('c'))).groupId;
        core.answer("POST /share/redeem", 200, redeemAnswer({vless("s2.example")}, "Two", {}));
        const QString second = hc::waitFor(servers->add(shareUrl('d'))).groupId;
        QVERIFY(first != second);
        // Ten minutes, 600000 ms, is past the grace that the overview test places between 119000
        // and 121000 ms, yet both groups are still stored after syncing with an empty overview.
        clock += 10 * 60 * 1000;
        hc::waitFor(servers->syncShared(SharingOverview{}));
        QCOMPARE(storedIds(), (QStringList{first, second}));
        // The same code again is the same group.
        core.answer("POST /share/redeem", 200, redeemAnswer({vless("s3.example")}, "One", {}));
        QCOMPARE(hc::waitFor(servers->add(shareUrl('c'))).groupId, first);
        QCOMPARE(servers->groups().size(), 2);
    }

    void sharedGroupFollowsTheOverview_data() {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("disconnected");
        // The rows place the grace between 119000 and 121000 ms: a missing share is kept within it
        // and removed after it, and the connected column only decides whether a disconnect is
        // asked for.
        QTest::newRow("listed: refreshed") << qint64(500000) << true << true << true << false;
        QTest::newRow("missing within the grace") << qint64(119000) << false << true << true << false;
        QTest::newRow("missing after the grace") << qint64(121000) << false << false << false << false;
        QTest::newRow("missing after the grace, connected to it")
            << qint64(121000) << false << true << false << true;
    }
    void sharedGroupFollowsTheOverview() {
        QFETCH(qint64, later);
        QFETCH(bool, listed);
        QFETCH(bool, connected);
        QFETCH(bool, kept);
        QFETCH(bool, disconnected);
        const QString url = "https://core.example/v1/sub/k9";
        auto servers = controller();
        const QString own = hc::waitFor(servers->add(vless("own.example"))).groupId;
        core.answer("POST /share/redeem", 200, redeemAnswer({vless("s1.example")}, "Pro", url));
        const QString shared = hc::waitFor(servers->add(shareUrl('e'))).groupId;
        // selected is the shared group's only server, so connected means the active location is in
        // the group that may be removed.
        idle = !connected;
        selected = servers->groups().last().servers.first().id;

        clock += later;
        hc::waitFor(servers->syncShared(
            overviewWith(listed ? url : QString(), {vless("s7.example"), vless("s8.example")}, "Max")));
        QCOMPARE(storedIds(), kept ? (QStringList{own, shared}) : QStringList{own});
        // A disconnect happens only when the removed group held the selected location, and at that
        // moment the store already holds just the own group, so the removal is saved first.
        QCOMPARE(disconnects, disconnected ? QStringList{own} : QStringList{});
        if (listed) {
            // A listed share takes the overview's plan name and its two links.
            QCOMPARE(servers->groups().last().name, QStringLiteral("HALCYRENE Max"));
            QCOMPARE(servers->groups().last().servers.size(), 2);
        }
    }

    void refreshReplacesServersOrKeepsThem() {
        // Each count-1 route answers once, so the add gets one server, the first refresh gets two,
        // and the next refresh falls through to the 500 route.
        route({{"path", "/sub/changing"}, {"count", 1}, {"body", vless("one.example")}});
        route({{"path", "/sub/changing"},
               {"count", 1},
               {"body", vless("two.example") + "\n" + vless("three.example")}});
        route({{"path", "/sub/changing"}, {"status", 500}, {"body", "down"}});
        auto servers = controller();
        const QString id = hc::waitFor(servers->add(subscription("/sub/changing"))).groupId;
        const auto refreshed = hc::waitFor(servers->refreshGroup(id));
        QVERIFY(refreshed && !refreshed->code);
        QCOMPARE(servers->groups().first().servers.size(), 2);
        const auto failed = hc::waitFor(servers->refreshGroup(id));
        // A failed refresh reports unreachable and leaves the two servers and the id as they were.
        QCOMPARE(failed->code, QStringLiteral("unreachable"));
        QCOMPARE(servers->groups().first().servers.size(), 2);
        QCOMPARE(servers->groups().first().id, id);
    }

    // An unknown id used to refresh the first group, or crash on an empty list.
    void refreshOfAnUnknownGroupDoesNothing() {
        auto servers = controller();
        // Checked on an empty list and again on a non-empty one; neither refresh reaches the host,
        // and removing an unknown id returns false.
        QVERIFY(!hc::waitFor(servers->refreshGroup("nope")));
        hc::waitFor(servers->add(subscription("/sub/mixed")));
        host.adminCall("POST", "/counters/reset");
        QVERIFY(!hc::waitFor(servers->refreshGroup("nope")));
        QCOMPARE(host.requests().size(), 0);
        QVERIFY(!hc::waitFor(servers->removeGroup("nope")));
    }

    void listIsStoredSealed() {
        auto servers = controller();
        const QString id = hc::waitFor(servers->add(vless("node.example", "Germany, Frankfurt"))).groupId;
        // The saved list is stored as text beginning "sealed1:".
        QVERIFY(storedText().startsWith("sealed1:"));
        // Flushed so the file on disk holds the current preferences; neither the link id nor the
        // host may appear in it, and the key sits in the secret backend under custom_servers_key.
        prefs->flush();
        QFile file(dir->filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        QVERIFY(!onDisk.contains(kUuid.toUtf8()));
        QVERIFY(!onDisk.contains("node.example"));
        QVERIFY(secrets->values.contains("custom_servers_key"));
        QCOMPARE(storedIds(), QStringList{id});
        QVERIFY(hc::waitFor(servers->removeGroup(id)));
        QCOMPARE(storedIds(), QStringList{});
    }

    void plainListIsSealedOnce() {
        // Three entries: g1 is whole, the second has a numeric id and is damaged, and g3 has null
        // servers.
        const QString plain =
            QStringLiteral(
                R"([{"id":"g1","name":"Mine","link":"%1","servers":[{"id":"s1","label":"Germany","proto":"Berlin","link":"%1","flag":"DE"}]},{"id":7,"name":"Bad"},{"id":"g3","servers":null}])")
                .arg(vless("node.example"));
        hc::waitFor(PrefsStore::set(PrefKeys::customServers, plain));
        auto servers = controller();
        hc::waitFor(servers->build());
        // The damaged group is left out; the others load.
        QCOMPARE(servers->groups().size(), 2);
        // The first server's label is read as its country.
        QCOMPARE(servers->groups()[0].servers.first().country, QStringLiteral("Germany"));
        // g3 has no name and loads as Custom.
        QCOMPARE(servers->groups()[1].name, QStringLiteral("Custom"));
        // Sealing the plain list finishes after build returns, so it is polled.
        QTRY_VERIFY(storedText().startsWith("sealed1:"));
        QCOMPARE(storedIds(), (QStringList{"g1", "g3"}));
        // The damaged entry is the second, logged as group 2.
        QVERIFY(std::any_of(logLines.cbegin(), logLines.cend(),
                            [](const QString& line) { return line.contains("left out group 2"); }));
    }

    void withoutSecretStoreTheListIsKeptForTheRun_data() {
        QTest::addColumn<bool>("sealedBefore");
        QTest::addColumn<bool>("plainBefore");
        QTest::newRow("nothing stored") << false << false;
        QTest::newRow("sealed list stored") << true << false;
        QTest::newRow("plain list stored") << false << true;
    }
    void withoutSecretStoreTheListIsKeptForTheRun() {
        QFETCH(bool, sealedBefore);
        QFETCH(bool, plainBefore);
        // With sealedBefore, a controller that still has its secret store saves a sealed group;
        // with plainBefore, an unsealed list is stored directly.
        if (sealedBefore) hc::waitFor(controller()->add(vless("earlier.example")));
        if (plainBefore)
            hc::waitFor(
                PrefsStore::set(PrefKeys::customServers, QStringLiteral(R"([{"id":"g1","name":"Old"}])")));
        const QString before = storedText();
        // From here the secret backend fails every call, so the list cannot be sealed.
        secrets->fail = true;

        auto servers = controller();
        QSignalSpy kept(servers.get(), &CustomServerController::keptForRunOnlyChanged);
        const ImportReport report = hc::waitFor(servers->add(vless("node.example")));
        QVERIFY(!report.code);
        // The add still succeeds in memory; the controller reports and signals once that the list
        // is kept for this run only, and the stored text stays as it was.
        QVERIFY(servers->keptForRunOnly());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(servers->groups().last().id, report.groupId);
        QCOMPARE(storedText(), before);
        QVERIFY(std::any_of(logLines.cbegin(), logLines.cend(),
                            [](const QString& line) { return line.contains("kept for this run only"); }));
        expectNoSecretLogged();

        // A working store later opens what was there before.
        secrets->fail = false;
        // The group added while the store failed was never saved, so only the earlier group, if
        // any, reads back.
        QCOMPARE(storedIds().size(), (sealedBefore || plainBefore) ? 1 : 0);
    }

    // Overlapping changes: whatever order the saves finish in, the list on disk is the
    // list in memory.
    void latestListWinsOnDisk() {
        auto servers = controller();
        hc::waitFor(servers->build());
        // While stall is set, secret-store calls wait until release.
        secrets->stall = true;
        std::vector<QCoro::Task<ImportReport>> adds;
        for (int i = 0; i < 4; ++i)
            adds.push_back(servers->add(vless(QStringLiteral("n%1.example").arg(i))));
        // The first group is already in memory while its save waits, so it can be removed before
        // any save finishes.
        auto removing = servers->removeGroup(servers->groups().first().id);
        secrets->stall = false;
        secrets->release();
        for (auto& add : adds)
            hc::waitFor(std::move(add));
        QVERIFY(hc::waitFor(std::move(removing)));
        QStringList ids;
        for (const auto& group : servers->groups())
            ids << group.id;
        QCOMPARE(ids.size(), 3);
        QCOMPARE(storedIds(), ids);
        // Four adds and one removal leave three groups, the store matches memory, and the sealing
        // key is written only once.
        QCOMPARE(secrets->calls.count("write:custom_servers_key"), 1);
    }
};

QTEST_GUILESS_MAIN(TestCustomServerController)
#include "tst_custom_server_controller.moc"

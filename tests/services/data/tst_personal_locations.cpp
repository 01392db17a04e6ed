// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/data/personal_locations.h"

#include <QJsonArray>
#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

namespace {

// The secure-store key of the saved copy; the tests plant, inspect and remove it through the fake
// backend's values map.
const QString kSaved = QString(SecureKeys::personalAccess);
// A link that load turns into a location: keepsRunnableLinksSavesAll expects city Frankfurt,
// region DE, online and custom.
const QString kVless = QStringLiteral(
    "vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:24431?encryption=none&"
    "security=tls&sni=cdn.example.net&type=tcp#%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%20Frankfurt");
// Same server with type xhttp; it is kept in the saved copy, but no location is made from it.
const QString kXhttp =
    QStringLiteral("vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:24432?encryption=none&"
                   "security=tls&type=xhttp&path=%2Fx#XHTTP");

// Keeps order and duplicates, so comparisons check both.
QStringList cities(const QList<LocationItem>& locations) {
    QStringList out;
    for (const LocationItem& location : locations)
        out << location.city;
    return out;
}

} // namespace

// The account's personal links as locations, with the saved copy in the secure
// store, against the Core stand-in.
class TestPersonalLocations : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // The backend handed to SecureStore in init gets only a raw pointer to this shared state, so
    // it must stay alive while that backend is used; its stall and fail flags drive the keyring
    // tests.
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<CoreClientStack> core;
    std::unique_ptr<PersonalLocations> personal;

    // True if any logged line contains the text.
    bool logged(const QString& text) const { return AppLogger::lines().join('\n').contains(text); }
    // A failing QCOMPARE here records the failure but returns only from this helper.
    void setLinks(const QJsonValue& links) {
        QCOMPARE(standin.adminCall("POST", "/personal-access", {{"links", links}}).status, 200);
    }
    // An absent or unparsable copy gives an empty list, because the null document's object has no
    // links.
    QStringList savedLinks() {
        const QJsonObject saved = QJsonDocument::fromJson(secrets->values.value(kSaved).toUtf8()).object();
        return saved["links"].toVariant().toStringList();
    }

private slots:
    void initTestCase() { QVERIFY(standin.start()); }
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        core = std::make_unique<CoreClientStack>(QList<QUrl>{standin.primary, standin.mirror},
                                                 standin.trustedConfiguration().caCertificates());
        const QString token = standin.demoToken();
        QVERIFY(!token.isEmpty());
        hc::waitFor(core->tokens.store(TokenPair{token, QStringLiteral("r")}));
        personal = std::make_unique<PersonalLocations>(1000ms, 200ms);
    }
    // Clearing stall and releasing lets any keyring call still held finish; the short wait lets
    // those completions run before personal and core are destroyed, in that order.
    void cleanup() {
        secrets->stall = false;
        secrets->release();
        QTest::qWait(20);
        personal.reset();
        core.reset();
    }

    // Only links the engine can run become locations; the saved copy keeps them all.
    void keepsRunnableLinksSavesAll() {
        // Two identical runnable links, one xhttp link and one that is not a link.
        setLinks(QJsonArray{kVless, kXhttp, "not a link", kVless});
        const QList<LocationItem> locations = hc::waitFor(personal->load(*core->gateway));
        QCOMPARE(cities(locations), (QStringList{"Frankfurt", "Frankfurt"}));
        // Identical links give identical ids, and both are kept, not merged.
        QCOMPARE(locations[0].id, locations[1].id);
        QVERIFY(locations[0].isCustom && locations[0].online && locations[0].link == kVless);
        QCOMPARE(locations[0].region, QStringLiteral("DE"));
        // The copy stores all four links verbatim and in order, including those that gave no
        // location.
        QCOMPARE(savedLinks(), (QStringList{kVless, kXhttp, "not a link", kVless}));
        // Reading the copy filters it the same way, giving the same locations as the load.
        QCOMPARE(hc::waitFor(personal->saved()), locations);
    }

    void noPersonalAccessForgetsTheCopy_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("404") << "absent";
        QTest::newRow("422") << "unavailable";
    }
    void noPersonalAccessForgetsTheCopy() {
        QFETCH(QString, answer);
        // The planted copy shows that a definite "no personal access" from Core deletes it instead
        // of falling back to it, as coreAwayUsesTheCopy does.
        secrets->values.insert(kSaved, QStringLiteral("{\"links\":[\"%1\"]}").arg(kVless));
        QCOMPARE(standin.adminCall("POST", "/personal-access", {{"answer", answer}}).status, 200);
        QVERIFY(hc::waitFor(personal->load(*core->gateway)).isEmpty());
        QVERIFY(!secrets->values.contains(kSaved));
        QVERIFY(hc::waitFor(personal->saved()).isEmpty());
    }

    // Core slow or stopped: the saved copy, with the reason logged; without a copy an
    // empty list (the Core locations must not fail with it).
    void coreAwayUsesTheCopy_data() {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("copy");
        QTest::newRow("times out, copy") << true << true;
        QTest::newRow("refused, copy") << false << true;
        QTest::newRow("refused, no copy") << false << false;
    }
    void coreAwayUsesTheCopy() {
        QFETCH(bool, stall);
        QFETCH(bool, copy);
        if (copy) secrets->values.insert(kSaved, QStringLiteral("{\"links\":[\"%1\"]}").arg(kVless));
        // In the stalled row the load ends through the 1000 ms limit given in init, which the
        // logged "timed out after 1000 ms" confirms.
        if (stall)
            standin.adminCall("POST", "/ports/both/faults",
                              {{"stall_ms", -1}, {"path", "/me/access"}, {"count", -1}});
        else
            standin.adminCall("POST", "/ports/both/refuse");
        const QList<LocationItem> locations = hc::waitFor(personal->load(*core->gateway));
        // With a copy, its one Frankfurt location; without one, an empty list rather than a
        // failure.
        QCOMPARE(cities(locations), copy ? QStringList{"Frankfurt"} : QStringList());
        QVERIFY(logged(copy ? "Personal access unavailable, using the saved one: "
                            : "Personal access unavailable and none saved: "));
        if (stall) QVERIFY(logged("timed out after 1000 ms"));
        // Both the fault and the refusal are cleared in every row, so the next test starts with
        // ports serving.
        standin.adminCall("DELETE", "/ports/both/faults");
        standin.adminCall("POST", "/ports/both/resume");
    }

    // A locked keyring costs at most its limit: the copy reads as absent, the write
    // is skipped, and the fresh list is still given.
    void keyringBounded_data() {
        QTest::addColumn<bool>("stall");
        QTest::newRow("keyring hangs") << true;
        QTest::newRow("keyring refuses") << false;
    }
    void keyringBounded() {
        QFETCH(bool, stall);
        secrets->values.insert(kSaved, QStringLiteral("{\"links\":[\"%1\"]}").arg(kVless));
        (stall ? secrets->stall : secrets->fail) = true;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(hc::waitFor(personal->saved()).isEmpty());
        setLinks(QJsonArray{kVless});
        QCOMPARE(cities(hc::waitFor(personal->load(*core->gateway))), QStringList{"Frankfurt"});
        // The 3000 ms bound covers both calls, so a hanging keyring must be cut off by a limit,
        // not waited out.
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(logged("Saved personal access unreadable, treated as absent: "));
        QVERIFY(logged("Saving personal access skipped: "));
    }

    void unreadableCopyCountsAsAbsent_data() {
        QTest::addColumn<QString>("copy");
        QTest::newRow("not JSON") << "{\"links\":";
        QTest::newRow("not an object") << "[\"vless://x\"]";
        // Valid JSON with a valid links array still counts as absent when another member has the
        // wrong type.
        QTest::newRow("a member of the wrong type") << "{\"subscription_url\":5,\"links\":[]}";
        QTest::newRow("empty") << "";
    }
    void unreadableCopyCountsAsAbsent() {
        QFETCH(QString, copy);
        secrets->values.insert(kSaved, copy);
        QVERIFY(hc::waitFor(personal->saved()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPersonalLocations)
#include "tst_personal_locations.moc"

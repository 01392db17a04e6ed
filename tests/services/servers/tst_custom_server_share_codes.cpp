// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/servers/custom_server_controller.h"

#include <QTemporaryDir>
#include <QTest>

using standin_test::CoreStandin;

// Every answer of the Core stand-in's share-code redemption, through the controller.
class TestCustomServerShareCodes : public QObject {
    Q_OBJECT

    CoreStandin core;
    // Owns the folder of the preferences file, which is deleted with it when the test object is
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<Platform> previousPlatform;

private slots:
    void initTestCase() {
        QVERIFY(core.start());
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        // The platform that was installed before is kept so that cleanupTestCase can put it back.
        previousPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
        PrefsStore::bind(nullptr);
        // The store is unbound before the file is opened and bound again afterwards, so it is
        // bound only to this folder's preferences file.
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
    }
    void cleanupTestCase() {
        PrefsStore::bind(nullptr);
        Platform::setInstance(std::move(previousPlatform));
    }

    void redeemAnswersBecomeResultCodes_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code"); // empty: added
        QTest::newRow("valid") << "valid"
                               << "";
        QTest::newRow("expired") << "expired"
                                 << "share_invalid";
        QTest::newRow("owner not running") << "inactive"
                                           << "share_inactive";
        QTest::newRow("device limit") << "device_limit"
                                      << "share_limit";
        QTest::newRow("own subscription") << "own"
                                          << "share_own";
        QTest::newRow("unknown code") << "invalid"
                                      << "share_invalid";
    }
    void redeemAnswersBecomeResultCodes() {
        QFETCH(QString, state);
        QFETCH(QString, code);
        // A reset per row keeps codes and accounts made for earlier rows out of this one.
        QCOMPARE(core.adminCall("POST", "/reset").status, 200);
        const QString shareCode =
            core.adminCall("POST", "/share-codes", {{"state", state}}).json()["code"].toString();
        // A malformed code fails here, before the controller gets it.
        QCOMPARE(shareCode.size(), 48);

        // A new secret backend and an empty server list for each row, so the group count below
        // counts only this row's addition.
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        hc::waitFor(PrefsStore::remove(PrefKeys::customServers));
        CoreClientStack stack({core.primary}, core.trustedConfiguration().caCertificates());
        // Signed in as the demo account, which owns the "own" code.
        const auto [access, refresh] = core.login(core.demoEmail, core.demoPassword);
        hc::waitFor(stack.tokens.store(TokenPair{access, refresh}));

        CustomServerController servers(*stack.gateway);
        const ImportReport report =
            hc::waitFor(servers.add(QStringLiteral("https://any.example/v1/share/") + shareCode));
        // An absent code compares as an empty string, which is what the valid row expects.
        QCOMPARE(report.code.value_or(QString()), code);
        // A refused code adds no group at all.
        QCOMPARE(servers.groups().size(), code.isEmpty() ? 1 : 0);
        if (code.isEmpty()) {
            QVERIFY(servers.groups().first().shared);
            QVERIFY(report.added > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestCustomServerShareCodes)
#include "tst_custom_server_share_codes.moc"

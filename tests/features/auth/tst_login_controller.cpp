// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "app/service_registry.h"
#include "core/api/api_auth_bindings.h"
#include "core/async/wait_for.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "features/auth/login_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

// Signing in from the screen's state through the session: success clears the
// password, failures become the screen's one error line.
class TestLoginController : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // Holds the one preferences file all tests share.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    std::unique_ptr<Platform> realPlatform;
    // Shared by the session and the login controller; the notice test sets it directly.
    ForcedLogoutReason reason;
    std::unique_ptr<LanguageController> language;
    std::unique_ptr<CoreClientStack> stack;
    std::unique_ptr<SessionController> session;
    // Holds references to session and reason, so it is reset before session in init and in
    // cleanupTestCase.
    std::unique_ptr<LoginController> login;

private slots:
    // One preferences file and one English language controller serve every test.
    void initTestCase() {
        QVERIFY(standin.start());
        realPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        language = std::make_unique<LanguageController>(AppLanguage::en);
    }
    // The controllers go before the platform is restored; login goes first because it refers to
    // session.
    void cleanupTestCase() {
        login.reset();
        session.reset();
        Platform::setInstance(std::move(realPlatform));
    }

    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        login.reset();
        session.reset();
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{standin.primary, standin.mirror},
                                                  standin.trustedConfiguration().caCertificates());
        // Sign-in has 300 ms, so the 2000 ms stall in the failure rows counts as no answer.
        session = std::make_unique<SessionController>(*stack->gateway, stack->tokens, reason,
                                                      SessionDurations{.signIn = 300ms});
        login = std::make_unique<LoginController>(*session, reason, *language);
    }

    // The surrounding spaces in the address are trimmed before sign-in. Afterwards the password
    // field is emptied, a refresh token is stored, success is logged, and the password itself
    // never reaches the log.
    void signsIn() {
        login->setEmail("  " + standin.demoEmail + " ");
        login->setPassword(standin.demoPassword);
        hc::waitFor(login->signIn());
        QCOMPARE(session->phase(), SessionPhase::authenticated);
        QVERIFY(!login->busy());
        QVERIFY(login->errorText().isEmpty());
        QVERIFY(login->password().isEmpty());
        QVERIFY(secrets.values.contains("refresh_token"));
        QVERIFY(AppLogger::lines().join('\n').contains("event:login_success"));
        QVERIFY(!AppLogger::lines().join('\n').contains(standin.demoPassword));
    }

    // An empty password in a row means the demo password is used, so that row fails only through
    // its fault.
    void failuresBecomeTheErrorLine_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        const AppStrings& en = AppStrings::of(AppLanguage::en);
        QTest::newRow("wrong password")
            << "not the password" << QJsonObject{} << en.errorInvalidCredentials.toString();
        // 2000 ms is longer than the 300 ms sign-in time, so the answer comes too late and reads
        // as no internet.
        QTest::newRow("no answer in time") << "" << QJsonObject{{"stall_ms", 2000}, {"path", "/auth/login"}}
                                           << en.errorNoInternet.toString();
    }
    void failuresBecomeTheErrorLine() {
        QFETCH(QString, password);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        if (!fault.isEmpty()) standin.adminCall("POST", "/ports/both/faults", fault);
        login->setEmail(standin.demoEmail);
        login->setPassword(password.isEmpty() ? standin.demoPassword : password);
        hc::waitFor(login->signIn());
        QCOMPARE(login->errorText(), error);
        QVERIFY(!login->busy());
        // A failed sign-in leaves the phase where it started, booting in this fixture.
        QCOMPARE(session->phase(), SessionPhase::booting);
        // Faults are removed so the next row starts without them.
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void forcedLogoutNoticeIsShownOnce_data() {
        QTest::addColumn<AppErrorKind>("kind");
        QTest::addColumn<QString>("notice");
        const AppStrings& en = AppStrings::of(AppLanguage::en);
        QTest::newRow("access denied") << AppErrorKind::accessDenied << en.errorAccessDenied.toString();
        QTest::newRow("expired") << AppErrorKind::sessionExpired << en.sessionExpiredNotice.toString();
    }
    // The first take gives the notice for the reason set and clears it, so the second take is
    // empty.
    void forcedLogoutNoticeIsShownOnce() {
        QFETCH(AppErrorKind, kind);
        reason.set(kind);
        QTEST(login->takeForcedLogoutNotice(), "notice");
        QCOMPARE(login->takeForcedLogoutNotice(), QString());
    }
};

// Needs no window, so the GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestLoginController)
#include "tst_login_controller.moc"

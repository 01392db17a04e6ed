// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/fake_user_verification.h"
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "core/logging/app_logger.h"
#include "core/navigation/navigator.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "features/auth/biometric_offer.h"
#include "features/auth/forgot_password_controller.h"
#include "features/auth/login_controller.h"
#include "features/auth/register_controller.h"
#include "features/auth/verify_email_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/lock/biometric_service.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

namespace {

// Where the screens asked to go.
class RecordingNavigator final : public Navigator {
public:
    // One navigation request: kind is "go" or "push", with the location and the extra data as a
    // map.
    struct Step {
        QString kind;
        QString location;
        QVariantMap extra;
    };
    QList<Step> steps;

    // The last requested location, or empty before any navigation.
    QString location() const override { return steps.isEmpty() ? QString() : steps.constLast().location; }
    // There is no back stack: nothing can be popped.
    bool canPop() const override { return false; }
    void pop() override {}
    void go(const QString& location, const QVariant& extra) override {
        steps.append({"go", location, extra.toMap()});
    }
    void push(const QString& location, const QVariant& extra) override {
        steps.append({"push", location, extra.toMap()});
    }
};

// Expected texts are taken from the English table; the language controller in initTestCase is
// English too.
const AppStrings& en() {
    return AppStrings::of(AppLanguage::en);
}

} // namespace

// The sign-in screens' controllers against the Core stand-in, through the session:
// each form's busy flag and one error line, where Core's answers lead (the code screen,
// with or without a code sent), the code screen's countdown and resend, and that a
// screen that has gone is left alone by a late answer.
class TestSignInControllers : public QObject {
    Q_OBJECT

    CoreStandin standin;
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    std::unique_ptr<Platform> realPlatform;
    ForcedLogoutReason reason;
    std::unique_ptr<LanguageController> language;
    std::unique_ptr<CoreClientStack> stack;
    std::unique_ptr<SessionController> session;
    // Records where the login and register controllers ask to go; cleared in each init.
    RecordingNavigator navigator;
    FakeUserVerification::Shared biometrics;
    std::unique_ptr<BiometricService> biometricService;
    // Built with a default-constructed PIN set-up callback.
    std::unique_ptr<BiometricOffer> offer;
    std::unique_ptr<LoginController> login;
    std::unique_ptr<RegisterController> signUp;
    std::unique_ptr<VerifyEmailController> verify;
    std::unique_ptr<ForgotPasswordController> forgot;

    // Core's settings stay in force until the /reset at the start of the next test.
    void setCoreSettings(const QJsonObject& settings) {
        QCOMPARE(standin.adminCall("POST", "/settings", settings).status, 200);
    }
    // The code Core generated for an address, read through the admin API; empty if none was sent.
    QString codeFor(const QString& email) {
        return standin.adminCall("GET", "/verification-code?email=" + email).json().value("code").toString();
    }
    void addAccount(const QJsonObject& account) {
        const int status = standin.adminCall("POST", "/accounts", account).status;
        QVERIFY(status == 200 || status == 201);
    }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        realPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        language = std::make_unique<LanguageController>(AppLanguage::en);
    }
    // The controllers go before the offer and session they refer to.
    void cleanupTestCase() {
        login.reset();
        signUp.reset();
        verify.reset();
        forgot.reset();
        offer.reset();
        session.reset();
        Platform::setInstance(std::move(realPlatform));
    }

    // Every test gets fresh controllers on a fresh session and client stack, an empty navigator
    // record and cleared secrets.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        secrets.values.clear();
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        login.reset();
        signUp.reset();
        verify.reset();
        forgot.reset();
        offer.reset();
        session.reset();
        navigator.steps.clear();
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{standin.primary, standin.mirror},
                                                  standin.trustedConfiguration().caCertificates());
        // Sign-in has 300 ms; the stalled requests below last 2000 ms.
        session = std::make_unique<SessionController>(*stack->gateway, stack->tokens, reason,
                                                      SessionDurations{.signIn = 300ms});
        biometrics = std::make_shared<FakeUserVerification::State>();
        biometricService =
            std::make_unique<BiometricService>(std::make_unique<FakeUserVerification>(biometrics));
        offer = std::make_unique<BiometricOffer>(*biometricService, *language, BiometricOffer::SetUpPin());
        login = std::make_unique<LoginController>(*session, reason, *language, navigator, *offer);
        signUp = std::make_unique<RegisterController>(*session, *language, navigator);
        verify = std::make_unique<VerifyEmailController>(*session, *language, 20ms);
        forgot = std::make_unique<ForgotPasswordController>(*session, *language);
        // Both forms are opened, the state a shown screen is in;
        // aLateAnswerAfterTheScreenLeftChangesNothing closes the login form.
        login->open();
        signUp->open();
    }

    // The trimmed address and the demo password sign in; afterwards the password field is empty, a
    // refresh token is stored and the password never reaches the log.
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

    void signInFailuresBecomeTheErrorLine_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password")
            << "not the password" << QJsonObject{} << en().errorInvalidCredentials.toString();
        QTest::newRow("no answer in time") << "" << QJsonObject{{"stall_ms", 2000}, {"path", "/auth/login"}}
                                           << en().errorNoInternet.toString();
        // A 502 for up to ten requests reads as the service being unavailable.
        QTest::newRow("a gateway error")
            << "" << QJsonObject{{"status", 502}, {"count", 10}} << en().errorServiceUnavailable.toString();
    }
    void signInFailuresBecomeTheErrorLine() {
        QFETCH(QString, password);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        if (!fault.isEmpty()) standin.adminCall("POST", "/ports/both/faults", fault);
        login->setEmail(standin.demoEmail);
        login->setPassword(password.isEmpty() ? standin.demoPassword : password);
        hc::waitFor(login->signIn());
        QCOMPARE(login->errorText(), error);
        QVERIFY(!login->busy());
        // The form keeps what was typed.
        QCOMPARE(login->email(), standin.demoEmail);
        QCOMPARE(session->phase(), SessionPhase::booting);
        // A failed sign-in asks to go nowhere.
        QVERIFY(navigator.steps.isEmpty());
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // Core wants the address confirmed first: the code screen, with the countdown running.
    void anUnconfirmedAddressLeadsToTheCodeScreen() {
        // This account cannot sign in until its address is confirmed.
        addAccount({{"email", "new@halcyrene.test"},
                    {"password", "long enough password"},
                    {"email_verified", false},
                    {"sign_in_needs_verification", true}});
        login->setEmail(" new@halcyrene.test");
        login->setPassword("long enough password");
        hc::waitFor(login->signIn());
        QVERIFY(login->errorText().isEmpty());
        // One push to the code screen carries the trimmed address and sent=true, so the screen
        // starts its countdown.
        QCOMPARE(navigator.steps.size(), 1);
        QCOMPARE(navigator.steps[0].kind, QString("push"));
        QCOMPARE(navigator.steps[0].location, QString("/verify-email"));
        QCOMPARE(navigator.steps[0].extra.value("email").toString(), QString("new@halcyrene.test"));
        QCOMPARE(navigator.steps[0].extra.value("sent").toBool(), true);
        // The session keeps the address waiting for confirmation.
        QCOMPARE(session->pendingEmail(), QString("new@halcyrene.test"));
    }

    // Leaving the screen cancels its request: the late answer changes nothing.
    void aLateAnswerAfterTheScreenLeftChangesNothing() {
        // The sign-in answer is held back by 200 ms, long enough to close the screen while it is
        // pending.
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 200}, {"path", "/auth/login"}});
        login->setEmail(standin.demoEmail);
        login->setPassword(standin.demoPassword);
        auto running = login->signIn();
        QTRY_VERIFY(login->busy());
        // Closing the form while its request runs cancels the request.
        login->close();
        hc::waitFor(std::move(running));
        // 300 ms is more than the 200 ms stall, so the late answer has had time to arrive.
        QTest::qWait(300);
        // Nothing of the late answer is applied: no session, no spinner, no error, no refresh
        // token.
        QCOMPARE(session->phase(), SessionPhase::booting);
        QVERIFY(!login->busy());
        QVERIFY(login->errorText().isEmpty());
        QVERIFY(!secrets.values.contains("refresh_token"));
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void forcedLogoutNoticeIsShownOnce_data() {
        QTest::addColumn<AppErrorKind>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("access denied") << AppErrorKind::accessDenied << en().errorAccessDenied.toString();
        QTest::newRow("expired") << AppErrorKind::sessionExpired << en().sessionExpiredNotice.toString();
    }
    void forcedLogoutNoticeIsShownOnce() {
        QFETCH(AppErrorKind, kind);
        reason.set(kind);
        QTEST(login->takeForcedLogoutNotice(), "notice");
        QCOMPARE(login->takeForcedLogoutNotice(), QString());
    }

    // Each row gives Core's settings, the password, the error line expected, whether the code
    // screen is pushed, whether it is told a code was sent, and whether the session ends up signed
    // in.
    void registration_data() {
        QTest::addColumn<QJsonObject>("coreSettings");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("toCodeScreen");
        QTest::addColumn<bool>("codeSent");
        QTest::addColumn<bool>("signedIn");
        const QString good = "a long enough password";
        QTest::newRow("signed in at once") << QJsonObject{{"require_email_verification", false}} << good
                                           << QString() << false << false << true;
        QTest::newRow("confirmation needed") << QJsonObject{{"require_email_verification", true}} << good
                                             << QString() << true << true << false;
        QTest::newRow("the code e-mail failed")
            << QJsonObject{{"require_email_verification", true}, {"email_delivery_fails", true}} << good
            << QString() << true << false << false;
        // Empty settings leave Core as reset; the short password alone is refused.
        QTest::newRow("password too short")
            << QJsonObject{} << "short" << en().errorWeakPassword.toString() << false << false << false;
    }
    void registration() {
        QFETCH(QJsonObject, coreSettings);
        QFETCH(QString, password);
        QFETCH(bool, toCodeScreen);
        QFETCH(bool, codeSent);
        QFETCH(bool, signedIn);
        // Only rows with settings change Core's defaults.
        if (!coreSettings.isEmpty()) setCoreSettings(coreSettings);
        signUp->setEmail(" someone@halcyrene.test ");
        signUp->setPassword(password);
        hc::waitFor(signUp->signUp());
        QTEST(signUp->errorText(), "error");
        QVERIFY(!signUp->busy());
        QCOMPARE(session->phase() == SessionPhase::authenticated, signedIn);
        // Registration pushes the code screen only when confirmation is needed, and a failed code
        // e-mail is passed on as sent=false.
        QCOMPARE(navigator.steps.size(), toCodeScreen ? 1 : 0);
        if (toCodeScreen) {
            QCOMPARE(navigator.steps[0].location, QString("/verify-email"));
            QCOMPARE(navigator.steps[0].extra.value("email").toString(), QString("someone@halcyrene.test"));
            QCOMPARE(navigator.steps[0].extra.value("sent").toBool(), codeSent);
        }
        // The password never reaches the log, whatever the outcome.
        QVERIFY(!AppLogger::lines().join('\n').contains(password));
    }

    void aRegistrationWithoutAnswerReadsAsNoInternet() {
        // A 2000 ms stall on registration reads as no internet, just as it does for sign-in.
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 2000}, {"path", "/auth/register"}});
        signUp->setEmail("slow@halcyrene.test");
        signUp->setPassword("a long enough password");
        hc::waitFor(signUp->signUp());
        QCOMPARE(signUp->errorText(), en().errorNoInternet.toString());
        QVERIFY(!signUp->busy());
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // Registration that needs confirmation, then the code screen to the end.
    void theCodeScreenConfirmsAndSignsIn() {
        setCoreSettings({{"require_email_verification", true}});
        signUp->setEmail("coded@halcyrene.test");
        signUp->setPassword("a long enough password");
        hc::waitFor(signUp->signUp());
        // Opened with sent=true, the countdown starts at 60 and then ticks down.
        verify->open("coded@halcyrene.test", true);
        QCOMPARE(verify->secondsLeft(), 60);
        QTRY_VERIFY(verify->secondsLeft() < 60);
        QVERIFY(!verify->sendFailed());

        // Digits only, six at most; a wrong code empties the field.
        verify->setCode("12a3");
        // Letters are dropped and the digits kept: "12a3" becomes "123".
        QCOMPARE(verify->code(), QString("123"));
        const QString code = codeFor("coded@halcyrene.test");
        QVERIFY(!code.isEmpty());
        // The wrong code is picked to differ from the real one: 111111 if the real code is 000000,
        // otherwise 000000.
        const QString wrong = code == "000000" ? "111111" : "000000";
        verify->setCode(wrong);
        QTRY_VERIFY(!verify->busy());
        QCOMPARE(verify->errorText(), en().errorWrongCode.toString());
        QCOMPARE(verify->code(), QString());

        // The sixth digit confirms without "Confirm".
        verify->setCode(code + "9");
        QTRY_COMPARE(session->phase(), SessionPhase::authenticated);
        QTRY_VERIFY(!verify->busy());
        QVERIFY(verify->errorText().isEmpty());
        // The pending address is cleared once the address is confirmed.
        QVERIFY(session->pendingEmail().isEmpty());
    }

    // The code e-mail failed at registration: a warning, and resending at once.
    void resendingTheCode() {
        // Delivery fails, and Core's own resend cooldown is 60000 ms.
        setCoreSettings({{"require_email_verification", true},
                         {"email_delivery_fails", true},
                         {"resend_cooldown_ms", 60000}});
        signUp->setEmail("unsent@halcyrene.test");
        signUp->setPassword("a long enough password");
        hc::waitFor(signUp->signUp());
        // Opened with sent=false, the screen warns that sending failed and shows no countdown, so
        // resend is allowed at once.
        verify->open("unsent@halcyrene.test", false);
        QVERIFY(verify->sendFailed());
        QCOMPARE(verify->secondsLeft(), 0);

        // Still failing: the error line, no countdown.
        verify->resend();
        QTRY_VERIFY(!verify->busy());
        QCOMPARE(verify->errorText(), en().errorEmailSendFailed.toString());
        QCOMPARE(verify->secondsLeft(), 0);

        // Delivery now works, so the next resend succeeds and starts the countdown.
        setCoreSettings({{"email_delivery_fails", false}});
        verify->resend();
        QTRY_VERIFY(!verify->busy());
        QVERIFY(verify->errorText().isEmpty());
        QCOMPARE(verify->infoText(), TextFormat::fill(en().codeSentTo, u"{email}", "unsent@halcyrene.test"));
        QVERIFY(!verify->sendFailed());
        QVERIFY(verify->secondsLeft() > 0);

        // Within the countdown nothing is sent; Core's own cooldown restarts it.
        const int before = standin.counters()["primary"].toObject()["total"].toInt();
        verify->resend();
        // The resend is refused locally: Core's request total is unchanged.
        QCOMPARE(standin.counters()["primary"].toObject()["total"].toInt(), before);
        verify->close();
        // Reopening with sent=false clears the local countdown, so this resend reaches Core. Core
        // refuses it within its 60 s cooldown, and the countdown restarts.
        verify->open("unsent@halcyrene.test", false);
        verify->resend();
        QTRY_VERIFY(!verify->busy());
        QCOMPARE(verify->errorText(), en().errorResendTooSoon.toString());
        QVERIFY(verify->secondsLeft() > 0);
    }

    void passwordReset_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("error");
        // A normal answer marks the reset as sent with no error; a 503 for up to ten requests
        // reads as the service being unavailable.
        QTest::newRow("sent") << QJsonObject{} << true << QString();
        QTest::newRow("refused") << QJsonObject{{"status", 503}, {"count", 10}} << false
                                 << en().errorServiceUnavailable.toString();
    }
    void passwordReset() {
        QFETCH(QJsonObject, fault);
        if (!fault.isEmpty()) standin.adminCall("POST", "/ports/both/faults", fault);
        // The address is passed with a leading space.
        forgot->openWith(" " + standin.demoEmail);
        hc::waitFor(forgot->requestReset());
        QTEST(forgot->sent(), "sent");
        QTEST(forgot->errorText(), "error");
        QVERIFY(!forgot->busy());
        // Faults are removed so the next row starts without them.
        standin.adminCall("DELETE", "/ports/both/faults");
    }
};

// Needs no window, so the GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestSignInControllers)
#include "tst_sign_in_controllers.moc"

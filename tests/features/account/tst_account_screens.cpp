// ctest-label: ui
#include "../../support/app_under_test.h"
#include "../../support/fake_user_verification.h"
#include "../../support/window_driver.h"
#include "../../tools/core_standin_fixture.h"
#include "app/router.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "core/storage/prefs_store.h"
#include "features/account/account_controller.h"
#include "features/account/devices_controller.h"
#include "features/auth/biometric_offer.h"
#include "features/auth/login_controller.h"
#include "services/lock/biometric_service.h"
#include "services/session/session_controller.h"

#include <QDir>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Imports the statically linked QML plugin so the app's QML types are available to the window.
Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using standin_test::CoreStandin;
using namespace window_driver;

// The way into the client and the account's screens in the real window against the Core
// stand-in, as a user takes it: a new account through its code to home, the biometric
// question once, the account and its devices, sign-out, an unconfirmed address landing
// on the code screen, and a refused session explained once. The steps run in order on one
// app. With HC_SCREENSHOT_DIR set, each screen is saved at both widths.
class TestAccountScreens : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // The whole app under test. graph and window are taken from it in initTestCase and are not
    // owned here.
    AppUnderTest client;
    ServiceGraph* graph = nullptr;
    QQuickWindow* window = nullptr;
    // Shared state read by the fake user verification that the app's BiometricService uses.
    // initTestCase marks biometrics as available so the offer appears after the first sign-in.
    FakeUserVerification::Shared biometrics = std::make_shared<FakeUserVerification::State>();

    SessionController& session() { return graph->get<SessionController>(); }
    Router& router() { return graph->get<Router>(); }
    // Strings in the app's current language, which initTestCase sets to English through the
    // preferences.
    const AppStrings& strings() { return graph->get<LanguageController>().strings(); }
    // Returns an empty string while the named item is not shown, so a QTRY_COMPARE on it keeps
    // polling until the item appears with the expected text.
    QString textOf(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item ? item->property("text").toString() : QString();
    }
    QString codeFor(const QString& email) {
        return standin.adminCall("GET", "/verification-code?email=" + email).json().value("code").toString();
    }

    // Does nothing unless the screenshot directory is set. Otherwise, for each of the two sizes it
    // resizes the window, waits 450 ms for the layout to settle and saves the window as
    // name-width.png, so "verify" gives verify-1120.png and verify-819.png. It then restores
    // 1120×720 so the later steps run at the default size.
    void shoot(const QString& name) {
        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (shots.isEmpty()) return;
        for (const QSize size : {QSize(1120, 720), QSize(819, 900)}) {
            window->resize(size);
            QTest::qWait(450);
            QVERIFY(window->grabWindow().save(
                QDir(shots).filePath(QString("%1-%2.png").arg(name).arg(size.width()))));
        }
        window->resize(1120, 720);
        QTest::qWait(100);
    }

    // Both fields are cleared with select-all and delete before typing, since the form can keep
    // text from an earlier visit. The helper returns once the button is tapped, so callers wait
    // for the next screen themselves.
    void signInAs(const QString& email, const QString& password) {
        QQuickItem* field = waitShown(window, "emailField");
        QVERIFY(field);
        for (const QString& name : {QString("emailField"), QString("passwordField")}) {
            click(window, shown(window, name));
            QTest::keySequence(window, QKeySequence::SelectAll);
            QTest::keyClick(window, Qt::Key_Delete);
        }
        type(window, field, email);
        type(window, shown(window, "passwordField"), password);
        QVERIFY(tap(window, "signInButton"));
    }

private slots:
    // Core is told to require a confirmed address before the app starts, and the client gets the
    // primary and mirror URLs as a comma-separated list.
    void initTestCase() {
        QVERIFY(standin.start());
        QCOMPARE(standin.adminCall("POST", "/settings", {{"require_email_verification", true}}).status, 200);
        qputenv("HALCYRENE_CORE_URLS",
                (standin.primary.toString() + "," + standin.mirror.toString()).toUtf8());
        qputenv("HALCYRENE_CORE_CA", standin.certPath().toUtf8());
        biometrics->canCheck = true;
        biometrics->supported = true;
        // The callback given to start sets the language preference to English and replaces the
        // BiometricService definition with one built on the fake verification.
        QVERIFY(client.start([this](ServiceGraph& g) {
            hc::waitFor(PrefsStore::set(PrefKeys::language, QStringLiteral("en")));
            g.define<BiometricService>([this](ServiceGraph&) {
                return std::make_unique<BiometricService>(std::make_unique<FakeUserVerification>(biometrics));
            });
        }));
        graph = client.graph.get();
        window = client.window;
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase() { client.stop(); }
    // Fails a step if the app logged any warnings, printing them in the failure message.
    void cleanup() { QVERIFY2(client.warnings->warnings().isEmpty(), qPrintable(client.warnings->text())); }

    // Starts from the welcome screen, so this step must run before any other step that signs in.
    void aNewAccountGoesThroughItsCodeToHome() {
        QVERIFY(waitShown(window, "welcomeScreen"));
        shoot("welcome");
        QVERIFY(tap(window, "createAccountButton"));
        QVERIFY(waitShown(window, "registerScreen"));
        QQuickItem* email = waitShown(window, "emailField");
        QVERIFY(email);
        type(window, email, "fresh@halcyrene.test");
        // A short password is rejected by Core, and the form shows the weak-password line.
        type(window, shown(window, "passwordField"), "short");
        QVERIFY(tap(window, "registerButton"));
        QTRY_COMPARE(textOf("registerError"), strings().errorWeakPassword.toString());
        shoot("register-error");
        // The form keeps the address; only the password is typed again.
        QQuickItem* password = shown(window, "passwordField");
        click(window, password);
        // Select-all makes the typing below replace the rejected password instead of adding to it.
        QTest::keySequence(window, QKeySequence::SelectAll);
        type(window, password, "a long enough password");
        QVERIFY(tap(window, "registerButton"));

        QVERIFY(waitShown(window, "verifyEmailScreen"));
        // The line names the address the code was sent to.
        QCOMPARE(textOf("codeSentLine"),
                 TextFormat::fill(strings().codeSentBody, u"{email}", "fresh@halcyrene.test"));
        // The countdown's text changes every second, so only the first two words of the filled
        // template are compared: section(' ', 0, 1) keeps the text before the second space.
        QVERIFY(textOf("resendButton")
                    .startsWith(TextFormat::fill(strings().resendCountdown, u"{s}", "").section(' ', 0, 1)));
        // The resend button stays disabled while the countdown runs.
        QVERIFY(!shown(window, "resendButton")->isEnabled());
        shoot("verify");
        const QString code = codeFor("fresh@halcyrene.test");
        // Core's codes have six characters; typing all six into the field is what confirms the
        // address below.
        QCOMPARE(code.size(), 6);
        // The sixth digit confirms; the session's phase then moves the user home.
        type(window, shown(window, "codeField"), code);
        QTRY_COMPARE(session().phase(), SessionPhase::authenticated);
        QVERIFY(waitShown(window, "homeScreen"));
        // Registration is not sign-in: no biometric question here.
        QVERIFY(!graph->get<BiometricOffer>().shown());
    }

    // Goes on from the home screen the previous step reached, still signed in as the new account.
    void signingOutFromTheAccountScreen() {
        QVERIFY(tap(window, "navSettings"));
        QVERIFY(waitShown(window, "settingsScreen"));
        shoot("settings");
        QVERIFY(tap(window, "accountRow"));
        QVERIFY(waitShown(window, "accountScreen"));
        // The account screen loads its profile after it is shown, so the address and confirmation
        // line are polled.
        QTRY_COMPARE(textOf("accountEmail"), QString("fresh@halcyrene.test"));
        QTRY_COMPARE(textOf("verificationLine"), strings().emailConfirmed.toString());
        shoot("account");
        // Signing out sends the session to unauthenticated and the router to the login location.
        QVERIFY(tap(window, "logOutButton"));
        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(waitShown(window, "loginScreen"));
        QCOMPARE(router().location(), QString("/login"));
        // Nothing of that account is left for the next one to see.
        QTRY_VERIFY(graph->get<AccountController>().email().isEmpty());
        QVERIFY(!graph->get<AccountController>().verificationKnown());
        QVERIFY(graph->get<DevicesController>().devices().isEmpty());
        shoot("login");
    }

    // This account cannot sign in until its address is confirmed, so sign-in stops on the code
    // screen.
    void anUnconfirmedAddressLandsOnTheCodeScreen() {
        QVERIFY(standin
                    .adminCall("POST", "/accounts",
                               {{"email", "later@halcyrene.test"},
                                {"password", "a long enough password"},
                                {"email_verified", false},
                                {"sign_in_needs_verification", true}})
                    .status < 300);
        signInAs("later@halcyrene.test", "a long enough password");
        QVERIFY(waitShown(window, "verifyEmailScreen"));
        // The session stays unauthenticated while the code screen is shown.
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        // The countdown starts at exactly 60; the next check waits until it has ticked down.
        QCOMPARE(textOf("resendButton"), TextFormat::fill(strings().resendCountdown, u"{s}", "60"));
        QTRY_VERIFY(textOf("resendButton") != TextFormat::fill(strings().resendCountdown, u"{s}", "60"));
        // Going back from the code screen returns to the login screen.
        QVERIFY(tap(window, "backButton"));
        QVERIFY(waitShown(window, "loginScreen"));
    }

    // The first sign-in on a computer with biometrics asks once; the account's other
    // device can be removed, this one cannot.
    void theBiometricQuestionAndTheDevices() {
        // The demo account's first sign-in on this app, with biometrics available, triggers the
        // offer.
        signInAs(standin.demoEmail, standin.demoPassword);
        QVERIFY(waitShown(window, "homeScreen"));
        // The prompt-shown preference is set as soon as the offer appears, before any answer is
        // given.
        QTRY_VERIFY(PrefsStore::get(PrefKeys::biometricPromptShown));
        QTRY_VERIFY(graph->get<BiometricOffer>().shown());
        QVERIFY(waitShown(window, "biometricNotNowButton"));
        shoot("biometric-offer");
        // "Not now" hides the offer, keeps it marked as asked, and leaves biometric unlock off.
        QVERIFY(tap(window, "biometricNotNowButton"));
        QTRY_VERIFY(!shown(window, "biometricNotNowButton"));
        QVERIFY(PrefsStore::get(PrefKeys::biometricPromptShown));
        QVERIFY(!PrefsStore::get(PrefKeys::biometricEnabled));

        // Settings, then the account screen, then its devices card lead to the device list.
        QVERIFY(tap(window, "navSettings"));
        QVERIFY(tap(window, "accountRow"));
        QVERIFY(tap(window, "devicesCard"));
        QVERIFY(waitShown(window, "devicesScreen"));
        // The demo account's other device and this computer.
        QTRY_VERIFY(graph->get<DevicesController>().devices().size() == 2);
        QTRY_VERIFY(shown(window, "thisDevice"));
        shoot("devices");
        // Takes whichever of the first two entries is not this computer.
        const QVariantMap other =
            graph->get<DevicesController>().devices().value(0).toMap()["current"].toBool()
                ? graph->get<DevicesController>().devices().value(1).toMap()
                : graph->get<DevicesController>().devices().value(0).toMap();
        // Each device card is named after its id.
        QQuickItem* card = waitShown(window, "device_" + other["id"].toString());
        QVERIFY(card);
        click(window, shown(card, "removeButton"));
        QVERIFY(waitShown(window, "confirmRemoveButton"));
        // The confirmation text is the device's name, a blank line, then the removal body text.
        QCOMPARE(textOf("removeDeviceText"),
                 other["name"].toString() + "\n\n" + strings().removeDeviceBody.toString());
        shoot("devices-remove");
        // Cancel sends nothing; Remove sends one request.
        QVERIFY(tap(window, "cancelRemoveButton"));
        QTRY_VERIFY(!shown(window, "confirmRemoveButton"));
        click(window, shown(card, "removeButton"));
        QVERIFY(tap(window, "confirmRemoveButton"));
        // After the removal only this computer is left in the list.
        QTRY_COMPARE(graph->get<DevicesController>().devices().size(), 1);
        QVERIFY(graph->get<DevicesController>().devices().value(0).toMap()["current"].toBool());
    }

    // Core refuses the session: sign-in explains it once.
    void aRefusedSessionIsExplainedOnce() {
        // Both tokens are expired on Core's side, so the next authenticated request is refused.
        QVERIFY(standin.adminCall("POST", "/tokens/expire", {{"access", true}, {"refresh", true}}).status <
                300);
        // Any request that needs the session works here; removing an unknown id is only a way to
        // send one.
        graph->get<DevicesController>().remove("no-such-device");
        // Waits up to 10 s, longer than the default, for the refusal to end the session and show
        // the login screen.
        QVERIFY(waitShown(window, "loginScreen", 10000));
        // The login screen explains the forced sign-out with the session-expired notice.
        QTRY_COMPARE(textOf("forcedLogoutNotice"), strings().sessionExpiredNotice.toString());
        // Leaving for the forgot-password screen and coming back is a second showing of the login
        // screen.
        QVERIFY(tap(window, "forgotPasswordButton"));
        QVERIFY(waitShown(window, "forgotPasswordScreen"));
        shoot("forgot");
        QVERIFY(tap(window, "backButton"));
        QVERIFY(waitShown(window, "loginScreen"));
        // Told once: nothing is left for the next showing of the screen.
        QCOMPARE(graph->get<LoginController>().takeForcedLogoutNotice(), QString());
    }
};

// Runs with a full application object, which the real window needs.
QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"

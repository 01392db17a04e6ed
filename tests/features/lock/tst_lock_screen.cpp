// ctest-label: ui
#include "../../support/app_under_test.h"
#include "../../support/fake_user_verification.h"
#include "../../support/window_driver.h"
#include "app/router.h"
#include "core/async/detach.h"
#include "core/async/wait_for.h"
#include "core/storage/prefs_store.h"
#include "features/lock/pin_screens.h"
#include "services/lock/app_lock.h"
#include "services/lock/biometric_service.h"
#include "services/lock/pin_service.h"
#include "services/session/session_controller.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML plugin's types into this test binary, so the app's QML can be
// loaded in the window under test.
Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using namespace std::chrono_literals;
using namespace window_driver;

namespace {

// Runs a task to its end on its own and keeps its answer for the test.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> answer) {
    *answer = co_await std::move(task);
}

} // namespace

// The app lock in the real window, its screens driven by clicks as a user would: the lock
// covering routed pages and pages over them (no click, Tab or Enter reaches them), wrong
// PINs and their countdown with the way out still there, the right PIN, biometric unlock
// and its failures, the sign-out escape; the PIN set-up and check pages and the security
// screen. With HC_SCREENSHOT_DIR set, states are saved as lock-<width>-<state>.png.
// The steps run in order on one app.
class TestLockScreen : public QObject {
    Q_OBJECT

    AppUnderTest client;
    // Taken from the client once initTestCase has started the app; every accessor below
    // dereferences it, so none of them may be used before that.
    ServiceGraph* graph = nullptr;
    // The client's window, not owned here; every click, key and lookup goes through it.
    QQuickWindow* window = nullptr;
    // Shared with the FakeUserVerification handed to BiometricService, so the steps can steer the
    // prompt (canCheck, supported, verified, fail) and read the reasons it was shown with, without
    // reaching into the service.
    FakeUserVerification::Shared biometrics = std::make_shared<FakeUserVerification::State>();

    AppLock& lock() { return graph->get<AppLock>(); }
    PinService& pins() { return graph->get<PinService>(); }
    Router& router() { return graph->get<Router>(); }
    SessionController& session() { return graph->get<SessionController>(); }

    // An item that is not shown gives an empty string, so comparing with an empty QString passes
    // both for a cleared text and for a hidden item.
    QString textOf(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item ? item->property("text").toString() : QString();
    }
    // A hidden item counts as disabled, just as one that is shown but switched off.
    bool isEnabled(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item && item->isEnabled();
    }
    // Taps the items named "key" plus each character, e.g. "24" taps key2 then key4; it stops at
    // the first tap that fails and returns false, leaving the digits before it entered.
    bool typeOnKeypad(const QString& digits) {
        for (const QChar digit : digits) {
            if (!tap(window, QStringLiteral("key") + digit)) return false;
        }
        return true;
    }
    // Whether the keyboard focus is anywhere under the lock.
    bool focusUnderTheLock() {
        // Walks from the focused item up through its parents; with no focused item the loop does
        // not run and the answer is false.
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == QLatin1String("lockedContent")) return true;
        }
        return false;
    }

    // Does nothing unless HC_SCREENSHOT_DIR is set; the 400 ms wait lets the screen settle before
    // the grab, and the name takes the current width, e.g. width 1120 and state "idle" give
    // lock-1120-idle.png.
    void shoot(const QString& name) {
        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (shots.isEmpty()) return;
        QTest::qWait(400);
        QVERIFY(window->grabWindow().save(
            QDir(shots).filePath(QString("lock-%1-%2.png").arg(window->width()).arg(name))));
    }
    // Resizes even when no screenshots are taken, then always ends at 1120×720, so the next step
    // runs in the wide layout either way.
    void shootBothSizes(const QString& name) {
        for (const QSize size : {QSize(1120, 720), QSize(819, 900)}) {
            window->resize(size);
            shoot(name);
        }
        window->resize(1120, 720);
    }

private slots:
    void initTestCase() {
        // Nothing answers there: the session starts signed out and stays so.
        qputenv("HALCYRENE_CORE_URLS", "https://127.0.0.1:9");
        // Set before the app starts, so the fake reports a supported device that can check from
        // the outset.
        biometrics->canCheck = true;
        biometrics->supported = true;
        // The callback runs inside start and replaces two service definitions: PinService gets low
        // hash costs so each check in these steps is quick, and a 1.5 s first wait so the
        // countdown ends well within the 4 s the countdown step allows; BiometricService gets the
        // fake over the shared state. English is stored first so the text comparisons match.
        QVERIFY(client.start([this](ServiceGraph& g) {
            hc::waitFor(PrefsStore::set(PrefKeys::language, QStringLiteral("en")));
            g.define<PinService>([](ServiceGraph&) {
                PinSettings settings;
                settings.hashOps = 1;
                settings.hashMemory = 8192;
                settings.waits.firstWait = 1500ms;
                return std::make_unique<PinService>(settings);
            });
            g.define<BiometricService>([this](ServiceGraph&) {
                return std::make_unique<BiometricService>(std::make_unique<FakeUserVerification>(biometrics));
            });
        }));
        graph = client.graph.get();
        window = client.window;
        window->resize(1120, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // As a guest, on the home page.
        QVERIFY(tap(window, "ownLinkButton"));
        QTRY_COMPARE(session().phase(), SessionPhase::guest);
        QVERIFY(waitShown(window, "connectButton"));
    }
    // Runs after every step and fails it if any warning was collected, printing the collected
    // text.
    void cleanup() { QVERIFY2(client.warnings->warnings().isEmpty(), qPrintable(client.warnings->text())); }

    // Must run before any PIN exists: without one, lockNow refuses and nothing is drawn.
    void noPinNoLock() {
        QVERIFY(!lock().locked());
        QVERIFY(!shown(window, "lockScreen"));
        QVERIFY(!lock().lockNow());
    }

    void theLockCoversPagesAndKeys() {
        // PIN 2468 is the one theRightPinOpensWhatWasCovered types later.
        hc::waitFor(pins().setPin("2468"));
        // A page over the routes, open before the lock closes.
        auto checked = std::make_shared<std::optional<bool>>();
        hc::detach(keep(graph->get<PinScreens>().showPinVerify(), checked), QStringLiteral("PIN check"));
        QQuickItem* close = waitShown(window, "pinVerifyClose");
        QVERIFY(close);
        // Kept before the lock comes up, so the click below lands where the close button was, now
        // under the lock.
        const QPoint closeAt = centreOf(close);

        QVERIFY(lock().lockNow());
        QVERIFY(waitShown(window, "lockScreen"));
        QVERIFY(!shown(window, "pinVerifyClose"));
        QVERIFY(!shown(window, "connectButton"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, closeAt);
        // Twelve Tabs, each checked, so focus never cycles into the covered content.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY(!focusUnderTheLock());
        }
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Escape);
        // Typed digits are not taken either.
        for (const char digit : {'2', '4', '6', '8'})
            QTest::keyClick(window, digit);
        // Gives any queued handling of the clicks and keys time to run before the checks.
        QTest::qWait(100);
        QVERIFY(lock().locked());
        QVERIFY(!checked->has_value());
        QCOMPARE(session().phase(), SessionPhase::guest);
        QCOMPARE(textOf("lockTitle"), QStringLiteral("Unlock HALCYRENE"));
        // The route is still /home, so none of the keys navigated away.
        QCOMPARE(graph->get<Router>().location(), QStringLiteral("/home"));
        shootBothSizes("idle");
    }

    void wrongPinsThenACountdown() {
        // The lock stays up from the previous step.
        QVERIFY(typeOnKeypad("1357"));
        QTRY_COMPARE(textOf("pinMessage"), QStringLiteral("Incorrect PIN"));
        shootBothSizes("error");
        // Backspace clears the message.
        QVERIFY(typeOnKeypad("1"));
        QVERIFY(tap(window, "keyBackspace"));
        QTRY_COMPARE(textOf("pinMessage"), QString());
        // Four more wrong entries, five in all, after which the message turns into the countdown.
        for (int i = 2; i <= 5; ++i) {
            QVERIFY(typeOnKeypad("1357"));
            QTRY_VERIFY(!textOf("pinMessage").isEmpty());
        }
        QTRY_VERIFY(textOf("pinMessage").startsWith("Too many wrong PINs. Try again in 0:0"));
        // During the countdown the keypad is off while sign-out stays usable; the keys come back
        // within 4 s as the 1.5 s wait runs out.
        QVERIFY(!isEnabled("key2"));
        QVERIFY(isEnabled("lockLogOut"));
        shootBothSizes("countdown");
        QTRY_VERIFY_WITH_TIMEOUT(isEnabled("key2"), 4000);
    }

    void theRightPinOpensWhatWasCovered() {
        QVERIFY(typeOnKeypad("2468"));
        QTRY_VERIFY(!lock().locked());
        // Unlocking shows again the check page opened before the lock, still waiting for its
        // answer.
        QVERIFY(waitShown(window, "pinVerifyClose"));
        QVERIFY(tap(window, "pinVerifyClose"));
        QTRY_VERIFY(!shown(window, "pinVerifyClose"));
    }

    void biometricUnlock() {
        // Enabling biometrics here makes the lock screen start a prompt on its own.
        hc::waitFor(PrefsStore::set(PrefKeys::biometricEnabled, true));
        biometrics->verified = true;
        QVERIFY(lock().lockNow());
        // The prompt starts by itself once the lock screen is up.
        QTRY_VERIFY(!lock().locked());
        QCOMPARE(biometrics->reasons.value(0), QStringLiteral("Unlock HALCYRENE"));

        // With verified off, this lock's automatic prompt does not unlock, so the screen stays and
        // its button can be tapped.
        biometrics->verified = false;
        QVERIFY(lock().lockNow());
        QVERIFY(waitShown(window, "lockBiometric"));
        QTRY_VERIFY(isEnabled("lockBiometric"));
        biometrics->fail = true;
        QVERIFY(tap(window, "lockBiometric"));
        // Three reasons in all: the first lock's automatic prompt, this lock's automatic one and
        // the tapped one.
        QTRY_COMPARE(biometrics->reasons.size(), 3);
        // A failing prompt leaves every way out usable.
        QTRY_VERIFY(isEnabled("lockLogOut"));
        QVERIFY(isEnabled("key1"));
        QVERIFY(lock().locked());
        // Reset so later steps get a fake that does not fail.
        biometrics->fail = false;
    }

    void theEscapeSignsOut() {
        // The lock is still up from biometricUnlock.
        QVERIFY(tap(window, "lockLogOut"));
        QTRY_VERIFY(!lock().locked());
        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        // Signing out removes the PIN and turns biometrics off, which is why the next step finds
        // no PIN; going back to guest keeps the later pages reachable.
        QCOMPARE(pins().pinEnabled(), false);
        QCOMPARE(PrefsStore::get(PrefKeys::biometricEnabled), false);
        QVERIFY(tap(window, "ownLinkButton"));
        QTRY_COMPARE(session().phase(), SessionPhase::guest);
    }

    void securityScreenSetsAPin() {
        router().go("/settings/security");
        QVERIFY(waitShown(window, "securityScreen"));
        QTRY_COMPARE(textOf("pinCardSubtitle"), QStringLiteral("Set PIN code"));
        QTRY_COMPARE(textOf("biometricSubtitle"),
                     QStringLiteral("Set a PIN as a backup in case biometric unlock ever fails"));
        // Without a PIN the biometric switch stays off, matching the subtitle above.
        QVERIFY(!isEnabled("biometricSwitch"));
        shootBothSizes("security-no-pin");

        QVERIFY(tap(window, "pinCard"));
        QVERIFY(waitShown(window, "pinSetupKeypad"));
        QVERIFY(shown(window, "pinSetupClose"));
        QVERIFY(typeOnKeypad("123"));
        // Three digits are not enough for Next; the fourth enables it.
        QVERIFY(!isEnabled("pinSetupNext"));
        QVERIFY(typeOnKeypad("4"));
        QVERIFY(tap(window, "pinSetupNext"));
        QCOMPARE(textOf("pinSetupTitle"), QStringLiteral("Confirm your PIN"));
        QVERIFY(typeOnKeypad("4321"));
        QVERIFY(tap(window, "pinSetupNext"));
        // A mismatch goes back to the first step with the message.
        QTRY_COMPARE(textOf("pinSetupMessage"), QStringLiteral("PINs don't match — try again"));
        QCOMPARE(textOf("pinSetupTitle"), QStringLiteral("Set PIN code"));
        shootBothSizes("setup-mismatch");
        // The seventh digit is expected to be dropped: the confirmation 975310 must match, and the
        // stored PIN has six digits.
        QVERIFY(typeOnKeypad("9753108"));
        QVERIFY(tap(window, "pinSetupNext"));
        QVERIFY(typeOnKeypad("975310"));
        QVERIFY(tap(window, "pinSetupNext"));
        QTRY_VERIFY(!shown(window, "pinSetupKeypad"));
        QTRY_COMPARE(textOf("pinCardSubtitle"), QStringLiteral("Change PIN"));
        QCOMPARE(pins().digits(), std::optional<int>(6));
        QTRY_VERIFY(isEnabled("biometricSwitch"));
        shootBothSizes("security-pin");
    }

    void securityScreenRemovesThePin() {
        // Turned on first so the step can show that removing the PIN also turns biometrics off.
        hc::waitFor(PrefsStore::set(PrefKeys::biometricEnabled, true));
        QVERIFY(tap(window, "removePin"));
        QVERIFY(waitShown(window, "pinVerifyTitle"));
        // The check page has the way out its error message points to.
        QVERIFY(shown(window, "pinVerifyLogOut"));
        QVERIFY(typeOnKeypad("000000"));
        QTRY_COMPARE(textOf("pinMessage"), QStringLiteral("Incorrect PIN"));
        shootBothSizes("verify-error");
        // 975310 is the PIN the previous step stored.
        QVERIFY(typeOnKeypad("975310"));
        QTRY_COMPARE(textOf("pinCardSubtitle"), QStringLiteral("Set PIN code"));
        QCOMPARE(pins().pinEnabled(), false);
        QCOMPARE(PrefsStore::get(PrefKeys::biometricEnabled), false);
    }

    // The sign-in flow's offer asks from C++: a set-up that cannot be left without a PIN.
    void setUpFromCode() {
        // Shared with keep so the detached set-up's answer can be read once it ends.
        auto stored = std::make_shared<std::optional<bool>>();
        hc::detach(
            keep(graph->get<PinScreens>().showPinSetup(false, "Set a PIN as a backup in case biometric "
                                                              "unlock ever fails"),
                 stored),
            QStringLiteral("PIN set-up"));
        QVERIFY(waitShown(window, "pinSetupKeypad"));
        // Started with false, the set-up has no close button.
        QVERIFY(!shown(window, "pinSetupClose"));
        QCOMPARE(textOf("pinSetupSubtitle"),
                 QStringLiteral("Set a PIN as a backup in case biometric unlock ever fails"));
        shootBothSizes("setup");
        QTest::keyClick(window, Qt::Key_Escape);
        // Gives an Escape handler time to run; the set-up still has no answer afterwards.
        QTest::qWait(50);
        QVERIFY(!stored->has_value());
        QVERIFY(typeOnKeypad("8080"));
        QVERIFY(tap(window, "pinSetupNext"));
        QVERIFY(typeOnKeypad("8080"));
        QVERIFY(tap(window, "pinSetupNext"));
        QTRY_VERIFY(stored->has_value());
        QCOMPARE(**stored, true);
        // Proves the PIN the set-up reported as stored is the one the service now accepts.
        QCOMPARE(hc::waitFor(pins().verify("8080")).outcome, PinCheck::Outcome::accepted);
    }
};

QTEST_MAIN(TestLockScreen)
#include "tst_lock_screen.moc"

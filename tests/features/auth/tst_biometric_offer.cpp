// ctest-label: unit
// The question after the first sign-in: asked once per installation and only where
// biometrics work; saying yes turns biometric unlock on only after a PIN exists and the
// system prompt agreed, as the security settings' switch does.
#include "../../support/fake_user_verification.h"
#include "core/async/wait_for.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "features/auth/biometric_offer.h"
#include "services/lock/biometric_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Each test gets a fresh preferences file, an English language controller and a fake platform
// whose biometrics work by default. makeOffer builds an offer whose PIN set-up callback records
// its subtitle and answers with pinWillBeSet.
class TestBiometricOffer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Bound to PrefsStore in init and unbound in cleanup; the offer reads and writes its flags
    // through that binding.
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<LanguageController> language;
    // The fake platform's state: canCheck and supported decide availability, verified is the
    // system prompt's answer, and reasons records each prompt's text.
    FakeUserVerification::Shared platform;
    std::unique_ptr<BiometricService> biometrics;
    // One entry per PIN set-up the offer asked for, holding the subtitle it passed.
    QStringList pinSetUps;
    // What the next PIN set-up reports: true means a PIN was set.
    bool pinWillBeSet = true;

    std::unique_ptr<BiometricOffer> makeOffer() {
        return std::make_unique<BiometricOffer>(*biometrics, *language, [this](QString subtitle) {
            pinSetUps.append(subtitle);
            // The flag is copied before the coroutine starts. The coroutine lambda has no captures
            // and takes the answer as a parameter, which is copied into its frame, so the returned
            // task does not depend on the temporary lambda or on this object.
            const bool set = pinWillBeSet;
            return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(set);
        });
    }

private slots:
    // The file name is the current time in milliseconds, so each test starts with empty
    // preferences, meaning no PIN and the offer not yet shown.
    void init() {
        prefs = PreferencesFile::open(
            dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + ".json"));
        PrefsStore::bind(prefs.get());
        language = std::make_unique<LanguageController>(AppLanguage::en);
        platform = std::make_shared<FakeUserVerification::State>();
        platform->canCheck = true;
        platform->supported = true;
        biometrics = std::make_unique<BiometricService>(std::make_unique<FakeUserVerification>(platform));
        pinSetUps.clear();
        pinWillBeSet = true;
    }
    void cleanup() { PrefsStore::bind(nullptr); }

    // The offer appears only when biometrics are available and it was never shown before: asked
    // equals available && !askedBefore.
    void askedOnceAndOnlyWhereItWorks_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("askedBefore");
        QTest::addColumn<bool>("asked");
        QTest::newRow("first time") << true << false << true;
        QTest::newRow("asked before, even if declined") << true << true << false;
        QTest::newRow("no biometrics here") << false << false << false;
    }
    void askedOnceAndOnlyWhereItWorks() {
        QFETCH(bool, available);
        QFETCH(bool, askedBefore);
        QFETCH(bool, asked);
        // canCheck alone switches availability off for the "no biometrics" row.
        platform->canCheck = available;
        hc::waitFor(PrefsStore::set(PrefKeys::biometricPromptShown, askedBefore));
        auto offer = makeOffer();
        hc::waitFor(offer->offer());
        QCOMPARE(offer->shown(), asked);
        // The flag becomes true when the offer is shown and otherwise keeps its earlier value, so
        // the "no biometrics" row leaves it false.
        QCOMPARE(PrefsStore::get(PrefKeys::biometricPromptShown), askedBefore || asked);
        if (!asked) return;
        // Declining hides the offer, and a new offer made afterwards is not shown.
        offer->answer(false);
        QVERIFY(!offer->shown());
        // Declined: never again.
        auto later = makeOffer();
        hc::waitFor(later->offer());
        QVERIFY(!later->shown());
        QVERIFY(!PrefsStore::get(PrefKeys::biometricEnabled));
    }

    // Unlock ends up on only when a PIN is in place and the prompt agrees: enabled equals
    // (pinBefore || pinSetNow) && promptAgrees. In the last row the prompt would agree but is
    // never reached.
    void sayingYes_data() {
        QTest::addColumn<bool>("pinBefore");
        QTest::addColumn<bool>("pinSetNow");
        QTest::addColumn<bool>("promptAgrees");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a PIN exists, the prompt agrees") << true << false << true << true;
        QTest::newRow("a PIN exists, the prompt refuses") << true << false << false << false;
        QTest::newRow("no PIN: one is set, the prompt agrees") << false << true << true << true;
        QTest::newRow("no PIN: the set-up is left") << false << false << true << false;
    }
    void sayingYes() {
        QFETCH(bool, pinBefore);
        QFETCH(bool, pinSetNow);
        QFETCH(bool, promptAgrees);
        QFETCH(bool, enabled);
        // Whether a PIN already exists is read from this preference.
        hc::waitFor(PrefsStore::set(PrefKeys::pinEnabled, pinBefore));
        pinWillBeSet = pinSetNow;
        platform->verified = promptAgrees;
        auto offer = makeOffer();
        hc::waitFor(offer->offer());
        // The spy is made after offer() finishes, so it sees only the settling of the answer
        // below.
        QSignalSpy settled(offer.get(), &BiometricOffer::settled);
        offer->answer(true);
        // answer() finishes asynchronously, so the test waits for exactly one settled signal
        // carrying the outcome.
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).toBool(), enabled);
        QCOMPARE(PrefsStore::get(PrefKeys::biometricEnabled), enabled);
        // Biometric unlock and the app lock are switched together.
        QCOMPARE(PrefsStore::get(PrefKeys::appLockEnabled), enabled);
        const AppStrings& en = AppStrings::of(AppLanguage::en);
        // PIN set-up is asked for only when no PIN existed, once, with the backup hint as its
        // subtitle.
        QCOMPARE(pinSetUps, pinBefore ? QStringList() : QStringList{en.pinBackupHint.toString()});
        // The prompt is only reached with a PIN in place.
        const bool prompted = pinBefore || pinSetNow;
        // Exactly one system prompt, with the enabling reason, whenever a PIN was in place; none
        // when set-up was left.
        QCOMPARE(platform->reasons,
                 prompted ? QStringList{en.confirmEnableBiometrics.toString()} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBiometricOffer)
#include "tst_biometric_offer.moc"

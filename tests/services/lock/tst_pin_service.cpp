// ctest-label: unit
// The app-lock PIN against its stores: what is kept where (never the PIN or a digest in the
// preferences file), the earlier forms taken over once and never again, a store that fails
// or hangs read as "unavailable", a stop at any write leaving the old PIN or the new one in
// force, and the wait after wrong PINs surviving restarts and clock changes.
#include "../../support/fake_secret_backend.h"
#include "core/async/wait_for.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/lock/pin_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Registers the enum with Qt's meta-type system, so it can be held in a QVariant.
Q_DECLARE_METATYPE(PinCheck::Outcome)

namespace {

// Boot id of the clock at start; the edited attempt record below uses it so that record reads as
// written in the current boot.
const QString kBoot = QStringLiteral("boot-a");

// A process of the client: its preferences opened from the file, its encrypted store and
// its PIN service, on a clock the test moves.
struct Process {
    // Preferences of the running process; start() replaces it only after the PIN service is gone
    // and the store unbound.
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<PinService> pins;
};

} // namespace

// Each slot gets a new temporary directory and a new shared secret store; start() throws away the
// PIN service and the preferences object and builds them again over the same file and store, which
// is how a restart of the program is played.
class TestPinService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The encrypted store's contents; every backend made by start() wraps this same object, so the
    // contents outlive each restart within a slot.
    FakeSecretBackend::Shared* secrets = nullptr;
    BootInstant clock{kBoot, 1000s};
    Process process;

    // storeLimit bounds each call to the encrypted store; stopAtAnyWrite passes an hour so the
    // limit does not end the interrupted change within the 100 ms the test waits.
    PinSettings settings(milliseconds storeLimit = 300ms) {
        PinSettings s;
        s.storeLimit = storeLimit;
        // The least libsodium allows: these tests are about the records, not the cost.
        s.hashOps = 1;
        s.hashMemory = 8192;
        s.clock = [this] { return clock; };
        return s;
    }

    // Starts (or restarts) the process on the same files and the same encrypted store.
    PinService& start(milliseconds storeLimit = 300ms) {
        // The old service goes first, while the preferences it may still use are bound; the store
        // is unbound before the assignment below destroys the old preferences object.
        process.pins.reset();
        PrefsStore::bind(nullptr);
        // A new object read from the file, so the restarted process sees only what the previous
        // one left there.
        process.prefs = PreferencesFile::open(dir->filePath("preferences.json"));
        PrefsStore::bind(process.prefs.get());
        // A new backend over the same shared values: the store's contents carry over, only the
        // objects around them are new.
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets));
        process.pins = std::make_unique<PinService>(settings(storeLimit));
        return *process.pins;
    }

    // Keeps only the outcome and drops any wait the check reports.
    PinCheck::Outcome check(PinService& pins, const QString& pin) {
        return hc::waitFor(pins.verify(pin)).outcome;
    }

    QByteArray prefsFile() {
        // Flushed first, so the bytes read include what the process still held; a file that cannot
        // be opened gives an empty array.
        process.prefs->flush();
        QFile file(dir->filePath("preferences.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes the PIN in an earlier form under a fixed salt: "preferences" puts salt, digest and
    // length into the preferences, any other form puts only salt and digest into the encrypted
    // store, with no length.
    void putEarlierForm(const QString& form, const QString& pin) {
        const QString salt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
        hc::waitFor(PrefsStore::set(PrefKeys::pinEnabled, true));
        if (form == "preferences") {
            hc::waitFor(PrefsStore::set(PrefKeys::pinSaltV2, salt));
            hc::waitFor(PrefsStore::set(PrefKeys::pinHashV2, PinService::legacyDigest(pin, salt)));
            hc::waitFor(PrefsStore::set(PrefKeys::pinLength, std::optional<qint64>(pin.size())));
        } else {
            secrets->values.insert(SecureKeys::pinSalt, salt);
            secrets->values.insert(SecureKeys::pinHash, PinService::legacyDigest(pin, salt));
        }
    }

private slots:
    // A fresh directory per slot, so each starts with no preferences file.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        // Never freed: a change frozen by a test waits on it for good.
        secrets = new FakeSecretBackend::Shared;
        clock = {kBoot, 1000s};
        start();
    }
    void cleanup() {
        // The service is dropped before the preferences it was started with, in the same order as
        // start().
        process.pins.reset();
        PrefsStore::bind(nullptr);
        process.prefs.reset();
    }

    // Entries are compared as text: "123" is not "0123", and the first four digits of a six-digit
    // PIN are refused.
    void setThenVerify_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "1234"
                               << "1234" << true;
        QTest::newRow("wrong") << "1234"
                               << "1243" << false;
        QTest::newRow("leading zero kept") << "0123"
                                           << "0123" << true;
        QTest::newRow("leading zero dropped") << "0123"
                                              << "123" << false;
        QTest::newRow("six digits") << "987654"
                                    << "987654" << true;
        QTest::newRow("a prefix of the PIN") << "987654"
                                             << "9876" << false;
    }
    void setThenVerify() {
        QFETCH(QString, pin);
        QFETCH(QString, entered);
        QFETCH(bool, accepted);
        PinService& pins = *process.pins;
        hc::waitFor(pins.setPin(pin));
        // The record written by setPin, kept to show that a wrong PIN below leaves it unchanged.
        const QString record = secrets->values.value(SecureKeys::pinRecord);
        QVERIFY(record.contains("$argon2id$"));
        QCOMPARE(check(pins, entered), accepted ? PinCheck::Outcome::accepted : PinCheck::Outcome::rejected);
        // A wrong PIN changes nothing but the count.
        QCOMPARE(secrets->values.value(SecureKeys::pinRecord), record);
        QCOMPARE(PrefsStore::get(PrefKeys::pinEnabled), true);
        // The length of the PIN is kept in the preferences, e.g. 6 for "987654", though the PIN
        // itself is not.
        QCOMPARE(PrefsStore::get(PrefKeys::pinLength), std::optional<qint64>(pin.size()));
        // The same after a restart, from the stores alone.
        QCOMPARE(check(start(), pin), PinCheck::Outcome::accepted);
        const QByteArray file = prefsFile();
        // The preferences file names none of the digest, the salt or the hash scheme.
        QVERIFY(!file.contains("pin_hash") && !file.contains("pin_salt") && !file.contains("argon2"));
    }

    // Setting the same PIN again gives a different record, as the encoded Argon2id string carries
    // its own salt; the new record still accepts the PIN.
    void sameTwiceGivesDifferentRecords() {
        PinService& pins = *process.pins;
        hc::waitFor(pins.setPin("4711"));
        const QString first = secrets->values.value(SecureKeys::pinRecord);
        hc::waitFor(pins.setPin("4711"));
        QVERIFY(secrets->values.value(SecureKeys::pinRecord) != first);
        QCOMPARE(check(pins, "4711"), PinCheck::Outcome::accepted);
    }

    // Default settings with only the clock set: the record shows m=65536 (KiB, so 64 MiB) and t=2,
    // libsodium's interactive limits. It runs over the stores bound by init, not through
    // process.pins.
    void productCostIsAtLeastInteractive() {
        PinSettings product;
        product.clock = [this] { return clock; };
        PinService pins(product);
        hc::waitFor(pins.setPin("2468"));
        QVERIFY2(secrets->values.value(SecureKeys::pinRecord).contains("$argon2id$v=19$m=65536,t=2,"),
                 qPrintable(secrets->values.value(SecureKeys::pinRecord)));
    }

    // Four, five and six ASCII digits pass elsewhere in this file; three, seven, a letter, or
    // digits of another script are refused.
    void badPinsAreRefused_data() {
        QTest::addColumn<QString>("pin");
        QTest::newRow("three digits") << "123";
        QTest::newRow("seven digits") << "1234567";
        QTest::newRow("not digits") << "12a4";
        QTest::newRow("other digits") << "١٢٣٤";
    }
    void badPinsAreRefused() {
        QFETCH(QString, pin);
        // The refusal comes as std::invalid_argument through waitFor and leaves the PIN switched
        // off.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, hc::waitFor(process.pins->setPin(pin)));
        QCOMPARE(PrefsStore::get(PrefKeys::pinEnabled), false);
    }

    void earlierFormsMoveOnTheFirstRightPin_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<std::optional<int>>("digitsBefore");
        // Only the preferences form stores a length, so digits() reads 5 before the move there and
        // nothing for the encrypted-store form.
        QTest::newRow("salted digest in the preferences") << "preferences" << std::optional<int>(5);
        QTest::newRow("salted digest in the encrypted store") << "keystore" << std::optional<int>();
    }
    void earlierFormsMoveOnTheFirstRightPin() {
        QFETCH(QString, form);
        QFETCH(std::optional<int>, digitsBefore);
        putEarlierForm(form, "24680");
        PinService& pins = start();
        QCOMPARE(pins.digits(), digitsBefore);
        // A wrong PIN moves nothing: no new record is written.
        QCOMPARE(check(pins, "24681"), PinCheck::Outcome::rejected);
        QVERIFY(!secrets->values.contains(SecureKeys::pinRecord));

        // The first right PIN writes an Argon2id record, deletes the salt and digest from both
        // stores and sets the length to the 5 digits entered; a restart then accepts it from the
        // new record alone.
        QCOMPARE(check(pins, "24680"), PinCheck::Outcome::accepted);
        QVERIFY(secrets->values.value(SecureKeys::pinRecord).contains("$argon2id$"));
        for (const SecureKey key : {SecureKeys::pinSalt, SecureKeys::pinHash})
            QVERIFY(!secrets->values.contains(key));
        QCOMPARE(pins.digits(), std::optional<int>(5));
        const QByteArray file = prefsFile();
        QVERIFY(!file.contains("pin_hash") && !file.contains("pin_salt"));
        QCOMPARE(check(start(), "24680"), PinCheck::Outcome::accepted);
    }

    void brokenRecordsAreUnavailable_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("nothing stored") << "nothing";
        QTest::newRow("salt only, preferences") << "prefs salt";
        QTest::newRow("digest only, preferences") << "prefs digest";
        QTest::newRow("salt only, encrypted store") << "keystore salt";
        QTest::newRow("digest only, encrypted store") << "keystore digest";
        QTest::newRow("a record that is not one") << "record";
        QTest::newRow("the store refuses") << "store fails";
        QTest::newRow("the store never answers") << "store hangs";
    }
    void brokenRecordsAreUnavailable() {
        QFETCH(QString, broken);
        // Every row claims a PIN is set; what is stored beside the flag is missing, half there,
        // unreadable or out of reach.
        hc::waitFor(PrefsStore::set(PrefKeys::pinEnabled, true));
        if (broken == "prefs salt") hc::waitFor(PrefsStore::set(PrefKeys::pinSaltV2, QStringLiteral("x")));
        if (broken == "prefs digest") hc::waitFor(PrefsStore::set(PrefKeys::pinHashV2, QStringLiteral("x")));
        if (broken == "keystore salt") secrets->values.insert(SecureKeys::pinSalt, "x");
        if (broken == "keystore digest") secrets->values.insert(SecureKeys::pinHash, "x");
        if (broken == "record")
            secrets->values.insert(SecureKeys::pinRecord, "{\"v\":3,\"argon2id\":\"sha\"}");
        if (broken.startsWith("store")) {
            // The store rows first set a real PIN and restart, so the record exists and only the
            // store's failure or silence keeps it out of reach.
            hc::waitFor(process.pins->setPin("1357"));
            start();
            secrets->fail = broken == "store fails";
            secrets->stall = broken == "store hangs";
        }
        QElapsedTimer took;
        took.start();
        // Each row ends in PinUnavailableException rather than an accepted or rejected outcome.
        QVERIFY_THROWS_EXCEPTION(PinUnavailableException, hc::waitFor(process.pins->verify("1357")));
        // The bound, not a hang: one read at a time, each 300 ms at most.
        QVERIFY(took.elapsed() < 2000);
        // Nothing was made up from half a record.
        if (!broken.startsWith("store") && broken != "record")
            QVERIFY(!secrets->values.contains(SecureKeys::pinRecord));
    }

    void lockOffNeverBringsAnOldPinBack() {
        // This first start moves 1111 from the earlier form to a record.
        putEarlierForm("keystore", "1111");
        PinService& pins = start();
        QCOMPARE(check(pins, "1111"), PinCheck::Outcome::accepted);
        // The earliest form again, as a failed deletion would leave it, and the lock turned off
        // while the store refuses every deletion.
        putEarlierForm("keystore", "1111");
        secrets->fail = true;
        // clear() completes while the store refuses every deletion; the switched-off flag in the
        // preferences is then enough for 1111 to be refused despite the salt and digest left
        // behind.
        hc::waitFor(pins.clear());
        secrets->fail = false;
        QCOMPARE(PrefsStore::get(PrefKeys::pinEnabled), false);
        QCOMPARE(check(pins, "1111"), PinCheck::Outcome::rejected);

        // The next start deletes the leftovers.
        hc::waitFor(start().warmUp());
        // warmUp on the next start has removed the leftover salt, digest and record; key.name
        // labels the failure.
        for (const SecureKey key : {SecureKeys::pinSalt, SecureKeys::pinHash, SecureKeys::pinRecord})
            QVERIFY2(!secrets->values.contains(key), key.name);
        // A PIN set after the cleanup works, and 1111 stays refused across a restart.
        hc::waitFor(process.pins->setPin("2222"));
        QCOMPARE(check(start(), "1111"), PinCheck::Outcome::rejected);
        QCOMPARE(check(*process.pins, "2222"), PinCheck::Outcome::accepted);
    }

    void clearRemovesEverything() {
        hc::waitFor(process.pins->setPin("8642"));
        // A wrong PIN first, so an attempts entry exists for clear() to delete.
        QCOMPARE(check(*process.pins, "0000"), PinCheck::Outcome::rejected);
        hc::waitFor(process.pins->clear());
        QCOMPARE(PrefsStore::get(PrefKeys::pinEnabled), false);
        QCOMPARE(PrefsStore::get(PrefKeys::pinLength), std::optional<qint64>());
        QVERIFY(!secrets->values.contains(SecureKeys::pinRecord));
        QVERIFY(!secrets->values.contains(SecureKeys::pinAttempts));
        QCOMPARE(check(*process.pins, "8642"), PinCheck::Outcome::rejected);
    }

    // The program stops at the k-th change of the encrypted store (it hangs there for good),
    // then starts again: the PIN in force is the old one or the new one, never neither.
    void stopAtAnyWrite_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("stopAt");
        // Two starting states times two operations, clearing with no PIN skipped, give three
        // pairs, each stopped at changes 1 to 6: 18 rows.
        for (const QString before : {"", "1111"}) {
            for (const QString operation : {"set 222222", "clear"}) {
                if (before.isEmpty() && operation == "clear") continue;
                for (int k = 1; k <= 6; ++k)
                    QTest::addRow("%s, %s, stop at change %d", before.isEmpty() ? "no PIN" : "PIN 1111",
                                  qPrintable(operation), k)
                        << before << operation << k;
            }
        }
    }
    void stopAtAnyWrite() {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(int, stopAt);
        // The earlier PIN is set before the counter is reset, so freezeAt counts only the changes
        // of the operation under test.
        if (!before.isEmpty()) hc::waitFor(process.pins->setPin(before));
        PinService& pins = start(1h);
        secrets->changes = 0;
        secrets->freezeAt = stopAt;
        // Started in the process whose store calls may take up to an hour.
        QCoro::Task<> running = operation == "clear" ? pins.clear() : pins.setPin("222222");
        bool finished = false;
        // Ran on its own; the test only looks at the end state.
        [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(std::move(running), finished);
        // Lets the operation run until it reaches change k and hangs there; if it makes fewer than
        // k changes it finishes.
        QTest::qWait(100);
        // Changes from here on, those of the restarted process, are no longer frozen.
        secrets->freezeAt = 0;

        PinService& restarted = start();
        // The PIN switched off is allowed only when there was none before or the operation was a
        // clear; the PIN named is then refused and warmUp removes any record.
        if (!PrefsStore::get(PrefKeys::pinEnabled)) {
            QVERIFY(before.isEmpty() || operation == "clear");
            QCOMPARE(check(restarted, before.isEmpty() ? "222222" : before), PinCheck::Outcome::rejected);
            hc::waitFor(restarted.warmUp());
            QVERIFY(!secrets->values.contains(SecureKeys::pinRecord));
            return;
        }
        const bool oldWorks = !before.isEmpty() && check(restarted, before) == PinCheck::Outcome::accepted;
        const bool newWorks =
            operation != "clear" && check(restarted, "222222") == PinCheck::Outcome::accepted;
        // Exactly one of the two PINs works; the message tells whether the operation had finished.
        QVERIFY2(oldWorks != newWorks, finished ? "finished" : "stopped");
        // The length follows the PIN in force: 6 for 222222, 4 for 1111.
        QCOMPARE(restarted.digits(), std::optional<int>(newWorks ? 6 : 4));
    }

    void waitPolicy_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        // No wait up to four failures; 30 s at the fifth, doubling with each one after: 60, 120,
        // 240, 480 at the ninth; the tenth would be 960 and is held to 900.
        QTest::newRow("four") << 4 << 0;
        QTest::newRow("five") << 5 << 30;
        QTest::newRow("six doubles") << 6 << 60;
        QTest::newRow("nine") << 9 << 480;
        QTest::newRow("ten reaches the ceiling") << 10 << 900;
        QTest::newRow("eleven stays there") << 11 << 900;
        QTest::newRow("a thousand stays there") << 1000 << 900;
    }
    void waitPolicy() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(PinWaitPolicy{}.waitAfter(failures), milliseconds(seconds * 1000));
    }

    void wrongPinsImposeAWait() {
        PinService& pins = *process.pins;
        hc::waitFor(pins.setPin("5050"));
        // Four wrong PINs bring no wait; the fifth brings 30 s.
        for (int i = 1; i <= 4; ++i) {
            const PinCheck wrong = hc::waitFor(pins.verify("0000"));
            QCOMPARE(wrong.outcome, PinCheck::Outcome::rejected);
            QCOMPARE(wrong.wait, 0ms);
        }
        QCOMPARE(hc::waitFor(pins.verify("0000")).wait, 30s);
        // The right PIN waits too, and counts nothing while it does.
        QCOMPARE(hc::waitFor(pins.verify("5050")).outcome, PinCheck::Outcome::waiting);
        // After 29 of the 30 s the right PIN still waits, with 1 s left.
        clock.sinceBoot += 29s;
        const PinCheck early = hc::waitFor(pins.verify("5050"));
        QCOMPARE(early.outcome, PinCheck::Outcome::waiting);
        QCOMPARE(early.wait, 1s);
        clock.sinceBoot += 1s;
        // Once the wait is over, a wrong PIN is the sixth failure and brings 60 s.
        QCOMPARE(hc::waitFor(pins.verify("0000")).wait, 60s);
        clock.sinceBoot += 60s;
        // Accepted after the 60 s; the four wrong PINs below bring no wait, so the count started
        // over.
        QCOMPARE(check(pins, "5050"), PinCheck::Outcome::accepted);
        // A right PIN starts the count again.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(hc::waitFor(pins.verify("0000")).wait, 0ms);
    }

    // Five failures give 30 s; with 10 s gone, a restart in the same boot leaves 20 s. In the
    // other rows the record's times or contents cannot be trusted, and the wait is the full 30 s,
    // neither shorter nor longer.
    void waitSurvivesRestartsAndClocks_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("remainingSeconds");
        // Ten seconds of the thirty have run before the change.
        QTest::newRow("restart, same boot") << "restart" << 20;
        QTest::newRow("restart after a reboot: the wait runs again in full") << "reboot" << 30;
        QTest::newRow("the clock reads an hour earlier than the record") << "clock back" << 30;
        QTest::newRow("a count edited to end a year ahead") << "edited" << 30;
        QTest::newRow("a count that cannot be read") << "garbled" << 30;
    }
    void waitSurvivesRestartsAndClocks() {
        QFETCH(QString, change);
        QFETCH(int, remainingSeconds);
        hc::waitFor(process.pins->setPin("7070"));
        // Five wrong PINs start the 30 s wait at 1000 s into boot-a.
        for (int i = 0; i < 5; ++i)
            hc::waitFor(process.pins->verify("0000"));
        clock.sinceBoot += 10s;
        // A new boot id with a time since boot of 40 s.
        if (change == "reboot") clock = {QStringLiteral("boot-b"), 40s};
        // Never longer than the rule: a wait that would run on for an hour and twenty seconds
        // is the full thirty.
        if (change == "clock back") clock.sinceBoot -= 3600s;
        // An attempts record naming the current boot with an end a year past now.
        if (change == "edited")
            secrets->values.insert(SecureKeys::pinAttempts,
                                   PinAttempts{5, {kBoot, clock.sinceBoot + 365 * 24h}}.toJson());
        // A record whose failure count is not a number.
        if (change == "garbled") secrets->values.insert(SecureKeys::pinAttempts, "{\"failures\":\"none\"}");
        PinService& pins = start();
        // Checked with the right PIN after the restart: it still waits.
        const PinCheck after = hc::waitFor(pins.verify("7070"));
        QCOMPARE(after.outcome, PinCheck::Outcome::waiting);
        QCOMPARE(after.wait, milliseconds(remainingSeconds * 1000));
        // Moving the clock by the reported remainder is enough for the right PIN to pass.
        clock.sinceBoot += milliseconds(remainingSeconds * 1000);
        QCOMPARE(check(pins, "7070"), PinCheck::Outcome::accepted);
    }
};

QTEST_GUILESS_MAIN(TestPinService)
#include "tst_pin_service.moc"

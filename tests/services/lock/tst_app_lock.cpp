// ctest-label: unit
// When the window locks: only while a PIN is set, at start, after a minute away (measured
// from the first notice, on a clock that counts suspend), on request and never by itself
// while in use; a PIN removed while locked leaves nothing locked.
#include "../../support/fake_secret_backend.h"
#include "core/async/wait_for.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/lock/app_lock.h"
#include "services/lock/pin_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Each slot runs against one temporary directory kept for the whole class, a fresh preferences
// binding and a fake secret backend over the shared `secrets`, with time given by `clock`, which
// the slots move by hand.
class TestAppLock : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    // Boot id and time since boot; both services read it through the lambdas below, so assigning
    // it moves time for the PIN service and the lock at once.
    BootInstant clock{QStringLiteral("boot-a"), 500s};

    // The hashing cost is set far below the defaults, which write m=65536,t=2 into the record, so
    // setting a PIN here stays cheap.
    std::unique_ptr<PinService> pinService() {
        PinSettings settings;
        settings.hashOps = 1;
        settings.hashMemory = 8192;
        // Captures `this`, so every call reads the current `clock`, not a copy made at
        // construction.
        settings.clock = [this] { return clock; };
        return std::make_unique<PinService>(settings);
    }
    // Each call builds a new lock over the given PIN service; what it reports before any other
    // call is its state at start.
    std::unique_ptr<AppLock> appLock(PinService& pins) {
        AppLockSettings settings;
        settings.clock = [this] { return clock; };
        return std::make_unique<AppLock>(pins, settings);
    }

private slots:
    void init() {
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        // The clock goes back to 500 s into boot-a, as earlier slots may have moved it or changed
        // its boot id.
        clock = {QStringLiteral("boot-a"), 500s};
    }
    // The same preferences.json is opened again by the next init, so the PIN is switched off here
    // and the next slot starts without one.
    void cleanup() {
        hc::waitFor(PrefsStore::set(PrefKeys::pinEnabled, false));
        PrefsStore::bind(nullptr);
        prefs.reset();
    }

    // Time away is counted from the first notice: with notices at 0, 30 and 50 s and a return at
    // 60000 ms the lock closes, though the last notice was only 10 s earlier. A changed boot id
    // locks after only 1000 ms, as times since boot from different boots are not compared.
    void away_data() {
        QTest::addColumn<bool>("pinSet");
        QTest::addColumn<QList<int>>("noticesAt"); // seconds since the first one
        QTest::addColumn<int>("backAfterMs");
        QTest::addColumn<bool>("otherBoot");
        QTest::addColumn<bool>("locked");
        QTest::newRow("59.999 s away") << true << QList<int>{0} << 59999 << false << false;
        QTest::newRow("60 s away") << true << QList<int>{0} << 60000 << false << true;
        QTest::newRow("measured from the first of several notices")
            << true << QList<int>{0, 30, 50} << 60000 << false << true;
        QTest::newRow("a reboot in between") << true << QList<int>{0} << 1000 << true << true;
        QTest::newRow("no PIN: never") << false << QList<int>{0} << 3600000 << false << false;
    }
    void away() {
        QFETCH(bool, pinSet);
        QFETCH(QList<int>, noticesAt);
        QFETCH(int, backAfterMs);
        QFETCH(bool, otherBoot);
        QFETCH(bool, locked);
        auto pins = pinService();
        // Setting a PIN is what makes the lock start locked, hence the unlock before the
        // departures.
        if (pinSet) hc::waitFor(pins->setPin("1234"));
        auto lock = appLock(*pins);
        lock->unlock();
        const BootInstant start = clock;
        for (const int at : noticesAt) {
            clock.sinceBoot = start.sinceBoot + std::chrono::seconds(at);
            lock->enteredBackground();
        }
        clock.sinceBoot = start.sinceBoot + std::chrono::milliseconds(backAfterMs);
        if (otherBoot) clock.bootId = QStringLiteral("boot-b");
        lock->returnedToForeground();
        QCOMPARE(lock->locked(), locked);
        // A return without a departure before it locks nothing.
        lock->unlock();
        // An hour is far beyond the minute; the lock stays open only because no departure came
        // since the last return.
        clock.sinceBoot += 3600s;
        lock->returnedToForeground();
        QVERIFY(!lock->locked());
    }

    void lockedAtStartOnlyWithAPin() {
        auto pins = pinService();
        QVERIFY(!appLock(*pins)->locked());
        // Biometrics alone never lock.
        hc::waitFor(PrefsStore::set(PrefKeys::biometricEnabled, true));
        QVERIFY(!appLock(*pins)->locked());
        hc::waitFor(pins->setPin("1234"));
        QVERIFY(appLock(*pins)->locked());
    }

    // The spy is attached after setPin, so its count covers only the change made by lockNow.
    void onRequest() {
        auto pins = pinService();
        auto lock = appLock(*pins);
        QVERIFY(!lock->lockNow());
        QVERIFY(!lock->locked());
        hc::waitFor(pins->setPin("1234"));
        QSignalSpy changes(lock.get(), &AppLock::lockedChanged);
        QVERIFY(lock->lockNow());
        QVERIFY(lock->locked());
        QCOMPARE(changes.count(), 1);
    }

    void removingThePinOpensTheLock() {
        auto pins = pinService();
        hc::waitFor(pins->setPin("1234"));
        auto lock = appLock(*pins);
        QVERIFY(lock->locked());
        hc::waitFor(pins->clear());
        // The lock opens from clear() on the PIN service alone, with no call on the lock.
        QVERIFY(!lock->locked());
    }
};

QTEST_GUILESS_MAIN(TestAppLock)
#include "tst_app_lock.moc"

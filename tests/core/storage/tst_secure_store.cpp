/*
 * Tests SecureStore, a static front end over a secret backend, through a FakeSecretBackend whose
 * Shared state the fixture keeps. That state holds the values, a log of calls, stall and fail
 * switches, and release. init gives SecureStore a fresh fake and a 200 ms time limit. The tests
 * show that access and refresh tokens are answered from a cache after a read or a write. Token
 * writes return normally and log a warning when the backend stalls or fails, while other keys go
 * to the backend each time and report SecureStoreError.
 */
#include "../../support/fake_secret_backend.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

class TestSecureStore : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeSecretBackend::Shared> store;

    // A SecureKey converts to QString, which is what the fake's values and call log are keyed by.
    static QString key(const SecureKey& k) { return k; }

private slots:
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        // The fake gets a raw pointer to store, so store has to outlive every call the fake still
        // has pending.
        store = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(store.get()), 200ms);
    }
    void cleanup() {
        // Stalled calls may still wait on the fake; let them finish before it goes.
        store->stall = false;
        store->release();
        // Spinning the event loop briefly lets the released calls complete before init replaces
        // store.
        QTest::qWait(20);
    }

    // Two reads of the access token reach the backend once; the call log records each backend call
    // as operation:key.
    void tokenReadsAreCached() {
        store->values.insert(key(SecureKeys::accessToken), QStringLiteral("a1"));
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))), QStringLiteral("a1"));
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))), QStringLiteral("a1"));
        QCOMPARE(store->calls, QStringList{QStringLiteral("read:access_token")});

        // Other keys always go to the store.
        hc::waitFor(SecureStore::read(key(SecureKeys::deviceId)));
        hc::waitFor(SecureStore::read(key(SecureKeys::deviceId)));
        // device_id is not cached, so both reads appear in the log.
        QCOMPARE(store->calls.count(QStringLiteral("read:device_id")), 2);
    }

    // Writing nullopt caches the token as absent; the log is then cleared, so the check below sees
    // only what the read causes.
    void absentTokenIsCachedAsAbsent() {
        hc::waitFor(SecureStore::write(key(SecureKeys::accessToken), std::nullopt));
        store->calls.clear();
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))), std::nullopt);
        QVERIFY(store->calls.isEmpty());
    }

    // Each row makes the backend stall or fail; the reason is the text the warning must end with.
    void tokenWriteIsBoundedAndVisibleAtOnce_data() {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stalled") << true << false << "timed out";
        QTest::newRow("failing") << false << true << "store locked";
    }
    void tokenWriteIsBoundedAndVisibleAtOnce() {
        QFETCH(bool, stall);
        QFETCH(bool, fail);
        QFETCH(QString, reason);
        store->stall = stall;
        store->fail = fail;

        // The write is left pending while the read runs, to show the cache already holds the new
        // value.
        auto writing = SecureStore::write(key(SecureKeys::refreshToken), QStringLiteral("r-secret"));
        // The cache answers before anything is persisted.
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::refreshToken))), QStringLiteral("r-secret"));
        QElapsedTimer clock;
        clock.start();
        hc::waitFor(std::move(writing)); // returns normally
        // The limit is far above the 200 ms bound but still catches a write that waits for the
        // stalled backend.
        QVERIFY(clock.elapsed() < 2000);

        const QString warning = AppLogger::lines().last();
        QVERIFY2(
            warning.endsWith(
                QStringLiteral("[HC][warn] SecureStore persist of refresh_token stalled/failed: ") + reason),
            qPrintable(warning));
        // The warning names the key but never its secret value.
        QVERIFY(!warning.contains(QStringLiteral("r-secret")));
        // A failed or stalled persist does not roll back the cached value.
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::refreshToken))), QStringLiteral("r-secret"));
    }

    // The write returns after the time limit while the backend call is still held; release then
    // lets it finish, and QTRY_COMPARE polls until the value lands.
    void stalledWriteFinishesLater() {
        store->stall = true;
        hc::waitFor(SecureStore::write(key(SecureKeys::accessToken), QStringLiteral("late")));
        QVERIFY(!store->values.contains(key(SecureKeys::accessToken)));
        store->stall = false;
        store->release();
        QTRY_COMPARE(store->values.value(key(SecureKeys::accessToken)), QStringLiteral("late"));
    }

    // device_id errors reach the caller for both read and write. An uncached access-token read
    // also throws, because it has to go to the failing backend.
    void otherKeysReportErrors() {
        store->fail = true;
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, hc::waitFor(SecureStore::write(key(SecureKeys::deviceId),
                                                                                  QStringLiteral("d"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, hc::waitFor(SecureStore::read(key(SecureKeys::deviceId))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError,
                                 hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))));
    }

    // clearSession removes six keys in a fixed order and leaves the PIN salt and hash alone. The
    // cached tokens become absent, so the reads that follow make no backend calls.
    void clearSessionDeletesSecretsOnly() {
        for (const SecureKey& k : {SecureKeys::accessToken, SecureKeys::refreshToken, SecureKeys::deviceId,
                                   SecureKeys::devicePublicId, SecureKeys::connectionProfile,
                                   SecureKeys::personalAccess, SecureKeys::pinSalt, SecureKeys::pinHash})
            store->values.insert(key(k), QStringLiteral("v"));

        hc::waitFor(SecureStore::clearSession());

        QCOMPARE(store->calls,
                 (QStringList{"remove:access_token", "remove:refresh_token", "remove:connection_profile",
                              "remove:device_id", "remove:device_public_id", "remove:personal_access"}));
        QCOMPARE(store->values.keys(), (QStringList{"pin_hash", "pin_salt"}));
        store->calls.clear();
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))), std::nullopt);
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::refreshToken))), std::nullopt);
        QVERIFY(store->calls.isEmpty());
    }

    // The read stalls on the backend's old value and the write then goes through unstalled. Once
    // the read is released it returns the newer written value, and the cache keeps that value.
    void writeDuringAPendingReadWins() {
        store->values.insert(key(SecureKeys::accessToken), QStringLiteral("old"));
        store->stall = true;
        auto reading = SecureStore::read(key(SecureKeys::accessToken));
        store->stall = false;
        hc::waitFor(SecureStore::write(key(SecureKeys::accessToken), QStringLiteral("new")));
        store->release();
        QCOMPARE(hc::waitFor(std::move(reading)), QStringLiteral("new"));
        QCOMPARE(hc::waitFor(SecureStore::read(key(SecureKeys::accessToken))), QStringLiteral("new"));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"

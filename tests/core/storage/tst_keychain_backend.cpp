// ctest-label: integration
// ctest-wrapper: keyring
#include "core/async/wait_for.h"
#include "core/storage/keychain_backend.h"

#include <QTest>
#include <QUuid>

// Round trips through the desktop's real secret store (a private D-Bus session
// with an unlocked keyring, set up by the test wrapper).
class TestKeychainBackend : public QObject {
    Q_OBJECT
private slots:
    void roundTrip() {
        KeychainBackend backend(QStringLiteral("HalcyreneTest-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("access_token");
        QCOMPARE(hc::waitFor(backend.read(key)), std::nullopt);

        hc::waitFor(backend.write(key, QStringLiteral("tök€n with spaces")));
        QCOMPARE(hc::waitFor(backend.read(key)), QStringLiteral("tök€n with spaces"));

        hc::waitFor(backend.write(key, QStringLiteral("second")));
        QCOMPARE(hc::waitFor(backend.read(key)), QStringLiteral("second"));

        hc::waitFor(backend.remove(key));
        QCOMPARE(hc::waitFor(backend.read(key)), std::nullopt);
        hc::waitFor(backend.remove(key)); // deleting an absent key is not an error
    }
};

QTEST_GUILESS_MAIN(TestKeychainBackend)
#include "tst_keychain_backend.moc"

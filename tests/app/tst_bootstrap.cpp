/*
 * Runs the application's start-up once and checks what it leaves behind. A preferences path that
 * does not exist must still give a bound preferences file, an initialised secure store that read
 * no secret, guest mode off, and Qt warnings routed into the app log. Because the first run has
 * already happened, a second run in the same process must throw std::logic_error. Separately,
 * safePop is driven against a stack-based Navigator fake.
 */
#include "../support/fake_secret_backend.h"
#include "app/bootstrap.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/navigation/navigator.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Navigator fake backed by a list whose last entry is the current location; go replaces the whole
// stack, push appends, and location() needs a non-empty stack.
struct FakeNavigator : Navigator {
    QStringList stack;
    QString location() const override { return stack.last(); }
    bool canPop() const override { return stack.size() > 1; }
    void pop() override { stack.removeLast(); }
    void go(const QString& location, const QVariant&) override { stack = QStringList{location}; }
    void push(const QString& location, const QVariant&) override { stack.append(location); }
};
} // namespace

class TestBootstrap : public QObject {
    Q_OBJECT
private slots:
    // One process, one bootstrap: these run in order.
    void startsWithAMissingPreferencesFileAndReadsNoSecret() {
        QTemporaryDir dir;
        FakeSecretBackend::Shared secrets;
        Bootstrap::Options options;
        options.preferencesPath = dir.path() + QStringLiteral("/none/preferences.json");
        options.secretBackend = std::make_unique<FakeSecretBackend>(&secrets);
        // Blocks until the asynchronous start-up finishes.
        hc::waitFor(Bootstrap::run(std::move(options)));

        QVERIFY(Bootstrap::appPrefs() != nullptr);
        QCOMPARE(PrefsStore::file(), Bootstrap::appPrefs());
        QVERIFY(SecureStore::isInitialised());
        // The fake backend recorded no calls, so start-up read no secret.
        QVERIFY(secrets.calls.isEmpty());
        // With no preferences file, guest mode reads as off.
        QCOMPARE(PrefsStore::getBool(QStringLiteral("guest_mode")), false);

        // Qt's own warnings reach the diagnostic log from the start.
        qWarning("bootstrap check");
        QVERIFY(AppLogger::lines().last().contains(QStringLiteral("[HC][warn] Qt: bootstrap check")));
    }

    // Relies on the previous slot having already run the bootstrap in this process.
    void aSecondRunIsRefused() { QVERIFY_THROWS_EXCEPTION(std::logic_error, hc::waitFor(Bootstrap::run())); }

    void safePop_data() {
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("goes back") << QStringList{"/home", "/settings"} << QStringList{"/home"};
        // A single screen cannot be popped, so safePop replaces the stack with the fallback.
        QTest::newRow("first screen goes to the fallback")
            << QStringList{"/settings/about"} << QStringList{"/home"};
    }
    void safePop() {
        QFETCH(QStringList, stack);
        QFETCH(QStringList, after);
        FakeNavigator navigator;
        navigator.stack = stack;
        ::safePop(navigator, QStringLiteral("/home"));
        QCOMPARE(navigator.stack, after);
    }
};

QTEST_GUILESS_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"

// ctest-label: unit
// What the lock and the offers are told about biometrics: a slow or failing platform
// never reads as "available", and a broken prompt is a refusal, not a crash.
#include "../../support/fake_user_verification.h"
#include "core/async/wait_for.h"
#include "services/lock/biometric_service.h"

#include <QTest>

using namespace std::chrono_literals;

// Each slot builds the service over a FakeUserVerification whose shared State the test fills
// before and reads after.
class TestBiometricService : public QObject {
    Q_OBJECT
private slots:
    void availability_data() {
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("available");
        // Available only when the check can run and the hardware is supported; a platform that
        // never answers also reads as unavailable.
        QTest::newRow("both yes") << true << true << false << true;
        QTest::newRow("no enrolled finger") << false << true << false << false;
        QTest::newRow("not supported") << true << false << false << false;
        QTest::newRow("the service does not answer") << true << true << true << false;
    }
    void availability() {
        QFETCH(bool, canCheck);
        QFETCH(bool, supported);
        QFETCH(bool, hang);
        QFETCH(bool, available);
        auto state = std::make_shared<FakeUserVerification::State>();
        state->canCheck = canCheck;
        state->supported = supported;
        state->hang = hang;
        // With a 50 ms availabilityLimit the hanging row gives false once that bound passes
        // instead of waiting on the fake.
        BiometricService service(std::make_unique<FakeUserVerification>(state), {.availabilityLimit = 50ms});
        QCOMPARE(hc::waitFor(service.isAvailable()), available);
    }

    void aFailingPromptIsARefusal() {
        auto state = std::make_shared<FakeUserVerification::State>();
        state->fail = true;
        BiometricService service(std::make_unique<FakeUserVerification>(state));
        QCOMPARE(hc::waitFor(service.authenticate(QStringLiteral("Unlock HALCYRENE"))), false);
        // The fake keeps each reason it was shown, here the one failed prompt.
        QCOMPARE(state->reasons, QStringList{QStringLiteral("Unlock HALCYRENE")});
        state->fail = false;
        // After a failure the same service can still prompt and succeed.
        QCOMPARE(hc::waitFor(service.authenticate(QStringLiteral("again"))), true);
    }
};

QTEST_GUILESS_MAIN(TestBiometricService)
#include "tst_biometric_service.moc"

#include "core/async/wait_for.h"
#include "core/async/with_timeout.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool* finished = nullptr) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    if (finished) *finished = true;
    co_return value;
}

QCoro::Task<> failAfter(std::chrono::milliseconds delay) {
    co_await valueAfter(delay, 0);
    throw std::runtime_error("boom");
}
} // namespace

class TestWithTimeout : public QObject {
    Q_OBJECT
private slots:
    void finishesInTime() { QCOMPARE(hc::waitFor(hc::withTimeout(valueAfter(5ms, 7), 1000ms)), 7); }

    void readyTaskNeedsNoTimer() {
        auto ready = []() -> QCoro::Task<int> { co_return 3; };
        QCOMPARE(hc::waitFor(hc::withTimeout(ready(), 0ms)), 3);
    }

    void timeOutLeavesTheTaskRunning() {
        bool finished = false;
        QCOMPARE(hc::waitFor(hc::withTimeout(valueAfter(200ms, 7, &finished), 10ms)), std::nullopt);
        QVERIFY(!finished);
        QTRY_VERIFY(finished);
    }

    void failureInTimeIsRethrown() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, hc::waitFor(hc::withTimeout(failAfter(5ms), 1000ms)));
    }

    void lateFailureIsDropped() {
        QCOMPARE(hc::waitFor(hc::withTimeout(failAfter(50ms), 5ms)), false);
        QTest::qWait(80); // the late failure must not escape anywhere
    }
};

QTEST_GUILESS_MAIN(TestWithTimeout)
#include "tst_with_timeout.moc"

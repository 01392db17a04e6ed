#include "core/async/next_timeout.h"
#include "core/async/wait_for.h"
#include "core/async/with_timeout.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

QCoro::Task<int> valueWhenFired(QTimer& timer) {
    co_await hc::NextTimeout(timer);
    co_return 7;
}

// The task ends and the limit passes in one turn of the event loop: both timers are
// overdue when the loop next looks. The wait is kept alive afterwards, so a second
// wake-up would find it finished.
QCoro::Task<> bothInOneTurn(bool taskFirst, QList<int>& results) {
    QTimer finisher;
    finisher.setSingleShot(true);
    if (taskFirst) finisher.start(1ms);
    auto pending = hc::withTimeout(valueWhenFired(finisher), 1ms);
    if (!taskFirst) finisher.start(1ms);
    std::this_thread::sleep_for(5ms);
    const std::optional<int> result = co_await pending;
    results << result.value_or(-1);
    co_await QCoro::sleepFor(3ms);
}
} // namespace

class TestWithTimeout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
#ifdef __GLIBC__
        // Freed memory is overwritten, so a wake-up that reaches a finished wait
        // crashes here even without AddressSanitizer.
        mallopt(M_PERTURB, 0xA5);
#endif
    }

    void finishesInTime() {
        QCOMPARE(hc::waitFor(hc::withTimeout(valueAfter(5ms, 7), 1000ms)), 7);
    }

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

    // Stress: the waiter resumes exactly once however the two events fall.
    void limitAndEndInOneTurn_data() {
        QTest::addColumn<bool>("taskFirst");
        QTest::newRow("task's end first") << true;
        QTest::newRow("limit first") << false;
    }
    void limitAndEndInOneTurn() {
        QFETCH(bool, taskFirst);
        QList<int> results;
        for (int i = 0; i < 100; ++i)
            hc::waitFor(bothInOneTurn(taskFirst, results));
        QCOMPARE(results.size(), 100);
        // Either outcome is a fair answer when both happen in the same turn.
        QVERIFY(std::all_of(results.begin(), results.end(), [](int r) { return r == 7 || r == -1; }));
    }

    void lateFailureIsDropped() {
        QCOMPARE(hc::waitFor(hc::withTimeout(failAfter(50ms), 5ms)), false);
        QTest::qWait(80); // the late failure must not escape anywhere
    }
};

QTEST_GUILESS_MAIN(TestWithTimeout)
#include "tst_with_timeout.moc"

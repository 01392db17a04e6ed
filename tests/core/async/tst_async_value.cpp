// ctest-label: unit
#include "core/async/async_value.h"
#include "core/async/wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// One computation the test finishes by hand: optionally an early answer, then a
// value or a failure when released.
struct Step {
    // Used only for its settled() signal, which runStep waits on until the test releases the step.
    hc::detail::RaceSignal released;
    int value = 0;
    bool fail = false;
    // Set from run.current() when the step resumes, showing whether this computation was still the
    // latest one.
    bool wasCurrentAtEnd = false;

    // Stores the outcome before emitting, because the emit resumes runStep, which reads value
    // right away.
    void finish(int answer) {
        value = answer;
        emit released.settled();
    }
    void failWith() {
        fail = true;
        emit released.settled();
    }
};

using Value = AsyncValue<int>;

// Any early answer is emitted before the first suspension, so it is visible as soon as ensure()
// returns.
QCoro::Task<int> runStep(Value::Run run, std::shared_ptr<Step> step, std::optional<int> early) {
    if (early) run.emitValue(*early);
    co_await qCoro(&step->released, &hc::detail::RaceSignal::settled);
    step->wasCurrentAtEnd = run.current();
    if (step->fail) throw std::runtime_error("fetch failed");
    co_return step->value;
}

// A value whose every computation is a new Step.
struct Fixture {
    // One Step per computation started, in order, so steps.size() counts computations and steps[1]
    // is the one started by the first invalidate.
    QList<std::shared_ptr<Step>> steps;
    std::optional<int> early;
    // Declared after steps and early so both exist when it is built, and destroyed before them,
    // since members are destroyed in reverse order.
    std::unique_ptr<Value> value = std::make_unique<Value>([this](Value::Run run) {
        steps.append(std::make_shared<Step>());
        return runStep(run, steps.last(), early);
    });
};

// Started without being awaited. It runs up to result() and later stores either the value or the
// exception's message.
QCoro::Task<> collect(Value& value, std::optional<int>& into, QString& error) {
    try {
        into = co_await value.result();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
}

} // namespace

class TestAsyncValue : public QObject {
    Q_OBJECT
private slots:
    // Nothing runs before the first observation; invalidating an unobserved value
    // keeps it idle, refresh() starts it.
    void computesOnFirstObservationOnly() {
        Fixture f;
        // Invalidating before any observation starts nothing, and two ensure() calls start only
        // one computation.
        f.value->invalidate();
        QCOMPARE(f.steps.size(), 0);
        QVERIFY(!f.value->isLoading());
        f.value->ensure();
        f.value->ensure();
        QCOMPARE(f.steps.size(), 1);
        QVERIFY(f.value->isLoading());

        Fixture g;
        g.value->refresh();
        QCOMPARE(g.steps.size(), 1);
    }

    void loadingThenValueThenReloadKeepsIt() {
        Fixture f;
        QSignalSpy changed(f.value.get(), &AsyncValueBase::changed);
        f.value->ensure();
        QVERIFY(f.value->isLoading() && !f.value->hasValue());
        f.steps[0]->finish(7);
        QTRY_COMPARE(f.value->value(), std::optional(7));
        QVERIFY(!f.value->isLoading() && !f.value->hasError());

        f.value->invalidate();
        QVERIFY(f.value->isLoading());
        // During a reload the previous value stays readable while isLoading is true.
        QCOMPARE(f.value->value(), std::optional(7));
        f.steps[1]->finish(8);
        QTRY_COMPARE(f.value->value(), std::optional(8));
        // Four changes: loading, 7, loading again, then 8.
        QCOMPARE(changed.size(), 4);
    }

    // The overtaken computation finishes last and changes nothing.
    void overtakenAnswerIsDropped() {
        Fixture f;
        f.value->ensure();
        // Starts steps[1] while steps[0] is still pending.
        f.value->invalidate();
        f.steps[1]->finish(2);
        QTRY_COMPARE(f.value->value(), std::optional(2));
        f.steps[0]->finish(1);
        QTRY_VERIFY(!f.steps[0]->wasCurrentAtEnd && f.steps[0]->value == 1);
        // Gives a late delivery from steps[0] a chance to land before the value is checked.
        QTest::qWait(10);
        QCOMPARE(f.value->value(), std::optional(2));
        QVERIFY(f.steps[1]->wasCurrentAtEnd);
    }

    // A saved copy first, then the fresh answer; an equal final answer notifies nothing.
    void earlyAnswer_data() {
        QTest::addColumn<int>("fresh");
        QTest::addColumn<int>("notifications");
        // The early 5 is already held; a fresh 6 adds one more notification, while a fresh 5 adds
        // none.
        QTest::newRow("fresh differs") << 6 << 3;
        QTest::newRow("fresh equal") << 5 << 2;
    }
    void earlyAnswer() {
        QFETCH(int, fresh);
        Fixture f;
        f.early = 5;
        QSignalSpy changed(f.value.get(), &AsyncValueBase::changed);
        f.value->ensure();
        QCOMPARE(f.value->value(), std::optional(5));
        QVERIFY(!f.value->isLoading());
        f.steps[0]->finish(fresh);
        QTRY_VERIFY(f.steps[0]->wasCurrentAtEnd);
        QTest::qWait(10);
        QCOMPARE(f.value->value(), std::optional(fresh));
        QTEST(int(changed.size()), "notifications");
    }

    void failureReplacesTheValue() {
        Fixture f;
        f.value->ensure();
        f.steps[0]->finish(3);
        QTRY_VERIFY(f.value->hasValue());
        f.value->invalidate();
        // The failure clears the earlier 3, and a later result() rethrows it.
        f.steps[1]->failWith();
        QTRY_VERIFY(f.value->hasError());
        QVERIFY(!f.value->hasValue() && !f.value->isLoading());

        std::optional<int> got;
        QString error;
        collect(*f.value, got, error);
        QTRY_COMPARE(error, QStringLiteral("fetch failed"));
        QVERIFY(!got);
    }

    // A waiter of an overtaken computation gets the newer answer; a late waiter gets
    // the value held now, not the computation's early answer.
    void resultFollowsTheCurrentComputation() {
        Fixture f;
        std::optional<int> first;
        QString error;
        // result() itself starts steps[0]. The invalidate then starts steps[1], so finishing
        // steps[0] with 1 leaves the waiter pending until steps[1] answers 9.
        collect(*f.value, first, error);
        f.value->invalidate();
        f.steps[0]->finish(1);
        QTest::qWait(10);
        QVERIFY(!first);
        f.steps[1]->finish(9);
        QTRY_COMPARE(first, std::optional(9));

        Fixture g;
        g.early = 1;
        g.value->ensure();
        g.steps[0]->finish(9);
        QTRY_COMPARE(g.value->value(), std::optional(9));
        std::optional<int> late;
        // Collected after the answer 9 replaced the early 1, so it gets 9.
        collect(*g.value, late, error);
        QTRY_COMPARE(late, std::optional(9));
        QVERIFY(error.isEmpty());
    }

    void destructionReleasesWaitersAndStopsTheRun() {
        Fixture f;
        std::optional<int> got;
        QString error;
        collect(*f.value, got, error);
        auto step = f.steps[0];
        // Destroying the value fails its waiters with "value disposed". The run still ends later,
        // but no longer as the current computation.
        f.value.reset();
        QTRY_COMPARE(error, QStringLiteral("value disposed"));
        step->finish(4);
        QTRY_VERIFY(step->value == 4);
        QTest::qWait(10);
        QVERIFY(!step->wasCurrentAtEnd);
    }
};

QTEST_GUILESS_MAIN(TestAsyncValue)
#include "tst_async_value.moc"

// ctest-label: unit
#include "platform/stop_signals.h"

#include <QTest>

#include <csignal>

class TestStopSignals : public QObject {
    Q_OBJECT
private slots:
    void signalReachesTheEventLoop_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    // raise runs the signal handler before it returns, so the empty list just after it shows that
    // the callback was deferred.
    void signalReachesTheEventLoop() {
        QFETCH(int, signal);
        QList<int> seen;
        StopSignals stop([&seen](int s) { seen.append(s); });
        QVERIFY(stop.isActive());
        ::raise(signal);
        // Nothing runs inside the handler: the call comes from the event loop.
        QVERIFY(seen.isEmpty());
        // QTRY_COMPARE spins the event loop until the list holds the raised signal exactly once.
        QTRY_COMPARE(seen, QList<int>{signal});
    }

    // While the first object is still alive, a second one stays inactive.
    void onlyOneOwnerAtATime() {
        StopSignals first([](int) {});
        StopSignals second([](int) {});
        QVERIFY(first.isActive());
        QVERIFY(!second.isActive());
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stop_signals.moc"

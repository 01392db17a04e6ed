// ctest-label: unit
#include "platform/linux_resume_source.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Clocks = LinuxResumeSource::Clocks;

// The clock check runs every 10 ms against clocks the test moves.
class TestLinuxResumeSource : public QObject {
    Q_OBJECT
private:
    Clocks m_clocks{100s, 100s};

    std::unique_ptr<LinuxResumeSource> make() {
        LinuxResumeSource::Settings settings;
        settings.checkPeriod = 10ms;
        settings.clocks = [this] { return m_clocks; };
        settings.useSystemBus = false;
        return std::make_unique<LinuxResumeSource>(settings);
    }

private slots:
    void clockGap_data() {
        QTest::addColumn<int>("bootAheadS");
        QTest::addColumn<int>("monotonicAheadS");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("asleep 25 s") << 25 << 0 << true;
        QTest::newRow("asleep an hour") << 3600 << 1 << true;
        QTest::newRow("asleep 15 s: too short") << 15 << 0 << false;
        QTest::newRow("a loop busy for 25 s, not asleep") << 25 << 25 << false;
    }

    void clockGap() {
        QFETCH(int, bootAheadS);
        QFETCH(int, monotonicAheadS);
        QFETCH(bool, resumed);
        auto source = make();
        QSignalSpy spy(source.get(), &ResumeSource::resumed);
        QTest::qWait(30);
        m_clocks.boot += std::chrono::seconds(bootAheadS);
        m_clocks.monotonic += std::chrono::seconds(monotonicAheadS);
        QTest::qWait(50);
        QCOMPARE(spy.size(), resumed ? 1 : 0);
        if (resumed) QCOMPARE(spy[0][0].toLongLong(), qint64(bootAheadS) * 1000);
    }

    // logind's word and the clock check see the same sleep; it is reported once,
    // by whichever comes first.
    void oneReportPerSleep_data() {
        QTest::addColumn<bool>("logindFirst");
        QTest::newRow("logind first") << true;
        QTest::newRow("the clock check first") << false;
    }

    void oneReportPerSleep() {
        QFETCH(bool, logindFirst);
        auto source = make();
        QSignalSpy spy(source.get(), &ResumeSource::resumed);
        QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, true)));
        if (logindFirst) {
            // Nothing runs while asleep: logind speaks before the next check.
            m_clocks.boot += 40s;
            QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, false)));
            QTest::qWait(50);
        } else {
            QTest::qWait(20);
            m_clocks.boot += 40s;
            QTest::qWait(50);
            QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, false)));
        }
        QCOMPARE(spy.size(), 1);
        QVERIFY(spy[0][0].toLongLong() >= 40000);
    }

    // With logind, even a short sleep is a resume: it is known, not guessed.
    void logindReportsAShortSleep() {
        auto source = make();
        QSignalSpy spy(source.get(), &ResumeSource::resumed);
        QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, true)));
        m_clocks.boot += 5s;
        QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, false)));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toLongLong(), 5000);
        // A resume without an announced sleep (the bus lost one) is not made up.
        QVERIFY(QMetaObject::invokeMethod(source.get(), "onPrepareForSleep", Q_ARG(bool, false)));
        QCOMPARE(spy.size(), 1);
    }

    void theSystemClocksDiffer() {
        const Clocks clocks = LinuxResumeSource::systemClocks();
        QVERIFY(clocks.boot >= clocks.monotonic);
        QVERIFY(clocks.monotonic > 0ms);
    }
};

QTEST_GUILESS_MAIN(TestLinuxResumeSource)
#include "tst_linux_resume_source.moc"

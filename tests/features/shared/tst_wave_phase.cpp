// ctest-label: unit
#include "features/shared/animated_waves.h"
#include "features/shared/wave_phase.h"

#include <QTest>

#include <cmath>

// The waves never jump: the phase is integrated over a monotonic clock, and speed and
// amplitude ease to a new target.
class TestWavePhase : public QObject {
    Q_OBJECT
private slots:
    void steadySpeedAdvancesEvenly() {
        WavePhase phase;
        phase.setTarget(1.0, 1.0, 1000);
        for (qint64 t = 1000; t <= 11000; t += 66)
            phase.advance(t);
        phase.advance(11000);
        // Ten seconds at speed 1 is one turn.
        QVERIFY2(std::abs(phase.phaseTurns() - 1.0) < 1e-9, qPrintable(QString::number(phase.phaseTurns())));
    }

    // A change of speed at any moment moves the phase by no more than one frame's worth.
    void speedChangeIsContinuous_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("idle to connecting") << 0.9 << 1.5;
        QTest::newRow("connected fast to error") << 2.0 << 0.6;
        QTest::newRow("reduced motion") << 0.9 << 0.162;
    }
    void speedChangeIsContinuous() {
        QFETCH(double, from);
        QFETCH(double, to);
        WavePhase phase;
        phase.setTarget(from, 1.0, 0);
        qint64 t = 0;
        double previous = 0;
        double largestStep = 0;
        for (; t <= 120000; t += 33) {
            if (t == 60027) phase.setTarget(to, 1.3, t);
            phase.advance(t);
            largestStep = std::max(largestStep, phase.phaseTurns() - previous);
            previous = phase.phaseTurns();
        }
        // 33 ms at the largest drawn speed (2.6) is 0.00858 turns.
        QVERIFY2(largestStep <= 2.6 * 33 / 10000.0 + 1e-12, qPrintable(QString::number(largestStep)));
        // After the easing the new speed holds exactly.
        const double before = phase.phaseTurns();
        phase.advance(t - 33 + 200);
        const double drawn = std::clamp(to, 0.4, 2.6);
        QVERIFY(std::abs((phase.phaseTurns() - before) - drawn * 0.02) < 1e-9);
    }

    void easesOverSixHundredMilliseconds() {
        WavePhase phase;
        phase.setTarget(1.0, 1.0, 0);
        phase.setTarget(2.0, 2.0, 1000);
        QVERIFY(phase.isEasing());
        phase.advance(1300);
        QVERIFY(phase.speed() > 1.0 && phase.speed() < 2.0);
        QVERIFY(phase.amplitude() > 1.0 && phase.amplitude() < 2.0);
        phase.advance(1600);
        QVERIFY(!phase.isEasing());
        QCOMPARE(phase.speed(), 2.0);
        QCOMPARE(phase.amplitude(), 2.0);
    }

    // A clock that stopped while nothing was drawn resumes where the waves were.
    void pauseDoesNotLeap() {
        WavePhase phase;
        phase.setTarget(1.0, 1.0, 0);
        phase.advance(1000);
        const double before = phase.phaseTurns();
        phase.advance(600000);
        QVERIFY(phase.phaseTurns() - before <= WavePhase::kMaxStepMs / 10000.0 + 1e-12);
    }

    void clampsToTheDrawnRanges() {
        WavePhase phase;
        phase.setTarget(0.05, 9, 0);
        QCOMPARE(phase.speed(), 0.4);
        QCOMPARE(phase.amplitude(), 2.2);
    }

    // The strip moves by the phase: a line with direction −0.75 shifts backwards, and a
    // whole turn brings it back to where it started.
    void stripOffsetFollowsThePhase() {
        const AnimatedWaves::Line& second = AnimatedWaves::kLines[1];
        const double width = 1050; // period 1000 px at 1.05 wavelengths
        QVERIFY(std::abs(AnimatedWaves::stripOffset(second, 0, width)) < 1e-9);
        QVERIFY(std::abs(AnimatedWaves::stripOffset(second, 0.1, width) - 925) < 1e-6);
        QVERIFY(std::abs(AnimatedWaves::stripOffset(second, 4.0 / 3.0, width)) < 1e-6);
    }
};

QTEST_MAIN(TestWavePhase)
#include "tst_wave_phase.moc"

// ctest-label: unit
#include "features/speedtest/wave_meter.h"

#include <QRandomGenerator>
#include <QTest>

// The gauge's arithmetic without a window: its level and figure as the state and value
// change (the frames that ease it are seen in the screen's test), the crest and the foam.
class TestWaveMeter : public QObject {
    Q_OBJECT

private slots:
    void levelAndFigure_data() {
        QTest::addColumn<MeterState>("state");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("figure");
        QTest::newRow("idle shows no figure, whatever the value") << MeterState::idle << 120.0 << 0.0 << "–";
        QTest::newRow("done at 100") << MeterState::done << 100.0 << 0.4 << "100";
        QTest::newRow("done below 100: one decimal") << MeterState::done << 45.67 << 45.67 / 250 << "45.7";
        QTest::newRow("above the maximum: full, at most 250") << MeterState::done << 600.0 << 1.0 << "250";
        QTest::newRow("failed at nothing") << MeterState::failed << 0.0 << 0.0 << "0.0";
    }
    // Leaving a run, the level jumps to the final figure (no frames needed).
    void levelAndFigure() {
        QFETCH(MeterState, state);
        QFETCH(double, value);
        QFETCH(double, level);
        QFETCH(QString, figure);
        WaveMeter meter;
        meter.setMeterState(MeterState::running);
        meter.setValue(value);
        QCOMPARE(meter.level(), 0.0);
        meter.setMeterState(state);
        QVERIFY(qFuzzyCompare(1 + meter.level(), 1 + level));
        QCOMPARE(meter.centreText(), figure);
        QCOMPARE(meter.settle(), state == MeterState::done || state == MeterState::failed ? 0.0 : 1.0);
    }

    // With reduced motion the level follows the value at once and nothing settles.
    void reducedMotionJumps() {
        WaveMeter meter;
        meter.setReduceMotion(true);
        meter.setMeterState(MeterState::running);
        meter.setValue(50);
        QCOMPARE(meter.level(), 0.2);
        QCOMPARE(meter.centreText(), QString("50.0"));
        meter.setMeterState(MeterState::done);
        QCOMPARE(meter.settle(), 1.0);
        meter.setMeterState(MeterState::idle);
        QCOMPARE(meter.level(), 0.0);
        QCOMPARE(meter.centreText(), QString("–"));
    }

    void crestStaysInsideTheTank() {
        const double h = 300;
        for (const double level : {0.0, 0.5, 1.0, 1.4}) {
            for (const bool calm : {true, false}) {
                for (double t = 0; t < 20; t += 0.37) {
                    for (double x = 0; x <= 1; x += 0.125) {
                        const double y = WaveMeter::crestY(x, h, level, t, calm);
                        QVERIFY(y >= 4 && y <= h - 4);
                    }
                }
            }
        }
        // Calm water is flatter: a third of the running swell.
        const auto swell = [h](bool calm) {
            double lowest = h, highest = 0;
            for (double x = 0; x <= 1; x += 0.01) {
                const double y = WaveMeter::crestY(x, h, 0.5, 3.0, calm);
                lowest = std::min(lowest, y);
                highest = std::max(highest, y);
            }
            return highest - lowest;
        };
        QVERIFY(swell(true) < swell(false) / 2.5);
        // An empty tank sits at the bottom, a full one at the top.
        QCOMPARE(WaveMeter::crestY(0.3, h, 0, 0, true), h - 4);
        QVERIFY(WaveMeter::crestY(0.3, h, 1, 0, true) < 20);
    }

    void foamRisesThenFalls() {
        QRandomGenerator random(1337);
        WaveMeter::FoamDrop drop;
        QVERIFY(!drop.alive());
        drop.advance(0.1);
        QCOMPARE(drop.y, 0.55); // a dead drop stays put
        drop.respawn(random);
        QVERIFY(drop.alive());
        QCOMPARE(drop.y, 0.5);
        QVERIFY(drop.x >= 0.25 && drop.x <= 0.75);
        QVERIFY(drop.vy < 0);
        QVERIFY(drop.size >= 1.3 && drop.size <= 3.3);
        const double startY = drop.y;
        drop.advance(0.1);
        QVERIFY(drop.y < startY);
        for (int i = 0; i < 8; ++i)
            drop.advance(0.1);
        QVERIFY(!drop.alive()); // 0.85 s of life
    }

    void sparklesAreFixed() {
        const auto& first = WaveMeter::sparkles();
        QCOMPARE(first.size(), size_t(11));
        for (const WaveMeter::Sparkle& s : first) {
            QVERIFY(s.x >= 0 && s.x < 1 && s.y >= 0 && s.y < 1);
            QVERIFY(s.phase >= 0 && s.phase < 2 * M_PI);
        }
        QCOMPARE(WaveMeter::sparkles()[3].x, first[3].x);
    }
};

QTEST_MAIN(TestWaveMeter)
#include "tst_wave_meter.moc"

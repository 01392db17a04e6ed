// ctest-label: unit
#include "core/theme/wave_params.h"

#include <QTest>

// Declaring these as metatypes lets them serve as QTest data columns.
Q_DECLARE_METATYPE(WaveMotion)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(AccentPreset)
Q_DECLARE_METATYPE(std::optional<QRgb>)

// The waves' liveliness follows the connection and the latency; reduced motion calms them.
class TestWaveParams : public QObject {
    Q_OBJECT
private slots:
    void speedAndAmplitude_data() {
        QTest::addColumn<WaveMotion>("motion");
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("amplitude");
        const std::optional<int> none;
        // Latency changes the values only for live motion: 0 ms gives 2.0 and 1.6, while 150 and
        // 900 ms both give 1.1 and 1.1.
        QTest::newRow("idle") << WaveMotion::calm << none << false << 0.9 << 0.9;
        QTest::newRow("connecting") << WaveMotion::busy << none << false << 1.5 << 1.3;
        QTest::newRow("pending") << WaveMotion::settling << none << false << 1.1 << 1.0;
        QTest::newRow("error") << WaveMotion::failed << none << false << 0.6 << 0.7;
        QTest::newRow("connected, no latency") << WaveMotion::live << none << false << 1.4 << 1.2;
        QTest::newRow("connected, 0 ms") << WaveMotion::live << std::optional(0) << false << 2.0 << 1.6;
        QTest::newRow("connected, 150 ms") << WaveMotion::live << std::optional(150) << false << 1.1 << 1.1;
        QTest::newRow("connected, 900 ms") << WaveMotion::live << std::optional(900) << false << 1.1 << 1.1;
        QTest::newRow("latency ignored when idle")
            << WaveMotion::calm << std::optional(0) << false << 0.9 << 0.9;
        // 30 ms with reduced motion gives 0.3276 and 0.525, below the live values of the other
        // rows.
        QTest::newRow("connected, 30 ms, reduced")
            << WaveMotion::live << std::optional(30) << true << 0.3276 << 0.525;
    }
    void speedAndAmplitude() {
        QFETCH(WaveMotion, motion);
        QFETCH(std::optional<int>, latency);
        QFETCH(bool, reduce);
        QFETCH(double, speed);
        QFETCH(double, amplitude);
        // The flag NL and isAuto false are fixed here, so only motion, latency and reduced motion
        // vary.
        const WaveParams params = WaveParams::compute(
            motion, latency, PersonalizationState{}.withReduceMotion(reduce), u"NL", false);
        // Compared within 1e-9 because the values come from floating-point arithmetic.
        QVERIFY2(qAbs(params.speed - speed) < 1e-9, qPrintable(QString::number(params.speed)));
        QVERIFY2(qAbs(params.amplitude - amplitude) < 1e-9, qPrintable(QString::number(params.amplitude)));
    }

    void accent_data() {
        QTest::addColumn<AccentPreset>("preset");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("isAuto");
        QTest::addColumn<std::optional<QRgb>>("accent");
        // The automatic preset takes the flag's primary, TR's red. An auto entry leaves no accent,
        // while a pinned preset wins over both a flag and an auto entry.
        QTest::newRow("follows the flag")
            << AccentPreset::automatic << "TR" << false << std::optional<QRgb>(0xFFE30A17);
        QTest::newRow("auto entry: none")
            << AccentPreset::automatic << "AUTO" << true << std::optional<QRgb>();
        QTest::newRow("pinned wins") << AccentPreset::violet << "DE" << false
                                     << std::optional<QRgb>(0xFF9B6BFF);
        QTest::newRow("pinned on auto")
            << AccentPreset::emerald << "AUTO" << true << std::optional<QRgb>(0xFF3ECF8E);
    }
    void accent() {
        QFETCH(AccentPreset, preset);
        QFETCH(QString, code);
        QFETCH(bool, isAuto);
        QFETCH(std::optional<QRgb>, accent);
        // Calm motion and no latency are fixed, since only the accent is under test.
        const WaveParams params = WaveParams::compute(
            WaveMotion::calm, std::nullopt, PersonalizationState{}.withAccent(preset), code, isAuto);
        QCOMPARE(params.accent, accent);
    }
};

QTEST_MAIN(TestWaveParams)
#include "tst_wave_params.moc"

// ctest-label: unit
#include "core/theme/flag_colors.h"
#include "core/theme/hc_blend.h"

#include <QTest>

// The flag table as the connect button and the backgrounds read it.
class TestFlagColors : public QObject {
    Q_OBJECT
private slots:
    // The pair: the accent, then the first flag colour that is not the accent and is of
    // middling luminance, else the accent lightened 40 %.
    void accentPair_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QRgb>("primary");
        QTest::addColumn<QRgb>("secondary");
        // Red, white, red: no stripe qualifies, so the red is lightened (truncated channels).
        QTest::newRow("TR") << "TR" << QRgb(0xFFE30A17) << QRgb(0xFFEE6C73);
        QTest::newRow("tr lower case") << "tr" << QRgb(0xFFE30A17) << QRgb(0xFFEE6C73);
        QTest::newRow("NL") << "NL" << QRgb(0xFF21468B) << QRgb(0xFFAE1C28);
        // Black is too dark; the red follows.
        QTest::newRow("DE") << "DE" << QRgb(0xFFFFCE00) << QRgb(0xFFDD0000);
        QTest::newRow("US") << "US" << QRgb(0xFF3C3B6E) << QRgb(0xFFB22234);
        // Empty: cyan and its 55 % tint.
        QTest::newRow("empty") << "" << QRgb(0xFF00D6FF) << QRgb(0xFF8CECFF);
        // Outside the table: hue (88 * 31 + 88) mod 360 = 296, S 0.62, L 0.56.
        QTest::newRow("xx") << "xx" << QRgb(0xFFCB49D4) << QRgb(0xFFE7ADEB);
        QTest::newRow("XX") << "XX" << QRgb(0xFFCB49D4) << QRgb(0xFFE7ADEB);
    }
    void accentPair() {
        QFETCH(QString, code);
        QFETCH(QRgb, primary);
        QFETCH(QRgb, secondary);
        const auto pair = accentPairFor(code);
        QCOMPARE(QString::number(pair[0], 16), QString::number(primary, 16));
        QCOMPARE(QString::number(pair[1], 16), QString::number(secondary, 16));
    }

    void flagColours_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::newRow("two stripes") << "PL" << QList<QRgb>{0xFFFFFFFF, 0xFFDC143C};
        QTest::newRow("shared record") << "id" << QList<QRgb>{0xFFFF0000, 0xFFFFFFFF};
        QTest::newRow("empty") << "" << QList<QRgb>{0xFF00D6FF, 0xFF8CECFF, 0xFF00D6FF};
    }
    void flagColours() {
        QFETCH(QString, code);
        QFETCH(QList<QRgb>, colours);
        QCOMPARE(flagColorsFor(code), colours);
    }

    void blendWithoutAccentIsTheBase() {
        QCOMPARE(hcBlend(0xFF122036, std::nullopt, 0.12), QRgb(0xFF122036));
        QCOMPARE(hcBlend(0xFF000000, QRgb(0xFFFFFFFF), 1.0), QRgb(0xFFFFFFFF));
    }
};

QTEST_MAIN(TestFlagColors)
#include "tst_flag_colors.moc"

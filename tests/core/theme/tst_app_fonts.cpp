// ctest-label: unit
#include "core/theme/app_fonts.h"
#include "core/theme/hc_theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

// The typefaces the design names are there without fetching anything: the built-in ones
// from the program's resources, Inter from the system.
class TestAppFonts : public QObject {
    Q_OBJECT
private slots:
    void everyFamilyIsAvailable_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        // Each row names a family the theme uses and the weight it must resolve at; display is
        // checked at both normal and demibold.
        QTest::newRow("text") << HcTheme::fontFamilyName.toString() << int(QFont::Normal);
        QTest::newRow("display") << HcTheme::displayFontFamilyName.toString() << int(QFont::Normal);
        QTest::newRow("display semibold")
            << HcTheme::displayFontFamilyName.toString() << int(QFont::DemiBold);
        QTest::newRow("wordmark") << HcTheme::wordmarkFontFamilyName.toString() << int(QFont::Normal);
    }
    void everyFamilyIsAvailable() {
        QFETCH(QString, family);
        QFETCH(int, weight);
        // install returns the families it could not provide; the static makes it run once across
        // all rows.
        static const QStringList missing = AppFonts::install();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        QFont font(family);
        font.setWeight(QFont::Weight(weight));
        // QFontInfo reports the font actually matched, so a substituted family or weight fails the
        // comparison.
        const QFontInfo resolved(font);
        QCOMPARE(resolved.family(), family);
        QCOMPARE(resolved.weight(), weight);
        // After install, the application's default font is the text family.
        QCOMPARE(QGuiApplication::font().family(), HcTheme::fontFamilyName.toString());
    }
};

QTEST_MAIN(TestAppFonts)
#include "tst_app_fonts.moc"

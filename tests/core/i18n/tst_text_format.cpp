#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

#include <QTest>

// Placeholder filling and number joining against the real catalogue texts.
class TestTextFormat : public QObject {
    Q_OBJECT

private slots:
    void fill_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("countdown en") << AppStrings::en.resendCountdown.toString() << "{s}"
                                      << "7"
                                      << "Send again in 7 s";
        QTest::newRow("countdown tr, token first") << AppStrings::tr.resendCountdown.toString() << "{s}"
                                                   << "7"
                                                   << "7 sn sonra tekrar gönder";
        QTest::newRow("email") << AppStrings::en.codeSentTo.toString() << "{email}"
                               << "a@b.example"
                               << "Code sent to a@b.example";
        QTest::newRow("version tr") << AppStrings::tr.rollBackToVersion.toString() << "{v}"
                                    << "1.4.2"
                                    << "1.4.2 sürümüne geri dön";
        QTest::newRow("every occurrence") << "{v} and {v}"
                                          << "{v}"
                                          << "2"
                                          << "2 and 2";
        QTest::newRow("absent token left alone") << AppStrings::en.logSaved.toString() << "{email}"
                                                 << "x"
                                                 << "Log saved: {path}";
        QTest::newRow("braces are part of the token") << "v {v}"
                                                      << "{v}"
                                                      << "9"
                                                      << "v 9";
        QTest::newRow("value with braces is not re-read") << AppStrings::en.logSaved.toString() << "{path}"
                                                          << "C:/{path}/log.txt"
                                                          << "Log saved: C:/{path}/log.txt";
    }
    void fill() {
        QFETCH(QString, text);
        QFETCH(QString, token);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(TextFormat::fill(text, token, value), expected);
    }

    void fillUsage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("expected");

        QTest::newRow("devices en") << AppStrings::en.shareDevicesUsage.toString() << "2"
                                    << "5"
                                    << "Devices: 2 of 5";
        QTest::newRow("devices tr") << AppStrings::tr.shareDevicesUsage.toString() << "2"
                                    << "5"
                                    << "Cihazlar: 2 / 5";
        QTest::newRow("traffic fr") << AppStrings::fr.shareTrafficUsage.toString() << "1.5 Go"
                                    << "10 Go"
                                    << "Trafic partagé : 1.5 Go sur 10 Go";
        // {used} goes first, so a {limit} inside the used value is filled too.
        QTest::newRow("used first") << AppStrings::en.shareDevicesUsage.toString() << "{limit}"
                                    << "5"
                                    << "Devices: 5 of 5";
    }
    void fillUsage() {
        QFETCH(QString, text);
        QFETCH(QString, used);
        QFETCH(QString, limit);
        QFETCH(QString, expected);
        QCOMPARE(TextFormat::fillUsage(text, used, limit), expected);
    }

    void join() {
        QCOMPARE(TextFormat::join(12, AppStrings::en.locationsCount), QStringLiteral("12 locations"));
        // No singular form.
        QCOMPARE(TextFormat::join(1, AppStrings::en.locationsCount), QStringLiteral("1 locations"));
        QCOMPARE(TextFormat::join(21, AppStrings::ru.daysRemainingWord), QStringLiteral("21 дней осталось"));
        QCOMPARE(TextFormat::join(QStringLiteral("2.3"), AppStrings::fr.unitGb), QStringLiteral("2.3 Go"));
        QCOMPARE(TextFormat::join(-3, AppStrings::en.daysRemainingWord), QStringLiteral("-3 days remaining"));
    }
};

QTEST_GUILESS_MAIN(TestTextFormat)
#include "tst_text_format.moc"

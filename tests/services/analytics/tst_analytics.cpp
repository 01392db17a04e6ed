/*
 * Checks that Analytics::event writes one log line only for a fixed set of event names, matched
 * exactly, with case counting. Each test starts from a reset logger whose console sink fails the
 * test, so a logged event must never be echoed to the console.
 */
#include "core/logging/app_logger.h"
#include "services/analytics/analytics.h"

#include <QTest>

class TestAnalytics : public QObject {
    Q_OBJECT
private slots:
    void init() {
        AppLogger::resetForTests();
        AppLogger::init();
        AppLogger::setConsoleSink([](const QString& line) { QFAIL(qPrintable("echoed: " + line)); });
    }

    void events_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("logged");
        for (const char* known : {"app_open", "login_success", "connect_button_pressed", "connection_success",
                                  "connection_error", "subscription_screen_open"})
            QTest::newRow(known) << known << true;
        QTest::newRow("unknown") << "screen_view" << false;
        QTest::newRow("case differs") << "App_Open" << false;
        QTest::newRow("empty") << "" << false;
    }
    void events() {
        QFETCH(QString, name);
        QFETCH(bool, logged);
        Analytics::event(name);
        if (!logged) {
            QVERIFY(AppLogger::lines().isEmpty());
            return;
        }
        QCOMPARE(AppLogger::lines().size(), 1);
        // Only the end of the line is checked, the tag and the event name; whatever comes before
        // them is free.
        QVERIFY(AppLogger::lines().first().endsWith(QStringLiteral(" [HC] event:") + name));
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"

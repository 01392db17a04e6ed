// ctest-label: unit
#include "core/async/detach.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace std::chrono_literals;

class TestDetach : public QObject {
    Q_OBJECT

    static QCoro::Task<> failLater(std::exception_ptr error) {
        // The sleep makes the failure happen after detach has returned, inside the event loop.
        co_await QCoro::sleepFor(5ms);
        std::rethrow_exception(error);
    }

    // True if any log line so far contains the text.
    static bool logged(const QString& text) {
        const QStringList lines = AppLogger::lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&text](const QString& l) { return l.contains(text); });
    }

private slots:
    // Each test starts with an empty log and no console output.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
    }

    void failureIsLoggedWithItsName_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("line");
        // Both an AppException and a plain std::exception lead to the same "<name> failed: "
        // warning prefix.
        QTest::newRow("app exception") << std::make_exception_ptr(AppException(AppErrorKind::unavailable))
                                       << "[HC][warn] Sign-out failed: ";
        QTest::newRow("other exception")
            << std::make_exception_ptr(std::runtime_error("disk full")) << "[HC][warn] Sign-out failed: ";
    }
    void failureIsLoggedWithItsName() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, line);
        // Not awaited. QTRY_VERIFY spins the event loop until the failure has been logged.
        hc::detach(failLater(error), QStringLiteral("Sign-out"));
        QTRY_VERIFY(logged(line));
    }

    void successLogsNothing() {
        bool ran = false;
        hc::detach(
            [](bool& flag) -> QCoro::Task<> {
                co_await QCoro::sleepFor(1ms);
                flag = true;
            }(ran),
            QStringLiteral("Nothing"));
        QTRY_VERIFY(ran);
        // A task that completes normally must leave no "failed" line in the log.
        QVERIFY(!logged(QStringLiteral("failed")));
    }
};

// The test needs only an event loop, not a GUI application.
QTEST_GUILESS_MAIN(TestDetach)
#include "tst_detach.moc"

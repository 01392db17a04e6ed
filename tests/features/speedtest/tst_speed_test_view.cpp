// ctest-label: unit
#include "core/i18n/app_strings.h"
#include "features/speedtest/speed_test_view.h"

#include <QTest>

using Status = SpeedTestStatus;

Q_DECLARE_METATYPE(SpeedTestState)

namespace {

SpeedTestState state(Status status, std::optional<int> latency = {}, std::optional<double> down = {},
                     std::optional<double> up = {}) {
    SpeedTestState made;
    made.status = status;
    made.latencyMs = latency;
    made.downloadMbps = down;
    made.uploadMbps = up;
    return made;
}

// "i" inactive, "a" active, "d" done, "f" failed, one letter per step.
QString steps(const SpeedTestView& view) {
    QString letters;
    for (const StepState step : view.steps)
        letters += step == StepState::active   ? 'a'
                   : step == StepState::done   ? 'd'
                   : step == StepState::failed ? 'f'
                                               : 'i';
    return letters;
}

} // namespace

class TestSpeedTestView : public QObject {
    Q_OBJECT

private slots:
    void formatMbps_data() {
        QTest::addColumn<std::optional<double>>("mbps");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << "–";
        QTest::newRow("zero") << std::optional(0.0) << "0.0";
        QTest::newRow("below 100: one decimal") << std::optional(45.67) << "45.7";
        QTest::newRow("just under 100") << std::optional(99.94) << "99.9";
        QTest::newRow("100 and up: none") << std::optional(123.4) << "123";
        QTest::newRow("exactly 100") << std::optional(100.0) << "100";
    }
    void formatMbps() {
        QFETCH(std::optional<double>, mbps);
        QFETCH(QString, text);
        QCOMPARE(SpeedTestView::formatMbps(mbps), text);
    }

    // The screen for each status: labels, button, cards, steps and the bar.
    void screenFollowsTheState_data() {
        QTest::addColumn<SpeedTestState>("input");
        QTest::addColumn<QString>("phaseLabel");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<MeterState>("meter");
        QTest::addColumn<double>("settled");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("connectors");
        QTest::addColumn<QString>("bar");

        QTest::newRow("idle") << state(Status::idle) << "Speed test"
                              << "Tap Start to measure your connection" << MeterState::idle << 0.0
                              << "Start test" << true << QStringList{"–", "– Mbps", "– Mbps"} << -1 << "iii"
                              << "00"
                              << "hidden";
        QTest::newRow("latency") << state(Status::testingLatency) << "Testing latency"
                                 << "Testing latency" << MeterState::running << 0.0 << "Testing latency"
                                 << false << QStringList{"–", "– Mbps", "– Mbps"} << 0 << "aii"
                                 << "00"
                                 << "sliding";
        QTest::newRow("download, latency measured")
            << state(Status::testingDownload, 24) << "Testing download"
            << "Testing download" << MeterState::running << 0.0 << "Testing download" << false
            << QStringList{"24 ms", "– Mbps", "– Mbps"} << 1 << "dai"
            << "10"
            << "filling";
        QTest::newRow("download, no latency: the first connector still lit")
            << state(Status::testingDownload) << "Testing download"
            << "Testing download" << MeterState::running << 0.0 << "Testing download" << false
            << QStringList{"–", "– Mbps", "– Mbps"} << 1 << "iai"
            << "10"
            << "filling";
        QTest::newRow("upload") << state(Status::testingUpload, 24, 123.4) << "Testing upload"
                                << "Testing upload" << MeterState::running << 123.4 << "Testing upload"
                                << false << QStringList{"24 ms", "123 Mbps", "– Mbps"} << 2 << "dda"
                                << "11"
                                << "filling";
        QTest::newRow("done: the gauge settles on the upload")
            << state(Status::done, 24, 123.4, 45.67) << "Done"
            << "Test complete" << MeterState::done << 45.67 << "Test again" << true
            << QStringList{"24 ms", "123 Mbps", "45.7 Mbps"} << -1 << "ddd"
            << "11"
            << "hidden";
        QTest::newRow("done without an upload figure: on the download, its step neutral")
            << state(Status::done, 24, 80.0) << "Done"
            << "Test complete" << MeterState::done << 80.0 << "Test again" << true
            << QStringList{"24 ms", "80.0 Mbps", "– Mbps"} << -1 << "ddi"
            << "11"
            << "hidden";
        QTest::newRow("failed: both transfers crossed")
            << state(Status::failed) << "Test failed"
            << "Could not complete the test — check your connection and try again" << MeterState::failed
            << 0.0 << "Test again" << true << QStringList{"–", "– Mbps", "– Mbps"} << -1 << "iff"
            << "11"
            << "hidden";
    }
    void screenFollowsTheState() {
        QFETCH(SpeedTestState, input);
        QFETCH(QString, phaseLabel);
        QFETCH(QString, subtitle);
        QFETCH(MeterState, meter);
        QFETCH(double, settled);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        QFETCH(QStringList, cards);
        QFETCH(int, highlighted);
        QFETCH(QString, steps);
        QFETCH(QString, connectors);
        QFETCH(QString, bar);
        const SpeedTestView view = SpeedTestView::compute(input, AppStrings::en);
        QCOMPARE(view.phaseLabel, phaseLabel);
        QCOMPARE(view.subtitle, subtitle);
        QCOMPARE(view.meter, meter);
        QCOMPARE(view.settledMbps, settled);
        QCOMPARE(view.buttonText, button);
        QCOMPARE(view.buttonEnabled, enabled);
        QCOMPARE(QStringList(view.cards.begin(), view.cards.end()), cards);
        QCOMPARE(view.highlightedCard, highlighted);
        QCOMPARE(::steps(view), steps);
        QCOMPARE(QString("%1%2").arg(int(view.connectorsLit[0])).arg(int(view.connectorsLit[1])), connectors);
        const QString shownBar = !view.progressVisible        ? "hidden"
                                 : view.progressIndeterminate ? "sliding"
                                                              : "filling";
        QCOMPARE(shownBar, bar);
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestView)
#include "tst_speed_test_view.moc"

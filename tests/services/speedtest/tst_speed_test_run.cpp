// ctest-label: integration
#include "speed_test_host.h"

#include "services/speedtest/speed_test_run.h"
#include "services/speedtest/speed_test_service.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;
using speedtest_test::SpeedTestHost;
using Step = SpeedTestRun::Step;

// One test host serves every test: it is started once and reset before each test, which drops what
// the last test scripted.
class TestSpeedTestRun : public QObject {
    Q_OBJECT

    SpeedTestHost m_host;

private slots:
    void initTestCase() { QVERIFY(m_host.start()); }
    void init() { QVERIFY(m_host.reset()); }

    void reportsEachStepThenTheResult() {
        // The host's default settings: 200,000-byte transfers under a 3 s limit per transfer.
        SpeedTestService service(m_host.settings());
        SpeedTestRun run(service);
        QStringList calls;
        // Turns a Step into its enum key name through QMetaEnum, as the expected call list spells
        // them.
        const auto name = [](Step step) {
            return QString::fromLatin1(QMetaEnum::fromType<Step>().valueToKey(int(step)));
        };
        connect(&run, &SpeedTestRun::stepStarted, this, [&](Step step) { calls << "start " + name(step); });
        connect(&run, &SpeedTestRun::stepFinished, this, [&](Step step) { calls << "end " + name(step); });
        // Collapses each run of consecutive samples into a single entry per phase, so the list
        // shows only where samples came.
        connect(&run, &SpeedTestRun::sampled, this, [&](const SpeedTestSample& sample) {
            const QString entry =
                sample.phase == SpeedTestPhase::download ? "samples download" : "samples upload";
            if (calls.last() != entry) calls << entry;
        });
        QSignalSpy finished(&run, &SpeedTestRun::finished);

        QVERIFY(run.start());
        QVERIFY(run.isRunning());
        // A second start() while running is refused.
        QVERIFY(!run.start());
        QVERIFY(finished.wait(30000));
        // A further 100 ms after the signal gives any second finished signal time to arrive before
        // the count is checked.
        QTest::qWait(100);
        QCOMPARE(int(finished.size()), 1);
        QCOMPARE(calls, QStringList({"start latency", "end latency", "start download", "samples download",
                                     "end download", "start upload", "samples upload", "end upload"}));
        const auto result = finished.first().first().value<SpeedTestResult>();
        QVERIFY(result.latencyMs);
        QVERIFY(result.download && !result.download->partial);
        QVERIFY(result.upload && !result.upload->partial);
        QVERIFY(!result.cancelled);
        QVERIFY(!run.isRunning());
        QCOMPARE(run.result().downloadMbps(), result.downloadMbps());
        // Only the latency probes, one download and one upload.
        QCOMPARE(int(m_host.requestsTo("/__down").size()), service.settings().latencyProbes + 1);
        QCOMPARE(int(m_host.requestsTo("/__up").size()), 1);
    }

    void cancelEndsTheTransferAtOnce() {
        // Scripted so the 1,000,000-byte download is still going when the cancel comes, 300 ms
        // into that step.
        QVERIFY(m_host.script("/down", {{"rate", 100000}, {"size", 1000000}}));
        // A 20 s limit means the transfer limit cannot end the download before the cancel does.
        SpeedTestService::Settings settings = m_host.settings(20s);
        settings.downloadBytes = 1'000'000;
        SpeedTestService service(settings);
        SpeedTestRun run(service);
        connect(&run, &SpeedTestRun::stepStarted, this, [&run](Step step) {
            // The timer uses `run` as its context, so it fires only while the run still exists.
            if (step == Step::download) QTimer::singleShot(300, &run, &SpeedTestRun::cancel);
        });
        QSignalSpy finished(&run, &SpeedTestRun::finished);

        QVERIFY(run.start());
        // The 5 s wait, well under the 20 s limit, shows that the cancel ended the transfer.
        QVERIFY(finished.wait(5000));
        const auto result = finished.first().first().value<SpeedTestResult>();
        QVERIFY(result.cancelled);
        QVERIFY(result.latencyMs);
        QVERIFY(!result.download && !result.upload);
        // The host's journal notes the download as aborted. QTRY waits until the host has recorded
        // it.
        QTRY_COMPARE(m_host.requestsTo("/__down").last()["outcome"].toString(), "aborted");
        QCOMPARE(int(m_host.requestsTo("/__up").size()), 0);

        // A cancelled run can start again.
        QVERIFY(m_host.reset());
        QVERIFY(run.start());
        QVERIFY(finished.wait(30000));
        QVERIFY(!finished.last().first().value<SpeedTestResult>().cancelled);
    }

    void destroyedWhileRunning() {
        QVERIFY(m_host.script("/down", {{"rate", 100000}, {"size", 1000000}}));
        SpeedTestService::Settings settings = m_host.settings(20s);
        settings.downloadBytes = 1'000'000;
        SpeedTestService service(settings);
        auto run = std::make_unique<SpeedTestRun>(service);
        connect(run.get(), &SpeedTestRun::stepStarted, this, [&run](Step step) {
            // Destroys the run from a timer callback while its download is still going.
            if (step == Step::download) QTimer::singleShot(300, [&run] { run.reset(); });
        });
        QVERIFY(run->start());
        // Waits until the timer has destroyed the run. The host then records the download as
        // aborted, and no upload follows.
        QTRY_VERIFY(!run);
        QTRY_COMPARE(m_host.requestsTo("/__down").last()["outcome"].toString(), "aborted");
        QCOMPARE(int(m_host.requestsTo("/__up").size()), 0);
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestRun)
#include "tst_speed_test_run.moc"

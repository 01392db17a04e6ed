// ctest-label: unit
#include "core/async/detach.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "services/speedtest/speed_test_controller.h"
#include "services/speedtest/speed_test_history.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Holds a scripted step until the test lets it go.
class Hold : public QObject {
    Q_OBJECT
public:
    // When true, pass() suspends until release(); when false, pass() completes at once.
    bool held = false;

    // Awaits the released signal through QCoro only while held, so an unheld step never reaches
    // the event loop.
    QCoro::Task<> pass() {
        if (held) co_await qCoro(this, &Hold::released);
    }
    // Clears `held` before emitting. A later pass() therefore goes straight through, and a second
    // release() emits nothing.
    void release() {
        if (!held) return;
        held = false;
        emit released();
    }

signals:
    void released();
};

// The city becomes the record's locationName, which runPassesEveryStepToDone checks as
// "Frankfurt".
LocationItem location(const QString& id) {
    LocationItem item;
    item.id = id;
    item.region = "DE";
    item.country = "Germany";
    item.city = "Frankfurt";
    return item;
}

// The latency sources and the transfers, scripted: each figure as given, each step
// held until released when asked to.
struct ScriptedSpeedTest {
    // Picks the one step that throws an AppException: the location latency, or the download or
    // upload after its hold.
    enum class Raise { never, latency, download, upload };

    // These defaults are the figures runPassesEveryStepToDone expects. Rows of endsAfterFailures
    // overwrite them before the run starts.
    std::optional<int> locationLatency = 24;
    std::optional<int> hostLatency = 31;
    std::optional<SpeedTestFigure> download = SpeedTestFigure{94.1, false};
    std::optional<SpeedTestFigure> upload = SpeedTestFigure{23.4, false};
    // Sent synchronously as download samples with progress 1/3, 2/3 and 3/3. They make the
    // smoothed readings 10, 13.5 and 15.775.
    QList<double> downloadSamples{10, 20, 20};
    QList<double> uploadSamples{5};
    // Sent after the upload started, as a late download reading would arrive.
    bool staleDownloadSample = false;
    Raise raise = Raise::never;
    Hold latencyHold, downloadHold, uploadHold;

    // Call counts that let secondStartJoinsTheRun show a joined run measured only once.
    int locationAsked = 0;
    int hostAsked = 0;
    int transfersStarted = 0;
    bool tunnelUpAsked = false;
    // The token handed to the latest transfers call. Tests read it to see whether the controller
    // cancelled the transfers.
    CancelToken lastCancel;

    // Records whether the controller reported the tunnel as up, then waits on latencyHold. Only
    // after that can it throw or return its figure.
    QCoro::Task<std::optional<int>> measureLocation(LocationItem, bool tunnelUp) {
        ++locationAsked;
        tunnelUpAsked = tunnelUp;
        co_await latencyHold.pass();
        if (raise == Raise::latency) throw AppException(AppErrorKind::noInternet);
        co_return locationLatency;
    }
    // Counts calls and returns hostLatency at once. The rows show this figure is used only when
    // the location gives none or raises.
    QCoro::Task<std::optional<int>> measureHost(CancelToken) {
        ++hostAsked;
        co_return hostLatency;
    }
    // Mimics a transfer run. It starts each phase and sends all its samples before awaiting that
    // phase's hold, and it reports each phase's figure through onResult.
    QCoro::Task<SpeedTestResult> transfers(SpeedTestController::OnPhaseResult onResult,
                                           SpeedTestController::OnPhaseStart onStart,
                                           SpeedTestController::OnSample onSample, CancelToken cancel) {
        ++transfersStarted;
        lastCancel = cancel;
        SpeedTestResult result;
        onStart(SpeedTestPhase::download);
        for (int i = 0; i < downloadSamples.size(); ++i)
            onSample({SpeedTestPhase::download, downloadSamples[i], double(i + 1) / downloadSamples.size()});
        co_await downloadHold.pass();
        if (raise == Raise::download) throw AppException(AppErrorKind::unavailable);
        // Cancellation is checked only after the download hold. A cancel while the download is
        // held therefore ends with `cancelled` set, no figures and no upload phase.
        if (cancel.isCancelled()) {
            result.cancelled = true;
            co_return result;
        }
        result.download = download;
        onResult(SpeedTestPhase::download, download);
        onStart(SpeedTestPhase::upload);
        // A download-phase reading sent after onStart(upload). lateSampleOfALeftPhaseIsDropped
        // expects the controller to ignore it, leaving the live reading at the upload's 5.
        if (staleDownloadSample) onSample({SpeedTestPhase::download, 999, 1.0});
        for (int i = 0; i < uploadSamples.size(); ++i)
            onSample({SpeedTestPhase::upload, uploadSamples[i], double(i + 1) / uploadSamples.size()});
        co_await uploadHold.pass();
        if (raise == Raise::upload) throw AppException(AppErrorKind::unavailable);
        result.upload = upload;
        onResult(SpeedTestPhase::upload, upload);
        co_return result;
    }

    SpeedTestController::Services services(LocationItem& current, SpeedTestHistory* history) {
        SpeedTestController::Services services;
        // Captures `current` by reference, so assigning f.current later changes the location the
        // controller reads.
        services.location = [&current] { return current; };
        services.tunnelUp = [] { return true; };
        services.locationLatency = [this](LocationItem item, bool up) {
            return measureLocation(std::move(item), up);
        };
        services.hostLatency = [this](CancelToken cancel) { return measureHost(std::move(cancel)); };
        services.transfers = [this](SpeedTestController::OnPhaseResult r, SpeedTestController::OnPhaseStart s,
                                    SpeedTestController::OnSample x, CancelToken c) {
            return transfers(std::move(r), std::move(s), std::move(x), std::move(c));
        };
        services.history = history;
        // A fixed clock, so history records get the same timestamp on every run.
        services.now = [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 30), Qt::UTC); };
        return services;
    }
};

// The controller over a scripted service, at the location "de-fra-1".
struct Fixture {
    ScriptedSpeedTest script;
    LocationItem current = location("de-fra-1");
    // A history with an empty path, whose records the tests count after a run.
    SpeedTestHistory history{QString()};
    std::unique_ptr<SpeedTestController> controller;
    QList<SpeedTestStatus> statuses;
    QList<double> live;

    Fixture() {
        // The script's services are wired to this fixture's own `current` and `history` before the
        // controller is made with the current location's id.
        controller = std::make_unique<SpeedTestController>(script.services(current, &history), current.id);
        // Appends a status only when it differs from the last one, so repeated stateChanged
        // signals during a phase are recorded once.
        QObject::connect(controller.get(), &SpeedTestController::stateChanged, controller.get(), [this] {
            if (statuses.isEmpty() || statuses.last() != controller->state().status)
                statuses << controller->state().status;
        });
        QObject::connect(controller.get(), &SpeedTestController::liveChanged, controller.get(), [this] {
            // Keeps only positive live readings, so a reset to zero between phases does not appear
            // in `live`.
            if (controller->state().liveMbps > 0) live << controller->state().liveMbps;
        });
    }
    const SpeedTestState& state() const { return controller->state(); }
};

// Waits for the run as a command does, and keeps how it ended.
QCoro::Task<> awaitRun(SpeedTestController* controller, CancelToken leave,
                       std::optional<SpeedTestOutcome>* end) {
    // Runs as a command with its own leave token. The outcome is stored through `end`, so a test
    // can poll for it with QTRY.
    QCoro::Task<SpeedTestOutcome> waiting = controller->runFor(std::move(leave));
    *end = co_await std::move(waiting);
}

using Status = SpeedTestStatus;
using Raise = ScriptedSpeedTest::Raise;

} // namespace

// Needed so these optionals can be QFETCH columns of the data-driven tests.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<SpeedTestFigure>)

class TestSpeedTestController : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Silences the logger's console output for the whole test case.
        AppLogger::setConsoleSink([](const QString&) {});
    }

    void runPassesEveryStepToDone() {
        Fixture f;
        f.script.latencyHold.held = f.script.downloadHold.held = f.script.uploadHold.held = true;
        // start() returns true and moves to testingLatency at once, while the latency step is
        // still held.
        QVERIFY(f.controller->start());
        QCOMPARE(f.state().status, Status::testingLatency);
        // The controller passed the tunnelUp service's true through to the location latency
        // measurement.
        QVERIFY(f.script.tunnelUpAsked);

        f.script.latencyHold.release();
        QTRY_COMPARE(f.state().status, Status::testingDownload);
        QCOMPARE(f.state().latencyMs, std::optional<int>(24));
        // The smoothed readings: 10, then 10 + (20 - 10) × 0.35, then on towards 20.
        QCOMPARE(f.live.size(), 3);
        QCOMPARE(f.live[0], 10.0);
        QCOMPARE(f.live[1], 13.5);
        // 13.5 + (20 − 13.5) × 0.35 = 15.775. The sum is not exact in binary, hence the fuzzy
        // comparison.
        QVERIFY(qFuzzyCompare(f.live[2], 15.775));
        // Progress comes from the last download sample, 3 of 3.
        QCOMPARE(f.state().progress, 1.0);

        f.script.downloadHold.release();
        QTRY_COMPARE(f.state().status, Status::testingUpload);
        QCOMPARE(f.state().downloadMbps, std::optional<double>(94.1));
        // A new phase starts its reading afresh: the first sample passes unsmoothed.
        QCOMPARE(f.state().liveMbps, 5.0);

        f.script.uploadHold.release();
        QTRY_COMPARE(f.state().status, Status::done);
        QCOMPARE(f.statuses, (QList<Status>{Status::testingLatency, Status::testingDownload,
                                            Status::testingUpload, Status::done}));
        QCOMPARE(f.state().uploadMbps, std::optional<double>(23.4));
        QCOMPARE(f.state().latencyMs, std::optional<int>(24));
        // The location gave 24 ms, so the host latency was never asked for.
        QCOMPARE(f.script.hostAsked, 0);

        // A finished run adds one record, holding the location's id, its city as the name, and the
        // run's figures.
        QCOMPARE(f.history.records().size(), 1);
        const SpeedTestRecord& record = f.history.records().first();
        QCOMPARE(record.locationId, QString("de-fra-1"));
        QCOMPARE(record.locationName, QString("Frankfurt"));
        QCOMPARE(record.downloadMbps, std::optional<double>(94.1));
        QCOMPARE(record.latencyMs, std::optional<int>(24));
    }

    // Which figures a run ends with when a step gives none or raises.
    void endsAfterFailures_data() {
        QTest::addColumn<std::optional<int>>("locationLatency");
        QTest::addColumn<std::optional<int>>("hostLatency");
        QTest::addColumn<std::optional<SpeedTestFigure>>("download");
        QTest::addColumn<std::optional<SpeedTestFigure>>("upload");
        // The Raise value is carried as an int and cast back at the point of use, since Raise has
        // no declared metatype.
        QTest::addColumn<int>("raise");
        QTest::addColumn<Status>("status");
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<std::optional<double>>("downloadMbps");
        QTest::addColumn<std::optional<double>>("uploadMbps");
        QTest::addColumn<int>("recorded");

        const std::optional<SpeedTestFigure> down = SpeedTestFigure{94.1, false};
        const std::optional<SpeedTestFigure> up = SpeedTestFigure{23.4, false};
        const std::optional<SpeedTestFigure> none;
        const std::optional<int> noMs;
        const std::optional<double> noMbps;
        // The location yields no latency, so the host's 31 ms is used and the run still finishes
        // and records.
        QTest::newRow("the location gives no latency: the host's")
            << noMs << std::optional(31) << down << up << int(Raise::never) << Status::done
            << std::optional(31) << std::optional(94.1) << std::optional(23.4) << 1;
        QTest::newRow("no latency at all: the test goes on")
            << noMs << noMs << down << up << int(Raise::never) << Status::done << noMs << std::optional(94.1)
            << std::optional(23.4) << 1;
        // The location step throws, so the run falls back to the host's 31 ms rather than failing.
        QTest::newRow("the latency raises: the host's")
            << std::optional(24) << std::optional(31) << down << up << int(Raise::latency) << Status::done
            << std::optional(31) << std::optional(94.1) << std::optional(23.4) << 1;
        QTest::newRow("no download figure: still done")
            << std::optional(24) << noMs << none << up << int(Raise::never) << Status::done
            << std::optional(24) << noMbps << std::optional(23.4) << 1;
        QTest::newRow("no upload figure: still done")
            << std::optional(24) << noMs << down << none << int(Raise::never) << Status::done
            << std::optional(24) << std::optional(94.1) << noMbps << 1;
        // Figures flagged as partial still count as results, so the run is done and recorded.
        QTest::newRow("partial figures count")
            << std::optional(24) << noMs << std::optional(SpeedTestFigure{2.0, true})
            << std::optional(SpeedTestFigure{1.5, true}) << int(Raise::never) << Status::done
            << std::optional(24) << std::optional(2.0) << std::optional(1.5) << 1;
        // Without a download or an upload figure, the run fails. Its 24 ms latency is dropped and
        // nothing is recorded.
        QTest::newRow("no figure at all: failed, latency cleared")
            << std::optional(24) << noMs << none << none << int(Raise::never) << Status::failed << noMs
            << noMbps << noMbps << 0;
        QTest::newRow("the download raises: failed")
            << std::optional(24) << noMs << down << up << int(Raise::download) << Status::failed << noMs
            << noMbps << noMbps << 0;
        // An upload that throws fails the whole run. The download's 94.1 reported earlier is
        // cleared too, and nothing is recorded.
        QTest::newRow("the upload raises: failed, the download's figure cleared")
            << std::optional(24) << noMs << down << up << int(Raise::upload) << Status::failed << noMs
            << noMbps << noMbps << 0;
    }
    void endsAfterFailures() {
        QFETCH(std::optional<int>, locationLatency);
        QFETCH(std::optional<int>, hostLatency);
        QFETCH(std::optional<SpeedTestFigure>, download);
        QFETCH(std::optional<SpeedTestFigure>, upload);
        QFETCH(int, raise);
        QFETCH(Status, status);
        QFETCH(std::optional<int>, latency);
        QFETCH(std::optional<double>, downloadMbps);
        QFETCH(std::optional<double>, uploadMbps);
        QFETCH(int, recorded);
        Fixture f;
        f.script.locationLatency = locationLatency;
        f.script.hostLatency = hostLatency;
        f.script.download = download;
        f.script.upload = upload;
        f.script.raise = Raise(raise);

        // Awaits run() to its end, with no holds set, so every row settles without polling.
        hc::waitFor(f.controller->run());
        QCOMPARE(f.state().status, status);
        QCOMPARE(f.state().latencyMs, latency);
        QCOMPARE(f.state().downloadMbps, downloadMbps);
        QCOMPARE(f.state().uploadMbps, uploadMbps);
        QCOMPARE(int(f.history.records().size()), recorded);
        // The run passed through its steps whatever failed.
        QCOMPARE(f.statuses.first(), Status::testingLatency);
        QCOMPARE(f.statuses.contains(Status::testingDownload), true);
    }

    void partialFlagsReachTheCaller() {
        Fixture f;
        f.script.download = SpeedTestFigure{2.0, true};
        // A default-constructed token is never cancelled, so the run finishes. The outcome carries
        // each figure's partial flag and the latency.
        const SpeedTestOutcome outcome = hc::waitFor(f.controller->runFor({}));
        QCOMPARE(outcome.end, SpeedTestOutcome::End::finished);
        QVERIFY(outcome.result.download->partial);
        QVERIFY(!outcome.result.upload->partial);
        QCOMPARE(outcome.result.latencyMs, std::optional<int>(24));
    }

    void lateSampleOfALeftPhaseIsDropped() {
        Fixture f;
        f.script.staleDownloadSample = true;
        f.script.uploadHold.held = true;
        f.controller->start();
        QTRY_COMPARE(f.state().status, Status::testingUpload);
        // 5 is the upload's only sample. The stale 999 download sample sent after the upload began
        // left the reading untouched.
        QCOMPARE(f.state().liveMbps, 5.0);
        f.script.uploadHold.release();
        QTRY_COMPARE(f.state().status, Status::done);
    }

    void locationChangeResetsAndOrphansTheRun() {
        Fixture f;
        f.script.downloadHold.held = true;
        f.controller->start();
        QTRY_COMPARE(f.state().status, Status::testingDownload);
        // The generation before the location change. A change must raise it.
        const qint64 before = f.controller->generation();

        // The same location again changes nothing.
        f.controller->setLocation("de-fra-1");
        QCOMPARE(f.state().status, Status::testingDownload);

        // A different location resets the state to idle, raises the generation and cancels the
        // running transfers.
        f.controller->setLocation("nl-ams-1");
        QCOMPARE(f.state(), SpeedTestState::idle());
        QVERIFY(f.controller->generation() > before);
        // Its transfers are told to stop, and nothing of it shows any more.
        QVERIFY(f.script.lastCancel.isCancelled());
        // Releasing the hold lets the orphaned transfers end. The 20 ms wait gives them time to
        // complete, and neither the state nor the history may change.
        f.script.downloadHold.release();
        QTest::qWait(20);
        QCOMPARE(f.state(), SpeedTestState::idle());
        QCOMPARE(f.history.records().size(), 0);

        // A finished test stays until the location changes.
        f.current = location("nl-ams-1");
        hc::waitFor(f.controller->run());
        QCOMPARE(f.state().status, Status::done);
        f.controller->setLocation("nl-ams-1");
        QCOMPARE(f.state().status, Status::done);
        f.controller->setLocation("de-fra-1");
        QCOMPARE(f.state(), SpeedTestState::idle());
    }

    void secondStartJoinsTheRun() {
        Fixture f;
        f.script.downloadHold.held = true;
        QVERIFY(f.controller->start());
        // A second start() while a run is going returns false instead of starting another.
        QVERIFY(!f.controller->start());
        // Another run() while one is going joins it too. The counts at 534 show no second transfer
        // or location measurement.
        hc::detach(f.controller->run(), "second run");

        std::optional<SpeedTestOutcome> joined;
        hc::detach(awaitRun(f.controller.get(), {}, &joined), "joining");
        // While the download is held, the joining command has no outcome yet.
        QTest::qWait(10);
        QVERIFY(!joined);

        f.script.downloadHold.release();
        QTRY_VERIFY(joined);
        QCOMPARE(f.script.transfersStarted, 1);
        QCOMPARE(f.script.locationAsked, 1);
        // The joining command gets the finished outcome of the one shared run, including its state
        // and download figure.
        QCOMPARE(joined->end, SpeedTestOutcome::End::finished);
        QCOMPARE(joined->state.status, Status::done);
        QCOMPARE(joined->state.downloadMbps, std::optional<double>(94.1));
    }

    // A run only commands wait for stops when the last of them leaves; one the screen
    // started goes on.
    void commandsLeavingStopOnlyTheirOwnRun_data() {
        // False means only the commands start the run; true means the screen started it first.
        QTest::addColumn<bool>("screenStarted");
        QTest::newRow("started by a command") << false;
        QTest::newRow("started on the screen") << true;
    }
    // Two commands wait on the same run with their own leave tokens. Each leaves with `left`, but
    // the transfers are cancelled only when the last one leaves and only if no screen started the
    // run.
    void commandsLeavingStopOnlyTheirOwnRun() {
        QFETCH(bool, screenStarted);
        Fixture f;
        f.script.downloadHold.held = true;
        if (screenStarted) f.controller->start();
        CancelToken first;
        CancelToken second;
        std::optional<SpeedTestOutcome> firstEnd;
        std::optional<SpeedTestOutcome> secondEnd;
        hc::detach(awaitRun(f.controller.get(), first, &firstEnd), "first");
        hc::detach(awaitRun(f.controller.get(), second, &secondEnd), "second");
        QTRY_COMPARE(f.state().status, Status::testingDownload);

        first.cancel();
        QTRY_VERIFY(firstEnd);
        QCOMPARE(firstEnd->end, SpeedTestOutcome::End::left);
        QCOMPARE(f.state().status, Status::testingDownload);
        // One command of two left, so the transfers keep their token uncancelled and the run stays
        // in testingDownload.
        QVERIFY(!f.script.lastCancel.isCancelled());

        second.cancel();
        QTRY_VERIFY(secondEnd);
        QCOMPARE(secondEnd->end, SpeedTestOutcome::End::left);
        QCOMPARE(f.script.lastCancel.isCancelled(), !screenStarted);
        QCOMPARE(f.state().status, screenStarted ? Status::testingDownload : Status::idle);
        // Releasing the hold shows the outcome. A run the screen started finishes to done, while a
        // cancelled command-only run stays idle.
        f.script.downloadHold.release();
        QTRY_COMPARE(f.state().status, screenStarted ? Status::done : Status::idle);
    }

    void callerOutlivesTheController() {
        Fixture f;
        f.script.downloadHold.held = true;
        std::optional<SpeedTestOutcome> end;
        hc::detach(awaitRun(f.controller.get(), {}, &end), "waiting");
        QTRY_COMPARE(f.state().status, Status::testingDownload);
        // Destroying the controller mid-run ends the waiting command with `stopped`.
        f.controller.reset();
        QTRY_VERIFY(end);
        QCOMPARE(end->end, SpeedTestOutcome::End::stopped);
        // Releases the hold so the script's suspended transfers can finish after the controller is
        // gone.
        f.script.downloadHold.release();
        QTest::qWait(10);
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestController)
#include "tst_speed_test_controller.moc"

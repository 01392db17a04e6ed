#pragma once

#include "core/api/cancel_token.h"
#include "core/models/location_item.h"
#include "services/speedtest/speed_test_figure.h"
#include "services/speedtest/speed_test_phase.h"
#include "services/speedtest/speed_test_result.h"
#include "services/speedtest/speed_test_sample.h"
#include "services/speedtest/speed_test_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class SpeedTestHistory;
class SpeedTestRunEnd;

// How a run ended for one of the callers waiting on it (runFor).
struct SpeedTestOutcome {
    enum class End {
        // It ended done or failed; `state` and `result` hold its figures.
        finished,
        // The location changed, or the controller went away: it was dropped unfinished.
        stopped,
        // The caller gave up waiting (its cancel token).
        left,
    };
    End end = End::stopped;
    SpeedTestState state;
    // The figures with their partial flags and the latency, as measured (also on failed,
    // whose published state clears them).
    SpeedTestResult result;
};

// The speed test of the whole application: one run at a time, its state published for
// the screen and the command line alike, kept until the connection's location changes.
//
// A run: latency first (the selected location's, through the tunnel when it is up; when
// the location gives none, the speed-test host's round trip), then the download and the
// upload through the service. Status goes idle -> testingLatency -> testingDownload ->
// testingUpload -> done (at least one figure) or failed (none, or the transfers raised;
// every figure cleared). Samples of the transfer under way are smoothed (smooth())
// into liveMbps; a sample of a phase that has been left is dropped.
//
// Overtaken runs: every run has a number (`generation`). A location change raises it,
// publishes idle and aborts the old run's transfers, so they no longer compete with
// the next run for the line; every later callback and continuation of the old run
// compares its number and drops itself.
//
// Who starts: the screen calls start() (nothing happens while a run is in progress);
// commands call runFor(), which starts a run or joins the one in progress and
// completes with its end. A run that only commands wait for stops, and the state
// returns to idle, when the last of them gives up; one the screen started runs on.
//
// Signals: stateChanged when the status or a figure changes, liveChanged when the live
// rate or the progress does (up to a few times a second while a transfer runs).
class SpeedTestController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedTestController)
public:
    using OnPhaseResult = std::function<void(SpeedTestPhase, std::optional<SpeedTestFigure>)>;
    using OnPhaseStart = std::function<void(SpeedTestPhase)>;
    using OnSample = std::function<void(const SpeedTestSample&)>;

    // What a run reaches outside; tests give scripted ones.
    struct Services {
        // The selected location and whether the tunnel is up, read when a run starts.
        std::function<LocationItem()> location;
        std::function<bool()> tunnelUp;
        // The location's latency in ms: the tunnel's delay when it is up, else a probe.
        std::function<QCoro::Task<std::optional<int>>(LocationItem location, bool tunnelUp)> locationLatency;
        // The speed-test host's round trip in ms, for a location that gives none.
        std::function<QCoro::Task<std::optional<int>>(CancelToken cancel)> hostLatency;
        // The download and the upload (SpeedTestService::run).
        std::function<QCoro::Task<SpeedTestResult>(OnPhaseResult, OnPhaseStart, OnSample, CancelToken)>
            transfers;
        // Where finished tests are recorded; none keeps no history.
        SpeedTestHistory* history = nullptr;
        // The time a finished test is recorded with (default: now, UTC).
        std::function<QDateTime()> now;
    };

    // The weight of a new sample in the live rate.
    static constexpr double kSmoothing = 0.35;

    SpeedTestController(Services services, QString locationId, QObject* parent = nullptr);
    ~SpeedTestController() override;

    const SpeedTestState& state() const { return m_state; }
    qint64 generation() const { return m_generation; }
    SpeedTestHistory* history() const { return m_services.history; }

    // Runs a test to its end; returns at once while one is in progress.
    QCoro::Task<> run();
    // run() without waiting; false when one was already in progress.
    bool start();
    // Starts a run, or joins the one in progress, and completes when it ends. `leave`
    // cancelled: this caller stops waiting (End::left), and a run no screen started
    // stops when no caller waits for it any more.
    QCoro::Task<SpeedTestOutcome> runFor(CancelToken leave);

    // The connection's location now; a change of it resets the test (see above).
    void setLocation(const QString& locationId);

    // Exponential smoothing of live samples; the first one after a phase starts passes as is.
    double smooth(double mbps);

signals:
    void stateChanged();
    void liveChanged();

private:
    enum class Origin { screen, command };
    struct Run;

    QCoro::Task<> execute(std::shared_ptr<Run> run);
    QCoro::Task<std::optional<int>> measureLatency(std::shared_ptr<Run> run);
    std::shared_ptr<Run> begin(Origin origin);
    void finish(const std::shared_ptr<Run>& run, SpeedTestOutcome::End end);
    // Drops the run under way: its number goes stale, its transfers are aborted.
    void abandon(SpeedTestOutcome::End end);
    void publish(const SpeedTestState& next);
    bool current(qint64 number) const { return number == m_generation; }

    Services m_services;
    SpeedTestState m_state;
    qint64 m_generation = 0;
    std::optional<QString> m_lastLocationId;
    std::optional<double> m_smoothed;
    std::shared_ptr<Run> m_run;
};

/*
 * Drives one speed-test run at a time through the injected services and publishes its progress as
 * SpeedTestState. begin() numbers a run and keeps it in m_run; execute() measures latency, then
 * awaits the transfers and folds their callbacks into published state. finish() records the
 * outcome and wakes runFor() callers through the run's end signal. Every continuation and callback
 * compares its run number with m_generation, which abandon() raises, so a dropped run stops
 * touching state. publish() is the only place m_state is assigned, and it decides which of the two
 * signals fire.
 */
#include "services/speedtest/speed_test_controller.h"

#include "core/async/detach.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "services/speedtest/speed_test_history.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

// Wakes a caller waiting on a run: the run ended, or the caller gave up.
class SpeedTestRunEnd : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// Held by shared_ptr in the controller and in every awaiting coroutine, so waiters can read
// `ended` and `outcome` after the controller is gone; `waiters` counts runFor() callers still
// waiting, and `end` fires from finish() at most once.
struct SpeedTestController::Run {
    qint64 number = 0;
    Origin origin = Origin::screen;
    LocationItem location;
    bool tunnelUp = false;
    CancelToken cancel;
    int waiters = 0;
    bool ended = false;
    SpeedTestOutcome outcome;
    SpeedTestRunEnd end;
};

namespace {

SpeedTestStatus statusOf(SpeedTestPhase phase) {
    return phase == SpeedTestPhase::download ? SpeedTestStatus::testingDownload
                                             : SpeedTestStatus::testingUpload;
}

QString placeName(const LocationItem& location) {
    return location.city.isEmpty() ? location.country : location.city;
}

QString figureText(const std::optional<double>& mbps) {
    return mbps ? QString::number(*mbps, 'f', 1) + QStringLiteral(" Mbps") : QStringLiteral("none");
}

} // namespace

SpeedTestController::SpeedTestController(Services services, QString locationId, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_lastLocationId(std::move(locationId)) {
    // Without a clock, recording a finished test would call an empty std::function and throw
    // std::bad_function_call.
    if (!m_services.now) m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
}

SpeedTestController::~SpeedTestController() {
    // Callers still waiting wake with `stopped` and touch nothing of this.
    abandon(SpeedTestOutcome::End::stopped);
}

bool SpeedTestController::start() {
    // Checked on the published state, which begin() sets to testingLatency.
    if (m_state.running()) return false;
    hc::detach(run(), QStringLiteral("Speed test"));
    return true;
}

QCoro::Task<> SpeedTestController::run() {
    // Checked again because run() can be awaited directly, without start().
    if (m_state.running()) co_return;
    QCoro::Task<> running = execute(begin(Origin::screen));
    co_await std::move(running);
}

std::shared_ptr<SpeedTestController::Run> SpeedTestController::begin(Origin origin) {
    auto run = std::make_shared<Run>();
    // A fresh number makes this the current run; callbacks of any earlier run compare unequal from
    // now on.
    run->number = ++m_generation;
    run->origin = origin;
    // Location and tunnel are read once here; later changes reach the run only through
    // setLocation(), which drops it.
    if (m_services.location) run->location = m_services.location();
    run->tunnelUp = m_services.tunnelUp && m_services.tunnelUp();
    m_run = run;
    m_smoothed.reset();
    AppLogger::info(QStringLiteral("Speed test started, location ") + run->location.id +
                    (run->tunnelUp ? QStringLiteral(", through the tunnel") : QString()));
    publish(SpeedTestState::testingLatency());
    return run;
}

QCoro::Task<std::optional<int>> SpeedTestController::measureLatency(std::shared_ptr<Run> run) {
    const QPointer<SpeedTestController> self(this);
    std::optional<int> latency;
    if (m_services.locationLatency) {
        try {
            QCoro::Task<std::optional<int>> probing =
                m_services.locationLatency(run->location, run->tunnelUp);
            latency = co_await std::move(probing);
        } catch (...) {
            // A latency failure shows as no figure; the test goes on.
            AppLogger::debug(QStringLiteral("Speed test latency of the location failed: ") +
                             describeError(std::current_exception()));
        }
    }
    // The host round trip is only a fallback: skipped when the location gave a figure, when the
    // controller was destroyed or the run overtaken during the first await, or when no host
    // service is set. Only this probe gets the run's cancel token, so abandon() can cut it short.
    if (latency || !self || !current(run->number) || !m_services.hostLatency) co_return latency;
    try {
        QCoro::Task<std::optional<int>> roundTrip = m_services.hostLatency(run->cancel);
        latency = co_await std::move(roundTrip);
    } catch (...) {
        AppLogger::debug(QStringLiteral("Speed test latency of the host failed: ") +
                         describeError(std::current_exception()));
    }
    co_return latency;
}

QCoro::Task<> SpeedTestController::execute(std::shared_ptr<Run> run) {
    const QPointer<SpeedTestController> self(this);
    const qint64 number = run->number;

    QCoro::Task<std::optional<int>> measuring = measureLatency(run);
    const std::optional<int> latency = co_await std::move(measuring);
    // After each await the controller may be gone or the run dropped; returning leaves finish() to
    // whoever dropped it.
    if (!self || !current(number)) co_return;
    // Two publishes, the latency figure and then the download status, each of which may emit
    // stateChanged.
    publish(m_state.copyWith({.latencyMs = latency}));
    publish(m_state.copyWith({.status = SpeedTestStatus::testingDownload}));

    // Each callback captures the run number and a guarded pointer, since the service can still
    // call them after this run was abandoned.
    const auto onPhaseStart = [this, self, number](SpeedTestPhase phase) {
        if (!self || !current(number)) return;
        // Smoothing restarts per phase, so the upload's first sample passes as is instead of being
        // pulled toward the download rate.
        m_smoothed.reset();
        publish(m_state.copyWith({.status = statusOf(phase), .liveMbps = 0.0, .progress = 0.0}));
    };
    const auto onPhaseResult = [this, self, number](SpeedTestPhase phase,
                                                    std::optional<SpeedTestFigure> figure) {
        if (!self || !current(number) || !figure) return;
        publish(m_state.copyWith(phase == SpeedTestPhase::download
                                     ? SpeedTestState::Change{.downloadMbps = figure->mbps}
                                     : SpeedTestState::Change{.uploadMbps = figure->mbps}));
    };
    const auto onSample = [this, self, number](const SpeedTestSample& sample) {
        // Drops a late sample of a phase the status has left, e.g. a download sample arriving
        // after testingUpload was published.
        if (!self || !current(number) || m_state.status != statusOf(sample.phase)) return;
        publish(m_state.copyWith({.liveMbps = smooth(sample.mbps), .progress = sample.progress}));
    };

    SpeedTestResult result;
    bool raised = false;
    try {
        QCoro::Task<SpeedTestResult> transfers =
            m_services.transfers(onPhaseResult, onPhaseStart, onSample, run->cancel);
        result = co_await std::move(transfers);
    } catch (...) {
        raised = true;
        // A dropped run's exception is swallowed without a warning.
        if (self && current(number))
            AppLogger::warn(QStringLiteral("Speed test failed: ") + describeError(std::current_exception()));
    }
    if (!self || !current(number)) co_return;

    // The service leaves latency absent, so the measured one is put back before the outcome is
    // stored.
    result.latencyMs = latency;
    run->outcome.result = result;
    // Failed when the transfers raised or neither direction gave a figure; one figure is enough
    // for done.
    if (raised || (!result.download && !result.upload)) {
        publish(SpeedTestState::failed());
    } else {
        publish(m_state.copyWith({.status = SpeedTestStatus::done,
                                  .downloadMbps = result.downloadMbps(),
                                  .uploadMbps = result.uploadMbps()}));
        if (m_services.history) {
            const LocationItem& location = run->location;
            // Recorded from the m_state just published, so latency and both figures match what was
            // shown; `at` comes from the injected clock.
            m_services.history->add({.at = m_services.now(),
                                     .locationId = location.id,
                                     .locationName = placeName(location),
                                     .countryCode = location.region,
                                     .latencyMs = m_state.latencyMs,
                                     .downloadMbps = m_state.downloadMbps,
                                     .uploadMbps = m_state.uploadMbps});
        }
    }
    AppLogger::info(QStringLiteral("Speed test ") + statusName(m_state.status) +
                    QStringLiteral(": download ") + figureText(result.downloadMbps()) +
                    QStringLiteral(", upload ") + figureText(result.uploadMbps()));
    // Waiters get End::finished with this result, for a failed run as well.
    finish(run, SpeedTestOutcome::End::finished);
}

QCoro::Task<SpeedTestOutcome> SpeedTestController::runFor(CancelToken leave) {
    // Joins the run in progress whoever started it; a new run is begun only when none exists, and
    // marked command so it can stop when its callers leave.
    std::shared_ptr<Run> run = m_run;
    if (!run) {
        run = begin(Origin::command);
        hc::detach(execute(run), QStringLiteral("Speed test"));
    }
    ++run->waiters;
    // A run that already ended, or a `leave` already cancelled, skips the wait.
    if (!run->ended && !leave.isCancelled()) {
        SpeedTestRunEnd wake;
        connect(&run->end, &SpeedTestRunEnd::ended, &wake, &SpeedTestRunEnd::ended);
        connect(leave.state(), &CancelTokenState::cancelRequested, &wake, &SpeedTestRunEnd::ended);
        // Either source wakes this one local object, and its connections go away when it is
        // destroyed at the end of the block.
        co_await qCoro(&wake, &SpeedTestRunEnd::ended);
    }
    // Ended: this controller may be gone (its destructor ends the run), so only the run is read.
    if (run->ended) co_return run->outcome;

    --run->waiters;
    // Only the last waiter of a command run that is still current stops it; a screen run, or one
    // already dropped, is left alone.
    if (run->waiters == 0 && run->origin == Origin::command && m_run == run) {
        AppLogger::info(QStringLiteral("Speed test stopped: nobody waits for it"));
        abandon(SpeedTestOutcome::End::stopped);
        m_smoothed.reset();
        publish(SpeedTestState::idle());
    }
    // This caller's view: End::left with the state at the moment it left and no result.
    co_return SpeedTestOutcome{.end = SpeedTestOutcome::End::left, .state = m_state, .result = {}};
}

void SpeedTestController::setLocation(const QString& locationId) {
    if (m_lastLocationId == locationId) return;
    const bool changed = m_lastLocationId.has_value();
    m_lastLocationId = locationId;
    // Only a change from a known id drops the test; a first id is just remembered.
    if (!changed) return;
    if (m_run) AppLogger::info(QStringLiteral("Speed test dropped: the location changed"));
    // Abandons any run with `stopped` and publishes idle even when no run was in progress.
    abandon(SpeedTestOutcome::End::stopped);
    m_smoothed.reset();
    publish(SpeedTestState::idle());
}

void SpeedTestController::abandon(SpeedTestOutcome::End end) {
    // Raised first: aborting a transfer may resume the run at once, and it must find itself stale.
    ++m_generation;
    // Taken out first, so m_run is already empty when the cancel below resumes anything.
    const std::shared_ptr<Run> run = std::move(m_run);
    if (!run) return;
    // Cancelling the run's token aborts its transfers and its host probe.
    run->cancel.cancel();
    // finish() snapshots the state before callers publish idle, so waiters see the figures reached
    // so far.
    finish(run, end);
}

void SpeedTestController::finish(const std::shared_ptr<Run>& run, SpeedTestOutcome::End end) {
    // Guards against finishing twice: a run dropped by abandon() is not finished again by its own
    // continuation.
    if (run->ended) return;
    run->ended = true;
    run->outcome.end = end;
    run->outcome.state = m_state;
    // Only the current run clears m_run; abandon() has cleared it already.
    if (m_run == run) m_run.reset();
    // Emitted last, after the outcome is filled, because a waiter reads it as soon as it wakes.
    emit run->end.ended();
}

double SpeedTestController::smooth(double mbps) {
    // Example: previous 100 Mbps and a new sample of 200 Mbps give 100 + 100 * 0.35 = 135 Mbps,
    // which is stored for the next sample.
    if (m_smoothed) mbps = *m_smoothed + (mbps - *m_smoothed) * kSmoothing;
    m_smoothed = mbps;
    return mbps;
}

void SpeedTestController::publish(const SpeedTestState& next) {
    // Equal states emit nothing; otherwise m_state is replaced before either signal, so slots read
    // the new state.
    if (next == m_state) return;
    // Both signals can fire for one change, e.g. a phase start changes the status and resets the
    // live rate together.
    const bool figures = !next.sameFigures(m_state);
    const bool live = next.liveMbps != m_state.liveMbps || next.progress != m_state.progress;
    m_state = next;
    if (figures) emit stateChanged();
    if (live) emit liveChanged();
}

#include "speed_test_controller.moc"

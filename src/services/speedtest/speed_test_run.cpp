/*
 * Wraps one service run for signal-based callers. start() resets the result and detaches execute()
 * with the object's cancel token. execute() measures latency, runs the transfers with callbacks
 * that update result() and emit step signals, and ends with one finished signal. A guarded pointer
 * stops everything silently once the object is destroyed.
 */
#include "services/speedtest/speed_test_run.h"

#include "core/async/detach.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "services/speedtest/speed_test_service.h"

#include <QPointer>

namespace {
SpeedTestRun::Step stepOf(SpeedTestPhase phase) {
    return phase == SpeedTestPhase::download ? SpeedTestRun::Step::download : SpeedTestRun::Step::upload;
}
} // namespace

SpeedTestRun::SpeedTestRun(SpeedTestService& service, QObject* parent)
    : QObject(parent)
    , m_service(service) {}

SpeedTestRun::~SpeedTestRun() {
    m_cancel.cancel();
}

bool SpeedTestRun::start() {
    if (m_running) return false;
    m_running = true;
    m_result = {};
    m_cancel = CancelToken();
    hc::detach(execute(m_cancel), QStringLiteral("Speed test"));
    return true;
}

void SpeedTestRun::cancel() {
    m_cancel.cancel();
}

QCoro::Task<> SpeedTestRun::execute(CancelToken cancel) {
    const QPointer<SpeedTestRun> self(this);
    SpeedTestResult result;
    try {
        emit stepStarted(Step::latency);
        const std::optional<int> latency = co_await m_service.measureLatency(cancel);
        if (!self) co_return;
        m_result.latencyMs = latency;
        // A cancelled latency step gets no stepFinished; the service's run() then checks the same
        // token and returns before any transfer.
        if (!cancel.isCancelled()) emit stepFinished(Step::latency);

        const auto onPhaseResult = [this, self](SpeedTestPhase phase, std::optional<SpeedTestFigure> figure) {
            if (!self) return;
            (phase == SpeedTestPhase::download ? m_result.download : m_result.upload) = figure;
            emit stepFinished(stepOf(phase));
        };
        const auto onPhaseStart = [this, self](SpeedTestPhase phase) {
            if (self) emit stepStarted(stepOf(phase));
        };
        const auto onSample = [this, self](const SpeedTestSample& sample) {
            if (self) emit sampled(sample);
        };
        result = co_await m_service.run(onPhaseResult, onPhaseStart, onSample, cancel);
        if (!self) co_return;
    } catch (...) {
        // The service went away under the run: report what was measured, as cancelled.
        if (!self) co_return;
        AppLogger::warn(QStringLiteral("Speed test ended early: ") + describeError(std::current_exception()));
        // Keeps the latency and any phase figures already reported.
        result = m_result;
        result.cancelled = true;
    }
    // The service's result never carries latency, so the one measured here is kept.
    result.latencyMs = m_result.latencyMs;
    m_result = result;
    m_result.cancelled = m_result.cancelled || cancel.isCancelled();
    // Cleared before finished is emitted, so a slot may call start() again.
    m_running = false;
    emit finished(m_result);
}

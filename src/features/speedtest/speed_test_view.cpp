/*
 * Maps a speed test state and the current strings to a flat SpeedTestView holding every label,
 * card, step and flag the screen shows. compute sets the labels and meter from the status. It then
 * derives the button, cards, stepper and progress flags from the status and from which results are
 * present. No state is kept between calls.
 */
#include "features/speedtest/speed_test_view.h"

#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

namespace {

const QString kNoFigure = QStringLiteral("–");

// This relies on the declared order of SpeedTestStatus: a status counts as after a step when its
// value is larger.
bool after(SpeedTestStatus status, SpeedTestStatus step) {
    return int(status) > int(step);
}

// A recorded result takes precedence over failure, and failure over the active flag.
StepState step(bool active, bool done, bool failed) {
    if (done) return StepState::done;
    if (failed) return StepState::failed;
    return active ? StepState::active : StepState::inactive;
}

} // namespace

QString SpeedTestView::formatMbps(std::optional<double> mbps) {
    if (!mbps) return kNoFigure;
    // For example, 123.4 becomes "123" and 42.36 becomes "42.4".
    return QString::number(*mbps, 'f', *mbps >= 100 ? 0 : 1);
}

SpeedTestView SpeedTestView::compute(const SpeedTestState& state, const AppStrings& strings) {
    SpeedTestView view;
    const SpeedTestStatus status = state.status;
    switch (status) {
    case SpeedTestStatus::idle:
        view.phaseLabel = strings.speedTestTitle.toString();
        view.subtitle = strings.speedIdleHint.toString();
        view.meter = MeterState::idle;
        break;
    case SpeedTestStatus::testingLatency:
        view.phaseLabel = view.subtitle = strings.speedTestingLatency.toString();
        view.meter = MeterState::running;
        view.highlightedCard = 0;
        break;
    case SpeedTestStatus::testingDownload:
        view.phaseLabel = view.subtitle = strings.speedTestingDownload.toString();
        view.meter = MeterState::running;
        view.highlightedCard = 1;
        break;
    case SpeedTestStatus::testingUpload:
        view.phaseLabel = view.subtitle = strings.speedTestingUpload.toString();
        view.meter = MeterState::running;
        view.highlightedCard = 2;
        break;
    case SpeedTestStatus::done:
        view.phaseLabel = strings.speedDone.toString();
        view.subtitle = strings.speedComplete.toString();
        view.meter = MeterState::done;
        break;
    case SpeedTestStatus::failed:
        view.phaseLabel = strings.speedTestFailed.toString();
        view.subtitle = strings.speedFailedHint.toString();
        view.meter = MeterState::failed;
        break;
    }
    // The order is upload, then download, then 0. A finished run settles on upload; a run that
    // failed after its download settles on the download figure.
    view.settledMbps = state.uploadMbps.value_or(state.downloadMbps.value_or(0.0));

    const bool running = state.running();
    view.buttonEnabled = !running;
    // While running, the button repeats the phase label. Otherwise it reads Start when idle and
    // Again after done or failed.
    view.buttonText = running                           ? view.phaseLabel
                      : status == SpeedTestStatus::idle ? strings.speedStart.toString()
                                                        : strings.speedAgain.toString();

    view.cards[0] = state.latencyMs
                        ? TextFormat::fill(strings.speedMsValue, u"{ms}", QString::number(*state.latencyMs))
                        : kNoFigure;
    view.cards[1] = TextFormat::fill(strings.speedMbpsValue, u"{mbps}", formatMbps(state.downloadMbps));
    view.cards[2] = TextFormat::fill(strings.speedMbpsValue, u"{mbps}", formatMbps(state.uploadMbps));

    const bool failed = status == SpeedTestStatus::failed;
    view.steps[0] = step(status == SpeedTestStatus::testingLatency, state.latencyMs.has_value(), false);
    // A step is marked failed only when the run failed without that step's result. Steps that
    // completed before the failure still show done.
    view.steps[1] = step(status == SpeedTestStatus::testingDownload, state.downloadMbps.has_value(),
                         failed && !state.downloadMbps);
    view.steps[2] = step(status == SpeedTestStatus::testingUpload, state.uploadMbps.has_value(),
                         failed && !state.uploadMbps);
    // A connector lights once the step before it has a result or the status has moved past that
    // step.
    view.connectorsLit[0] = state.latencyMs.has_value() || after(status, SpeedTestStatus::testingLatency);
    view.connectorsLit[1] = state.downloadMbps.has_value() || after(status, SpeedTestStatus::testingDownload);

    view.progressVisible = running;
    // Only latency testing shows an indeterminate bar.
    view.progressIndeterminate = status == SpeedTestStatus::testingLatency;
    return view;
}

/*
 * Exposes the speed test's state to QML as properties backed by a cached SpeedTestView. recompute
 * rebuilds that view when the test's status or the language changes, then emits both changed and
 * liveChanged. The live getters (meterValue, progress) read the controller's state directly.
 * Because of this, the service's liveChanged is passed straight through to QML without rebuilding
 * the view.
 */
#include "features/speedtest/speed_test_screen_controller.h"

#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "features/speedtest/speed_test_history_model.h"
#include "features/speedtest/wave_meter.h"
#include "services/speedtest/speed_test_controller.h"

SpeedTestScreenController::SpeedTestScreenController(SpeedTestController& speedTest,
                                                     LanguageController& language,
                                                     SpeedTestHistoryModel* history, QObject* parent)
    : QObject(parent)
    , m_speedTest(speedTest)
    , m_language(language)
    , m_history(history) {
    connect(&m_speedTest, &SpeedTestController::stateChanged, this, &SpeedTestScreenController::recompute);
    connect(&m_speedTest, &SpeedTestController::liveChanged, this, &SpeedTestScreenController::liveChanged);
    connect(&m_language, &LanguageController::languageChanged, this, &SpeedTestScreenController::recompute);
    recompute();
}

SpeedTestScreenController::~SpeedTestScreenController() = default;

// QML obtains the singleton through this function. It returns the instance already registered for
// the engine rather than building a new one.
SpeedTestScreenController* SpeedTestScreenController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<SpeedTestScreenController>(engine);
}

void SpeedTestScreenController::recompute() {
    m_view = SpeedTestView::compute(m_speedTest.state(), m_language.strings());
    emit changed();
    // The gauge's value follows the status too (the final figure once done).
    emit liveChanged();
}

SpeedTestStatus SpeedTestScreenController::status() const {
    return m_speedTest.state().status;
}

bool SpeedTestScreenController::running() const {
    return m_speedTest.state().running();
}

// During download or upload the gauge tracks the live rate. After done or failed it shows the
// view's settled figure. Idle and latency testing show 0.
double SpeedTestScreenController::meterValue() const {
    const SpeedTestState& state = m_speedTest.state();
    switch (state.status) {
    case SpeedTestStatus::testingDownload:
    case SpeedTestStatus::testingUpload:
        return state.liveMbps;
    case SpeedTestStatus::done:
    case SpeedTestStatus::failed:
        return m_view.settledMbps;
    default:
        return 0.0;
    }
}

double SpeedTestScreenController::progress() const {
    return m_speedTest.state().progress;
}

// Each colour is taken from WaveMeter's tint for a meter state, so labels and steps match the
// gauge.
QColor SpeedTestScreenController::idleColor() const {
    return WaveMeter::tintOf(MeterState::idle);
}

QColor SpeedTestScreenController::runningColor() const {
    return WaveMeter::tintOf(MeterState::running);
}

QColor SpeedTestScreenController::doneColor() const {
    return WaveMeter::tintOf(MeterState::done);
}

QColor SpeedTestScreenController::failedColor() const {
    return WaveMeter::tintOf(MeterState::failed);
}

void SpeedTestScreenController::start() {
    // Whether a press during a run is ignored is decided by SpeedTestController; buttonEnabled
    // already disables the button while running.
    m_speedTest.start();
}

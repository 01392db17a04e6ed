/*
 * Keeps one WaveParams value derived from the connection controller's state and latency together
 * with the personalization state. It recomputes that value on each change signal from either
 * controller and emits changed only when the result differs. QML reaches the instance through
 * create(), which looks it up in the engine instead of building a new one.
 */
#include "features/shared/app_wave_params.h"

#include "core/qml/engine_instance.h"
#include "core/theme/personalization_controller.h"
#include "services/connection/connection_controller.h"

namespace {

// Maps each connection status to a wave motion: requesting a profile and connecting both count as
// busy, and a pending config and disconnecting both count as settling.
WaveMotion motionOf(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::idle:
        return WaveMotion::calm;
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        return WaveMotion::busy;
    case ConnectionStatus::configPending:
    case ConnectionStatus::disconnecting:
        return WaveMotion::settling;
    case ConnectionStatus::error:
        return WaveMotion::failed;
    case ConnectionStatus::connected:
        return WaveMotion::live;
    }
    // Reached only for a status value outside the enum's named cases.
    return WaveMotion::calm;
}

} // namespace

AppWaveParams::AppWaveParams(ConnectionController& connection, PersonalizationController& personalization,
                             QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_personalization(personalization) {
    connect(&connection, &ConnectionController::changed, this, &AppWaveParams::recompute);
    connect(&personalization, &PersonalizationController::changed, this, &AppWaveParams::recompute);
    // Run once here so the properties hold real values before the first change signal arrives.
    recompute();
}

AppWaveParams* AppWaveParams::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<AppWaveParams>(engine);
}

QColor AppWaveParams::accent() const {
    return m_params.accent ? QColor::fromRgba(*m_params.accent) : QColor();
}

bool AppWaveParams::reduceMotion() const {
    return m_personalization.state().reduceMotion;
}

void AppWaveParams::recompute() {
    const HcConnectionState& state = m_connection.state();
    const int latency = m_connection.latencyMs();
    // A measured latency (zero or more) wins; a negative one falls back to the location's ping,
    // which may itself be absent. E.g. latencyMs -1 with pingMs 40 passes 40.
    const WaveParams next = WaveParams::compute(
        motionOf(state.status), latency >= 0 ? std::optional(latency) : state.location.pingMs,
        m_personalization.state(), state.location.region, state.location.isAuto);
    // Equal params emit nothing, so bound QML properties are not re-read on controller changes
    // that leave the waves as they were.
    if (next == m_params) return;
    m_params = next;
    emit changed();
}

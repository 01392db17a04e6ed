/*
 * Adapts the connection controller's manager to ConnectionPort. Each controller change rebuilds
 * the whole HomeConnectionState snapshot from the manager's state plus the controller's latency
 * and demo mark. Every operation is forwarded to the manager and its task is detached, except
 * disconnect, whose task goes back to the caller.
 */
#include "features/shared/manager_connection.h"

#include "core/async/detach.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"

ManagerConnection::ManagerConnection(ConnectionController& controller, QObject* parent)
    : ConnectionPort(parent)
    , m_controller(controller) {
    // The controller follows every change of the manager and of the demo mark.
    connect(&m_controller, &ConnectionController::changed, this, &ManagerConnection::refresh);
    refresh();
}

void ManagerConnection::refresh() {
    const HcConnectionState& managed = m_controller.manager().state();
    // Built fresh each time so no field of an older snapshot survives.
    HomeConnectionState next;
    next.status = managed.status;
    next.location = managed.location;
    next.connectedAt = managed.connectedAt;
    next.error = managed.error;
    // A negative latency leaves latencyMs absent.
    if (m_controller.latencyMs() >= 0) next.latencyMs = m_controller.latencyMs();
    next.demo = m_controller.demo();
    m_state = std::move(next);
    // Emits on every controller change, even when the new snapshot equals the old one.
    emit stateChanged();
}

void ManagerConnection::toggle(bool subscriptionActive) {
    hc::detach(m_controller.manager().toggle(subscriptionActive), QStringLiteral("Connect toggle"));
}

void ManagerConnection::connectNow(bool subscriptionActive) {
    hc::detach(m_controller.manager().connect(subscriptionActive), QStringLiteral("Connect"));
}

QCoro::Task<> ManagerConnection::disconnectNow() {
    // Returned rather than detached, so the caller can await the disconnect.
    return m_controller.manager().disconnect();
}

void ManagerConnection::restart(bool subscriptionActive) {
    hc::detach(m_controller.manager().restart(subscriptionActive), QStringLiteral("Reconnecting"));
}

void ManagerConnection::selectLocation(const LocationItem& location, bool subscriptionActive) {
    hc::detach(m_controller.manager().selectLocation(location, subscriptionActive),
               QStringLiteral("Selecting a location"));
}

void ManagerConnection::hydrateLocations(const QList<LocationItem>& locations) {
    m_controller.manager().hydrateLocations(locations);
}

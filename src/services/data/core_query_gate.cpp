#include "services/data/core_query_gate.h"

#include "core/network/offline_flag.h"
#include "services/session/session_controller.h"

CoreQueryGate::CoreQueryGate(OfflineFlag& offline, SessionController& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_authenticated(session.phase() == SessionPhase::authenticated) {
    connect(&offline, &OfflineFlag::changed, this, &CoreQueryGate::changed);
    connect(&session, &SessionController::stateChanged, this,
            [this] { follow(m_session.phase() == SessionPhase::authenticated); });
    connect(&session, &SessionController::signingOut, this, [this] { follow(false); });
}

void CoreQueryGate::follow(bool authenticated) {
    if (authenticated == m_authenticated) return;
    m_authenticated = authenticated;
    ++m_epoch;
    emit changed();
}

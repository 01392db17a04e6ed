#pragma once

#include "features/shared/connection_port.h"
#include "services/connection/hc_connection_state.h"

// A connection that never connects: it keeps the selection, fills it in from fresh
// lists like the manager does, and takes any state a test sets with setState().
class DetachedConnection : public ConnectionPort {
public:
    DetachedConnection() { m_state.location = HcConnectionState::autoLocation(); }

    const HomeConnectionState& state() const override { return m_state; }
    void setState(HomeConnectionState state) {
        m_state = std::move(state);
        emit stateChanged();
    }

    void toggle(bool) override {}
    void connectNow(bool subscriptionActive) override { toggle(subscriptionActive); }
    QCoro::Task<> disconnectNow() override {
        if (m_state.status != ConnectionStatus::idle) {
            m_state.status = ConnectionStatus::idle;
            m_state.connectedAt.reset();
            m_state.error.reset();
            emit stateChanged();
        }
        co_return;
    }
    void restart(bool subscriptionActive) override { toggle(subscriptionActive); }
    void selectLocation(const LocationItem& location, bool) override {
        m_state.location = location;
        emit stateChanged();
    }
    void hydrateLocations(const QList<LocationItem>& locations) override {
        for (const LocationItem& location : locations) {
            const bool same = !m_state.location.isAuto && location.id == m_state.location.id;
            const bool first = m_state.location.isAuto && m_state.status == ConnectionStatus::idle &&
                               location.online && !location.isAuto;
            if (same || first) {
                m_state.location = location;
                emit stateChanged();
                return;
            }
        }
    }

private:
    HomeConnectionState m_state;
};

#pragma once

#include "features/shared/connection_port.h"

class ConnectionController;

// The connection manager behind the screens: its published state, with the demo mark
// the connection controller learns from the engine, and its operations run detached.
class ManagerConnection : public ConnectionPort {
    Q_OBJECT
public:
    explicit ManagerConnection(ConnectionController& controller, QObject* parent = nullptr);

    const HomeConnectionState& state() const override { return m_state; }

    void toggle(bool subscriptionActive) override;
    void connectNow(bool subscriptionActive) override;
    QCoro::Task<> disconnectNow() override;
    void restart(bool subscriptionActive) override;
    void selectLocation(const LocationItem& location, bool subscriptionActive) override;
    void hydrateLocations(const QList<LocationItem>& locations) override;

private:
    void refresh();

    ConnectionController& m_controller;
    HomeConnectionState m_state;
};

#pragma once

#include "features/shared/connection_port.h"

// The connection until the connection manager stands behind the screens: it keeps the
// selection (stored as last_location_id, filled in from fresh lists) and stays idle; it
// never pretends to connect. Tests and screenshots set any state with setState().
class DetachedConnection : public ConnectionPort {
    Q_OBJECT
public:
    explicit DetachedConnection(QObject* parent = nullptr);

    const HomeConnectionState& state() const override { return m_state; }
    void setState(HomeConnectionState state);

    void toggle(bool subscriptionActive) override;
    void connectNow(bool subscriptionActive) override;
    QCoro::Task<> disconnectNow() override;
    void restart(bool subscriptionActive) override;
    void selectLocation(const LocationItem& location, bool subscriptionActive) override;
    void hydrateLocations(const QList<LocationItem>& locations) override;

private:
    void storeSelection();

    HomeConnectionState m_state;
};

#pragma once

#include "core/async/observable_flag.h"

class SubscriptionValue;

// Whether the subscription allows connecting: the subscription value holds an
// answer (not a failure) that is active and not expired. False before its first
// answer; during a recomputation the last answer stands. Building it observes the
// subscription value.
class CanConnectValue : public ObservableFlag {
    Q_OBJECT
public:
    explicit CanConnectValue(SubscriptionValue& subscription, QObject* parent = nullptr);

private:
    void update();

    SubscriptionValue& m_subscription;
};

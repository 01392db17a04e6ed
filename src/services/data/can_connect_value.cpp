#include "services/data/can_connect_value.h"

#include "services/data/subscription_value.h"

CanConnectValue::CanConnectValue(SubscriptionValue& subscription, QObject* parent)
    : ObservableFlag(false, parent)
    , m_subscription(subscription) {
    connect(&subscription, &AsyncValueBase::changed, this, &CanConnectValue::update);
    subscription.ensure();
    update();
}

void CanConnectValue::update() {
    const auto& value = m_subscription.value();
    set(!m_subscription.hasError() && value && m_subscription.allowsConnecting(*value));
}

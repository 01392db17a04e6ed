#include "services/data/essentials_prefetch.h"

#include "services/data/locations_value.h"
#include "services/data/subscription_value.h"

QCoro::Task<> prefetchEssentials(SubscriptionValue& subscription, LocationsValue& locations) {
    // Both start before either is waited for.
    QCoro::Task<SubscriptionInfo> subscriptionAnswer = subscription.result();
    QCoro::Task<QList<LocationItem>> locationsAnswer = locations.result();
    try {
        co_await std::move(subscriptionAnswer);
    } catch (...) {
        // Shown by the value itself.
    }
    try {
        co_await std::move(locationsAnswer);
    } catch (...) {
        // Shown by the value itself.
    }
}

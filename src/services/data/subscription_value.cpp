/*
 * Computes the subscription value and decides whether a record allows connecting. compute emits
 * the saved record first, then passes networkFirst a start, a save and a fallback built from that
 * same saved copy.
 */
#include "services/data/subscription_value.h"

#include "services/core_api/core_gateway.h"
#include "services/data/data_cache.h"

SubscriptionValue::SubscriptionValue(DataContext& context, QObject* parent)
    : CoreDataValue(context, parent) {}

bool SubscriptionValue::allowsConnecting(const SubscriptionInfo& subscription) const {
    // Expiry is checked against the context's clock, so an active record that is past its end does
    // not allow connecting.
    return subscription.isActive() && !subscription.isExpired(m_context.clock());
}

QCoro::Task<SubscriptionInfo> SubscriptionValue::compute(Run run) {
    if (!canQueryCore()) co_return CoreGateway::noSubscription();
    const std::optional<SubscriptionInfo> saved =
        DataCache::readOne(PrefKeys::cacheSubscription, &SubscriptionInfo::fromJson);
    if (saved) run.emitValue(*saved);
    CoreGateway& gateway = m_context.gateway;
    const std::function<QCoro::Task<SubscriptionInfo>()> start = [&gateway] {
        return gateway.subscription();
    };
    const std::function<QCoro::Task<>(SubscriptionInfo)> save = [](const SubscriptionInfo& fresh) {
        return DataCache::writeOne(PrefKeys::cacheSubscription, fresh);
    };
    const std::function<std::optional<SubscriptionInfo>()> fallback = [saved] { return saved; };
    co_return co_await networkFirst(std::move(run), start, save, fallback);
}

#pragma once

#include "core/models/subscription_info.h"
#include "services/data/core_data_value.h"

// The account's subscription. Shows the saved record at once, then the fresh one;
// offline it stays on the saved record. Not signed in: the "no subscription" record.
class SubscriptionValue : public CoreDataValue<SubscriptionInfo> {
public:
    explicit SubscriptionValue(DataContext& context, QObject* parent = nullptr);

    // Active and not expired, by the context's clock.
    bool allowsConnecting(const SubscriptionInfo& subscription) const;

private:
    QCoro::Task<SubscriptionInfo> compute(Run run) override;
};

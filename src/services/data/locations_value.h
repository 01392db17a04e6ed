#pragma once

#include "core/models/location_item.h"
#include "services/data/core_data_value.h"

#include <QDateTime>
#include <QList>

#include <optional>

class PersonalLocations;
class SubscriptionValue;

// Every location the account may connect to: Core's (REALITY nodes left out)
// followed by the personal ones while the subscription allows connecting.
//
// Fast path: with a saved subscription that allows connecting and saved personal
// locations, the saved lists answer at once, and a background revalidation fetches
// at most once per revalidation window; it recomputes the value only when the
// fresh list differs in any field. Otherwise the value fetches (network first, the
// saved Core list on failure) and follows the subscription value: it recomputes
// when the subscription starts or stops allowing connecting, or fails.
class LocationsValue : public CoreDataValue<QList<LocationItem>> {
public:
    LocationsValue(DataContext& context, SubscriptionValue& subscription, PersonalLocations& personal,
                   QObject* parent = nullptr);

    // Also sends a fresh personal access request rather than joining one in flight, and
    // skips the fast path: the answer is a fetch (network first), whatever the window.
    void refresh() override;

    // When the value last started a network fetch (the fast path's window).
    std::optional<QDateTime> lastFetchAt() const { return m_lastFetchAt; }

private:
    struct Fetched {
        QList<LocationItem> locations;
        // Core answered and its answer was saved.
        bool fresh = false;
    };

    QCoro::Task<QList<LocationItem>> compute(Run run) override;
    // `run` null: the background revalidation, which does not follow the subscription.
    QCoro::Task<Fetched> fetchLocations(const Run* run);
    QCoro::Task<> revalidate(QList<LocationItem> shown);
    // The subscription value's state as this value uses it; none before its first answer.
    std::optional<int> subscriptionUse() const;
    void followSubscription();

    SubscriptionValue& m_subscription;
    PersonalLocations& m_personal;
    std::optional<QDateTime> m_lastFetchAt;
    // The subscription use the current computation answered with, when it follows it.
    std::optional<int> m_followedUse;
    // The next computation is a user's refresh.
    bool m_refreshRequested = false;
    quint64 m_fetchesStarted = 0;
    quint64 m_lastSavedFetch = 0;
};

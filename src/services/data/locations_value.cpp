/*
 * Computes the locations value from Core's list, with REALITY nodes removed, plus personal
 * locations while the subscription allows connecting. compute either answers from the saved lists
 * and starts a detached revalidation, or awaits fetchLocations, which writes the cache only while
 * it is still current. m_followedUse holds the subscription state a computation relied on, and
 * followSubscription invalidates the value when that state changes. m_fetchesStarted and
 * m_lastSavedFetch stop a background fetch from saving once a newer fetch has saved.
 */
#include "services/data/locations_value.h"

#include "core/async/detach.h"
#include "services/core_api/core_gateway.h"
#include "services/data/data_cache.h"
#include "services/data/personal_locations.h"
#include "services/data/subscription_value.h"

#include <QPointer>

namespace {

// REALITY nodes are left out of every list the client shows.
QList<LocationItem> withoutReality(QList<LocationItem> locations) {
    // Security is matched case-insensitively, so "REALITY" is removed too; items with no
    // connection test or no security are kept.
    locations.removeIf([](const LocationItem& location) {
        return location.connectionTest && location.connectionTest->security &&
               location.connectionTest->security->compare(QLatin1String("reality"), Qt::CaseInsensitive) == 0;
    });
    return locations;
}

QList<LocationItem> savedCoreLocations() {
    return DataCache::readList(PrefKeys::cacheLocations, &LocationItem::fromJson);
}

} // namespace

LocationsValue::LocationsValue(DataContext& context, SubscriptionValue& subscription,
                               PersonalLocations& personal, QObject* parent)
    : CoreDataValue(context, parent)
    , m_subscription(subscription)
    , m_personal(personal) {
    connect(&subscription, &AsyncValueBase::changed, this, &LocationsValue::followSubscription);
    // Any change of the query gate drops the personal access request in flight, so the next load
    // sends its own request instead of joining one that may answer for another account.
    connect(&context.gate, &CoreQueryGate::changed, this, [&personal] { personal.dropFetchInFlight(); });
}

void LocationsValue::refresh() {
    m_personal.dropFetchInFlight();
    // A user asking for fresh data gets a fetch and its outcome, not the saved lists.
    m_refreshRequested = true;
    CoreDataValue::refresh();
}

// Encodes the subscription state: -1 when it failed, 1 when it allows connecting, 0 when it does
// not, and none before its first value.
std::optional<int> LocationsValue::subscriptionUse() const {
    if (m_subscription.hasError()) return -1;
    if (!m_subscription.value()) return std::nullopt;
    return m_subscription.allowsConnecting(*m_subscription.value()) ? 1 : 0;
}

void LocationsValue::followSubscription() {
    // Only a computation that recorded a use follows the subscription, and a subscription with no
    // value yet triggers nothing.
    if (!m_followedUse) return;
    const std::optional<int> use = subscriptionUse();
    if (use && *use != *m_followedUse) invalidate();
}

QCoro::Task<QList<LocationItem>> LocationsValue::compute(Run run) {
    // Cleared first, so subscription changes are ignored until fetchLocations records the use this
    // computation relies on.
    m_followedUse.reset();
    const bool refreshing = std::exchange(m_refreshRequested, false);
    if (!canQueryCore()) co_return {};
    const std::optional<SubscriptionInfo> savedSubscription =
        DataCache::readOne(PrefKeys::cacheSubscription, &SubscriptionInfo::fromJson);
    const QList<LocationItem> savedPersonal = co_await m_personal.saved();
    if (!run.current()) co_return {};

    const QDateTime now = m_context.clock();
    if (!refreshing && savedSubscription && m_subscription.allowsConnecting(*savedSubscription) &&
        !savedPersonal.isEmpty()) {
        const QList<LocationItem> shown = savedCoreLocations() + savedPersonal;
        // A clock set back since the last fetch does not hold revalidation off.
        const qint64 since = m_lastFetchAt ? m_lastFetchAt->msecsTo(now) : -1;
        if (since >= 0 && since <= m_context.durations.revalidationWindow.count()) co_return shown;
        m_lastFetchAt = now;
        // Detached, so the fast answer does not wait on the network; revalidate invalidates the
        // value later if Core's answer differs.
        hc::detach(revalidate(shown), QStringLiteral("Locations revalidation"));
        co_return shown;
    }
    m_lastFetchAt = now;
    Fetched fetched = co_await fetchLocations(&run);
    co_return std::move(fetched.locations);
}

QCoro::Task<LocationsValue::Fetched> LocationsValue::fetchLocations(const Run* run) {
    QPointer<LocationsValue> self(this);
    const quint64 fetchNumber = ++m_fetchesStarted;
    const quint64 epoch = m_context.gate.accountEpoch();
    // Only the current computation writes and marks; the background revalidation
    // only while no newer fetch has saved and the account is the same.
    auto current = [&] {
        if (run) return run->current();
        return self && self->m_lastSavedFetch <= fetchNumber && self->m_context.gate.accountEpoch() == epoch;
    };

    Fetched fetched;
    CoreGateway& gateway = m_context.gateway;
    const std::function<QCoro::Task<QList<LocationItem>>()> start = [&gateway] {
        return gateway.locations();
    };
    std::exception_ptr failure;
    try {
        fetched.locations = withoutReality(co_await fetch(start));
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken fetch answers an empty, not-fresh result and touches neither the cache nor the
    // flag.
    if (!current()) co_return {};
    if (!failure) {
        // Set before the write's wait, so an earlier background fetch stops counting as current
        // during the write.
        m_lastSavedFetch = fetchNumber;
        co_await DataCache::writeList(PrefKeys::cacheLocations, fetched.locations);
        if (!current()) co_return {};
        fetched.fresh = true;
        markCacheState(false);
    } else {
        // The saved Core list stands in for the failed fetch. The flag is raised only when that
        // list is not empty, and the personal locations are still added.
        fetched.locations = savedCoreLocations();
        if (!fetched.locations.isEmpty()) markCacheState(true);
    }

    SubscriptionInfo subscription;
    try {
        subscription = co_await m_subscription.result();
    } catch (...) {
        // Its failure is this value's failure, until the subscription answers again.
        if (run && run->current()) m_followedUse = -1;
        throw;
    }
    if (!current()) co_return {};
    const bool allowed = m_subscription.allowsConnecting(subscription);
    if (run) m_followedUse = allowed ? 1 : 0;
    if (allowed) {
        const std::function<bool()> stillWanted = current;
        const QList<LocationItem> personal = co_await m_personal.load(gateway, stillWanted);
        if (!current()) co_return {};
        fetched.locations += personal;
    } else {
        // A subscription that does not allow connecting deletes the saved personal access, so the
        // next fast-path check finds it empty and fetches.
        co_await m_personal.forget();
    }
    co_return fetched;
}

QCoro::Task<> LocationsValue::revalidate(QList<LocationItem> shown) {
    // Guarded pointer, because the detached task may outlive this object.
    QPointer<LocationsValue> self(this);
    Fetched fetched;
    try {
        fetched = co_await fetchLocations(nullptr);
    } catch (...) {
        // A failed revalidation leaves the saved lists as they are.
        co_return;
    }
    // Any field counts: an online flag or a probe description may have changed.
    if (self && fetched.fresh && fetched.locations != shown) self->invalidate();
}

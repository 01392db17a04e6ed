/*
 * Supplies the signed-in user's profile through networkFirst. It is given a fetch through the
 * gateway's me() call, a write of the fresh profile under the user cache key, and a read of that
 * key back. Without core access, compute answers none at once and calls none of them.
 */
#include "services/data/user_profile_value.h"

#include "services/core_api/core_gateway.h"
#include "services/data/data_cache.h"

namespace {

QCoro::Task<std::optional<UserProfile>> fetchProfile(CoreGateway& gateway) {
    co_return co_await gateway.me();
}

} // namespace

UserProfileValue::UserProfileValue(DataContext& context, QObject* parent)
    : CoreDataValue(context, parent) {}

QCoro::Task<std::optional<UserProfile>> UserProfileValue::compute(Run run) {
    if (!canQueryCore()) co_return std::nullopt;
    using Answer = std::optional<UserProfile>;
    const std::function<QCoro::Task<Answer>()> start = [&gateway = m_context.gateway] {
        return fetchProfile(gateway);
    };
    const std::function<QCoro::Task<>(Answer)> save = [](const Answer& fresh) {
        return DataCache::writeOne(PrefKeys::cacheUser, *fresh);
    };
    const std::function<std::optional<Answer>()> saved = []() -> std::optional<Answer> {
        Answer profile = DataCache::readOne(PrefKeys::cacheUser, &UserProfile::fromJson);
        // A missing cache entry becomes an outer none, so it is kept apart from a saved profile.
        if (!profile) return std::nullopt;
        return profile;
    };
    co_return co_await networkFirst(std::move(run), start, save, saved);
}

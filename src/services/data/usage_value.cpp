/*
 * Builds the traffic usage value from three functions handed to networkFirst: the gateway's usage
 * call, a write of each non-empty answer under the usage cache key, and a read of that key back.
 * Each compute first cancels the connected refresh, and arms it again only when the core can be
 * queried.
 */
#include "services/data/usage_value.h"

#include "services/core_api/core_gateway.h"
#include "services/data/connected_flag.h"
#include "services/data/data_cache.h"

namespace {

QCoro::Task<> saveUsage(std::optional<UsageSummary> fresh) {
    // A none answer writes nothing, so the summary cached earlier stays as it was.
    if (fresh) co_await DataCache::writeOne(PrefKeys::cacheUsage, *fresh);
}

} // namespace

UsageValue::UsageValue(DataContext& context, ConnectedFlag& connected, QObject* parent)
    : CoreDataValue(context, parent)
    , m_refresh(*this, connected) {}

QCoro::Task<std::optional<UsageSummary>> UsageValue::compute(Run run) {
    using Answer = std::optional<UsageSummary>;
    m_refresh.cancel();
    if (!canQueryCore()) co_return std::nullopt;
    m_refresh.arm();
    const std::function<QCoro::Task<Answer>()> start = [&gateway = m_context.gateway] {
        return gateway.usage();
    };
    const std::function<QCoro::Task<>(Answer)> save = saveUsage;
    const std::function<std::optional<Answer>()> saved = []() -> std::optional<Answer> {
        Answer usage = DataCache::readOne(PrefKeys::cacheUsage, &UsageSummary::fromJson);
        if (!usage) return std::nullopt;
        return usage;
    };
    co_return co_await networkFirst(std::move(run), start, save, saved);
}

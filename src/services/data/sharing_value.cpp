/*
 * Computes the sharing overview. The refresh timer is cancelled at every computation and re-armed
 * only when Core can be queried. The fetch then runs, and any failure becomes none.
 */
#include "services/data/sharing_value.h"

#include "services/core_api/core_gateway.h"
#include "services/data/connected_flag.h"

namespace {

QCoro::Task<std::optional<SharingOverview>> fetchSharing(CoreGateway& gateway) {
    co_return co_await gateway.sharing();
}

} // namespace

SharingValue::SharingValue(DataContext& context, ConnectedFlag& connected, QObject* parent)
    : CoreDataValue(context, parent)
    , m_refresh(*this, connected) {}

QCoro::Task<std::optional<SharingOverview>> SharingValue::compute(Run run) {
    m_refresh.cancel();
    if (!canQueryCore()) co_return std::nullopt;
    m_refresh.arm();
    const std::function<QCoro::Task<std::optional<SharingOverview>>()> start =
        [&gateway = m_context.gateway] { return fetchSharing(gateway); };
    std::optional<SharingOverview> overview;
    try {
        overview = co_await fetch(start);
    } catch (...) {
        // Sharing is a courtesy on its screens: no answer reads as nothing shared.
        co_return std::nullopt;
    }
    // The sync callback receives only present overviews, and only from a computation that is still
    // current.
    if (run.current() && m_sync && overview) m_sync(*overview);
    co_return overview;
}

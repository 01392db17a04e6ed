#pragma once

#include "core/models/sharing_overview.h"
#include "services/data/core_data_value.h"

#include <functional>
#include <optional>

class ConnectedFlag;

// The account's sharing overview; none on any failure and when not signed in. It
// has no saved copy and never marks the cached-data flag. Refreshes every
// connected-refresh interval while connected.
class SharingValue : public CoreDataValue<std::optional<SharingOverview>> {
public:
    // Receives every fresh overview (the custom servers' shared-server synchronisation).
    using Sync = std::function<void(const SharingOverview&)>;

    SharingValue(DataContext& context, ConnectedFlag& connected, QObject* parent = nullptr);

    void setSync(Sync sync) { m_sync = std::move(sync); }

private:
    QCoro::Task<std::optional<SharingOverview>> compute(Run run) override;

    ConnectedRefresh m_refresh;
    Sync m_sync;
};

#pragma once

#include "core/models/usage_summary.h"
#include "services/data/core_data_value.h"

#include <optional>

class ConnectedFlag;

// Traffic usage, network first; the saved record when the fetch fails. None when
// the server has no usage (then nothing is saved) or when not signed in. Refreshes
// every connected-refresh interval while connected.
class UsageValue : public CoreDataValue<std::optional<UsageSummary>> {
public:
    UsageValue(DataContext& context, ConnectedFlag& connected, QObject* parent = nullptr);

private:
    QCoro::Task<std::optional<UsageSummary>> compute(Run run) override;

    ConnectedRefresh m_refresh;
};

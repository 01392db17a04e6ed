#pragma once

#include "core/models/device_item.h"
#include "core/models/location_item.h"
#include "core/models/plan.h"
#include "core/models/sharing_overview.h"
#include "core/models/subscription_info.h"
#include "core/models/usage_summary.h"
#include "core/models/user_profile.h"

#include <QList>
#include <QVariant>

#include <optional>

// The cached data values as QML reads them: maps with the records' JSON member
// names (what the records' writers produce), plus the derived figures screens show.
// Absent records are null. Share links, subscription addresses and probe
// descriptions stay out: they carry credentials, and screens act on ids.
namespace DataVariants {

QVariant of(const SubscriptionInfo& subscription);
QVariant of(const QList<DeviceItem>& devices);
QVariant of(const QList<LocationItem>& locations);
QVariant of(const QList<Plan>& plans);
QVariant of(const std::optional<UsageSummary>& usage);
QVariant of(const std::optional<UserProfile>& profile);
QVariant of(const std::optional<SharingOverview>& sharing);

} // namespace DataVariants

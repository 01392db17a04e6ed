#pragma once

#include "core/models/device_item.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class CommandContext;
struct AppStrings;

// The account's devices as the device commands see and report them: what the devices
// screen shows (removed ones hidden, this one marked), never the public ids the
// tunnel grants are tied to.
class DeviceView {
public:
    // The devices value fetched again now (network first, the saved list when Core
    // cannot be reached). Throws what the value holds on failure.
    static QCoro::Task<QList<DeviceItem>> fresh(std::shared_ptr<CommandContext> context);
    // {"id", "name", "platform", "current", "created_at", "last_seen_at"}; dates in
    // ISO 8601 or null.
    static QJsonObject data(const DeviceItem& device);
    // ID, name, platform and "This device" on the current one; a line saying there are none.
    static QString text(const QList<DeviceItem>& devices, const AppStrings& strings);
};

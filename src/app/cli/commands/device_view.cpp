/*
 * Device helpers shared by the device commands. fresh() refreshes DevicesValue and awaits its
 * result. data() renders one device as JSON, and text() renders the whole list as a table, or the
 * no-devices line when it is empty.
 */
#include "app/cli/commands/device_view.h"

#include "app/cli/command_context.h"
#include "app/cli/commands/text_table.h"
#include "core/i18n/app_strings.h"
#include "core/models/record_json.h"
#include "services/data/saved_list_value.h"

QCoro::Task<QList<DeviceItem>> DeviceView::fresh(std::shared_ptr<CommandContext> context) {
    DevicesValue& devices = context->get<DevicesValue>();
    // A fetch already running may have begun before a removal; refresh() does not join it.
    devices.refresh();
    QCoro::Task<QList<DeviceItem>> result = devices.result();
    // Whatever the result task throws reaches the caller unchanged; both device commands wrap this
    // call in hc::attempt.
    co_return co_await std::move(result);
}

QJsonObject DeviceView::data(const DeviceItem& device) {
    return {{"id", device.id},
            {"name", device.name},
            {"platform", device.platform},
            {"current", device.current},
            {"created_at", RecordJson::writeDate(device.createdAt)},
            {"last_seen_at", RecordJson::writeDate(device.lastSeenAt)}};
}

QString DeviceView::text(const QList<DeviceItem>& devices, const AppStrings& strings) {
    if (devices.isEmpty()) return strings.noDevices.toString();
    // The fourth header cell is blank. That column holds "This device" only on the current
    // device's row and stays empty on every other row.
    QList<QStringList> cells{{strings.cliColumnId.toString(), strings.cliColumnName.toString(),
                              strings.cliColumnPlatform.toString(), QString()}};
    for (const DeviceItem& device : devices) {
        cells.append({device.id, device.name, device.platform,
                      device.current ? strings.thisDevice.toString() : QString()});
    }
    return TextTable::render(cells);
}

/*
 * Implements "devices remove ID". It checks the session, fetches the device list again, and
 * revokes only an id found in that list and not marked current. After a revoke it calls refresh()
 * on the devices value and reports the removed device's name. A failed revoke is logged in full,
 * and the user gets messageFor's wording.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/device_view.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/describe_error.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "core/logging/app_logger.h"
#include "services/core_api/core_gateway.h"
#include "services/data/saved_list_value.h"
#include "services/session/session_controller.h"

#include <algorithm>

namespace {

const QString kId = QStringLiteral("id");

// Removes another device of the account, as the devices screen does. Only ids of the
// list the screen shows count, and never this device's: its removal would sign it
// out from under the user.
QCoro::Task<CommandResult> runDevicesRemove(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    if (context->get<SessionController>().phase() != SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().cliSignInFirst.toString());
    // The id is trimmed and then compared exactly against the listed ids, with no case folding.
    const QString id = call.arg(kId).trimmed();
    QCoro::Task<QList<DeviceItem>> fetching = DeviceView::fresh(context);
    // The membership and current-device checks run against this fresh fetch, and nothing is
    // revoked if the fetch fails.
    const auto devices = co_await hc::attempt(std::move(fetching));
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    if (devices.failed()) co_return CommandResult::failure(messageFor(devices.error, strings));
    const auto device = std::find_if(devices.value->cbegin(), devices.value->cend(),
                                     [&id](const DeviceItem& item) { return item.id == id; });
    if (device == devices.value->cend())
        co_return CommandResult::failure(TextFormat::fill(strings.cliUnknownDevice, u"{id}", id));
    if (device->current) co_return CommandResult::failure(strings.cliCurrentDeviceKept.toString());
    // The name is copied now because the list is not consulted again once the revoke has run.
    const QString name = device->name;

    QCoro::Task<> revoking = context->get<CoreGateway>().revokeDevice(id);
    const auto revoked = co_await hc::attempt(std::move(revoking));
    if (!context->open()) co_return CommandResult::failure(QString());
    if (revoked.failed()) {
        // The log gets describeError's detailed text, while the command's failure text comes from
        // messageFor.
        AppLogger::warn(QStringLiteral("Device revoke failed: ") + describeError(revoked.error));
        co_return CommandResult::failure(messageFor(revoked.error, context->strings()));
    }
    // Stale now; refresh() rather than invalidate(), so a fetch that began before the
    // removal is not joined.
    context->get<DevicesValue>().refresh();
    // The data carries the trimmed id that was revoked.
    co_return CommandResult::success({{"removed", id}},
                                     TextFormat::fill(context->strings().cliDeviceRemoved, u"{name}", name));
}

} // namespace

CommandDef devicesRemoveCommand() {
    return {
        .words = {QStringLiteral("devices"), QStringLiteral("remove")},
        .arguments = {{kId, QStringLiteral("ID")}},
        .summary = QStringLiteral("remove another device from the account, freeing its slot (ids as devices "
                                  "lists them)"),
        .needsPin = true,
        .run = runDevicesRemove,
    };
}

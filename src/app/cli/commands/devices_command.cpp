/*
 * Implements "devices". Once the session is decided and authenticated, it fetches the list afresh
 * through DeviceView::fresh and returns it as a JSON array plus a text table. A fetch failure
 * becomes that error's message, and a closed context ends with empty failure text.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/device_view.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "services/session/session_controller.h"

#include <QJsonArray>

namespace {

// The list the devices screen shows, fetched again so that it is Core's list now.
QCoro::Task<CommandResult> runDevices(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    // Any phase but authenticated, guest included, gets the sign-in-first message.
    if (context->get<SessionController>().phase() != SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().cliSignInFirst.toString());
    QCoro::Task<QList<DeviceItem>> fetching = DeviceView::fresh(context);
    // hc::attempt turns an exception from fresh() into a failed result instead of letting it
    // escape the command.
    const auto devices = co_await hc::attempt(std::move(fetching));
    if (!context->open()) co_return CommandResult::failure(QString());
    if (devices.failed()) co_return CommandResult::failure(messageFor(devices.error, context->strings()));
    QJsonArray list;
    // The JSON array keeps the order of the fetched list, the same order the table uses.
    for (const DeviceItem& device : *devices.value)
        list.append(DeviceView::data(device));
    co_return CommandResult::success({{"devices", list}},
                                     DeviceView::text(*devices.value, context->strings()));
}

} // namespace

CommandDef devicesCommand() {
    return {
        .words = {QStringLiteral("devices")},
        .summary = QStringLiteral("the account's devices, this one marked"),
        .needsPin = true,
        .run = runDevices,
    };
}

/*
 * Defines the "remove" command, which deletes one group of your own servers. It builds the
 * controller's groups first, then finds the group to keep its name. The removal goes through
 * ConnectionController. The answer is an unknown-group failure when the removal reports false or
 * the group was not found beforehand.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/server_group_view.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/connection/connection_controller.h"
#include "services/servers/custom_server_controller.h"

namespace {

const QString kGroup = QStringLiteral("group");

QCoro::Task<CommandResult> runRemove(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    const QString id = call.arg(kGroup);
    CustomServerController& servers = context->get<CustomServerController>();
    // Awaited before the lookup, as the servers command does, so find reads the list that build
    // produced.
    co_await servers.build();
    if (!context->open()) co_return CommandResult::failure(QString());
    // Named before it goes, for the answer.
    const std::optional<CustomSubscriptionGroup> group = ServerGroupView::find(servers.groups(), id);
    // Through the connection: a connection through the group stops, the selection moves off it.
    QCoro::Task<bool> removing = context->get<ConnectionController>().removeOwnGroup(id);
    // The group was looked up before this await, so its name is still known after it is gone.
    const bool removed = co_await std::move(removing);
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    // Either case fails alike: a removal that reports false, or an id not found before the
    // removal, which leaves no name to give.
    if (!removed || !group)
        co_return CommandResult::failure(TextFormat::fill(strings.cliUnknownGroup, u"{id}", id));
    co_return CommandResult::success({{"removed", id}},
                                     TextFormat::fill(strings.cliGroupRemoved, u"{name}", group->name));
}

} // namespace

CommandDef removeCommand() {
    return {
        .words = {QStringLiteral("remove")},
        .arguments = {{kGroup, QStringLiteral("GROUP_ID")}},
        .summary = QStringLiteral("remove one group of your own servers (ids as servers lists them)"),
        .needsPin = true,
        .run = runRemove,
    };
}

/*
 * Defines the "servers" command. It builds the controller's groups, then answers with each group's
 * JSON under "groups" and the text from ServerGroupView. Both forms come from the same groups()
 * list after the build.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/server_group_view.h"
#include "services/servers/custom_server_controller.h"

#include <QJsonArray>

namespace {

QCoro::Task<CommandResult> runServers(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    CustomServerController& servers = context->get<CustomServerController>();
    // The build is awaited before the groups are read. The open check follows it, because the
    // instance may have stopped during the wait.
    co_await servers.build();
    if (!context->open()) co_return CommandResult::failure(QString());
    QJsonArray groups;
    for (const CustomSubscriptionGroup& group : servers.groups())
        groups.append(ServerGroupView::data(group));
    co_return CommandResult::success({{"groups", groups}},
                                     ServerGroupView::text(servers.groups(), context->strings()));
}

} // namespace

CommandDef serversCommand() {
    return {
        .words = {QStringLiteral("servers")},
        .summary = QStringLiteral("your own servers by group (never their links)"),
        .needsPin = true,
        .run = runServers,
    };
}

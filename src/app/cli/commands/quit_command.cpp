#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"

namespace {

QCoro::Task<CommandResult> runQuit(CommandCall call) {
    CommandContext& context = *call.context;
    // The loop ends after this answer is out; the teardown stops the tunnel engine.
    context.instance().stop();
    co_return CommandResult::success({}, context.strings().cliStopped.toString());
}

} // namespace

CommandSpec quitCommand() {
    return {
        .words = {QStringLiteral("quit")},
        .summary = QStringLiteral("stop the running instance (the tunnel engine included)"),
        .startsInstance = false,
        .stopsInstance = true,
        .run = runQuit,
    };
}

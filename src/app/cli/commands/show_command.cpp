/*
 * Defines the "show" command, which asks the running instance to show or raise its window and
 * reports window: true when that works.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"

namespace {

QCoro::Task<CommandResult> runShow(CommandCall call) {
    CommandContext& context = *call.context;
    // A false return has no cause attached, so it is reported with the generic errorUnknown text
    // and no data.
    if (!context.instance().showWindow())
        co_return CommandResult::failure(context.strings().errorUnknown.toString());
    co_return CommandResult::success({{"window", true}}, QString());
}

} // namespace

CommandSpec showCommand() {
    return {
        .words = {QStringLiteral("show")},
        .summary = QStringLiteral("open the window (a headless instance builds it) or raise it"),
        .run = runShow,
    };
}

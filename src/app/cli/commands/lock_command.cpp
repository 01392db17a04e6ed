/*
 * Implements "lock". It asks AppLock to lock at once. A false answer is reported as "no PIN set",
 * and a true one as locked, with {"locked": true}.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"
#include "services/lock/app_lock.h"

namespace {

QCoro::Task<CommandResult> runLock(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    // lockNow() answers immediately, so this coroutine never suspends and needs no check that the
    // context is still open.
    if (!context->get<AppLock>().lockNow())
        co_return CommandResult::failure(context->strings().cliNoPinSet.toString());
    co_return CommandResult::success({{QStringLiteral("locked"), true}},
                                     context->strings().cliLocked.toString());
}

} // namespace

// startsInstance is false for this command, as it is for disconnect.
CommandDef lockCommand() {
    return {
        .words = {QStringLiteral("lock")},
        .summary = QStringLiteral("lock the window now (needs a PIN)"),
        .startsInstance = false,
        .run = runLock,
    };
}

/*
 * Defines the "unlock" command, which unlocks the app lock and reports locked: false with the
 * cliUnlocked text.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"
#include "services/lock/app_lock.h"

namespace {

// The PIN was checked before this runs (needsPin); without one there is no lock.
QCoro::Task<CommandResult> runUnlock(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    // unlock() is called with no arguments and its outcome is not checked, so the reply always
    // reports locked as false.
    context->get<AppLock>().unlock();
    co_return CommandResult::success({{QStringLiteral("locked"), false}},
                                     context->strings().cliUnlocked.toString());
}

} // namespace

CommandDef unlockCommand() {
    return {
        .words = {QStringLiteral("unlock")},
        .summary = QStringLiteral("unlock the window; the PIN is read from standard input, or prompted for"),
        .startsInstance = false,
        .needsPin = true,
        .run = runUnlock,
    };
}

/*
 * Defines the "pin remove" command. It fails when no PIN is set. Otherwise it clears the PIN, then
 * turns the biometric-unlock preference off, checking that the context is open after each await.
 * It answers with pin_enabled false.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"
#include "core/storage/prefs_store.h"
#include "services/lock/pin_service.h"

namespace {

// As on the security screen: without a PIN there is no biometric unlock either.
QCoro::Task<CommandResult> runPinRemove(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    PinService& pins = context->get<PinService>();
    if (!pins.pinEnabled()) co_return CommandResult::failure(context->strings().cliNoPinSet.toString());
    // The PIN is cleared before the preference is written. If the instance stops between the two,
    // the PIN is gone, the biometric preference keeps its value, and the answer is an empty
    // failure.
    co_await pins.clear();
    if (!context->open()) co_return CommandResult::failure(QString());
    co_await PrefsStore::set(PrefKeys::biometricEnabled, false);
    if (!context->open()) co_return CommandResult::failure(QString());
    co_return CommandResult::success({{QStringLiteral("pin_enabled"), false}},
                                     context->strings().cliPinRemoved.toString());
}

} // namespace

CommandDef pinRemoveCommand() {
    return {
        .words = {QStringLiteral("pin"), QStringLiteral("remove")},
        .summary = QStringLiteral("remove the app lock's PIN (the current PIN is read first)"),
        .needsPin = true,
        .run = runPinRemove,
    };
}

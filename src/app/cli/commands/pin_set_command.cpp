/*
 * Defines the "pin set" command. Its prepare step on the client reads the new PIN twice through
 * the secret prompt and stores it under "new_pin". The form is checked on the first read and the
 * match on the second. The run step on the instance checks the form again, drops the PIN from the
 * arguments, and stores it through PinService. It answers with pin_enabled true.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/async/attempt.h"
#include "core/i18n/app_strings.h"
#include "services/lock/pin_service.h"

namespace {

const QString kNewPin = QStringLiteral("new_pin");

// Twice, never from an argument (visible to every user of the computer).
std::optional<QString> readNewPin(QJsonObject& args, const ClientIo& io, const AppStrings& strings) {
    // The checks run in this order: empty or missing first, then the PIN's form, then the second
    // prompt. A malformed PIN is refused before the user is asked to repeat it.
    const std::optional<QString> first = io.readSecret(strings.cliNewPinPrompt.toString() + QLatin1Char(' '));
    if (!first || first->isEmpty()) return strings.cliNoPin.toString();
    if (!PinService::isWellFormed(*first)) return strings.cliPinFormat.toString();
    const std::optional<QString> second =
        io.readSecret(strings.cliRepeatPinPrompt.toString() + QLatin1Char(' '));
    // A missing second answer fails as a mismatch, the same as any difference from the first.
    if (!second || *second != *first) return strings.pinMismatch.toString();
    args.insert(kNewPin, *first);
    return std::nullopt;
}

// The same service as the set-up screen: the new PIN is in force when this answers.
QCoro::Task<CommandResult> runPinSet(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    const QString pin = call.arg(kNewPin);
    call.args.remove(kNewPin);
    // Checked again on the instance, because the run step does not depend on the prepare step. An
    // empty or malformed value is a usage error.
    if (!PinService::isWellFormed(pin))
        co_return CommandResult::failure(context->strings().cliPinFormat.toString(), ExitStatus::usage);
    const auto stored = co_await hc::attempt(context->get<PinService>().setPin(pin));
    // The open check comes before the stored result is read, so a stopping instance answers with
    // an empty failure even when the PIN was saved.
    if (!context->open()) co_return CommandResult::failure(QString());
    if (stored.failed()) co_return CommandResult::failure(context->strings().pinSaveFailed.toString());
    co_return CommandResult::success({{QStringLiteral("pin_enabled"), true}},
                                     context->strings().cliPinSet.toString());
}

} // namespace

CommandDef pinSetCommand() {
    return {
        .words = {QStringLiteral("pin"), QStringLiteral("set")},
        .arguments = {{kNewPin, QString()}},
        .summary = QStringLiteral("set the app lock's PIN (4 to 6 digits), read twice from standard input or "
                                  "prompted for; changing it needs the current one first"),
        .needsPin = true,
        .prepare = readNewPin,
        .run = runPinSet,
    };
}

/*
 * Defines the "reset" command, which asks Core to mail password reset instructions. It waits for
 * the session's start-up decision and trims the email. It sends the request with the app's
 * language and answers with the trimmed address and a check-your-email text. The phase is not
 * checked, so the command runs signed in or signed out.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "services/session/session_controller.h"

namespace {

const QString kEmail = QStringLiteral("email");

// Asks Core to mail reset instructions, as the forgotten-password screen does. Core
// answers alike whether or not the address has an account.
QCoro::Task<CommandResult> runReset(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    const QString email = call.arg(kEmail).trimmed();
    const QString language = context->get<LanguageController>().code();
    QCoro::Task<> requesting = context->get<SessionController>().requestPasswordReset(email, language);
    const auto requested = co_await hc::attempt(std::move(requesting));
    // The open check comes before the outcome is read. A thrown request becomes the localized
    // error message of its kind.
    if (!context->open()) co_return CommandResult::failure(QString());
    if (requested.failed()) co_return CommandResult::failure(messageFor(requested.error, context->strings()));
    co_return CommandResult::success({{"email", email}}, context->strings().checkEmailToContinue.toString());
}

} // namespace

CommandDef resetCommand() {
    return {
        .words = {QStringLiteral("reset")},
        .arguments = {{kEmail, QStringLiteral("EMAIL")}},
        .summary = QStringLiteral("have password reset instructions mailed to EMAIL"),
        .run = runReset,
    };
}

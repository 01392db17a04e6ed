/*
 * Defines the "register" command. The password is read on the client as for login, and the run
 * step checks that the session may sign in. It signs up with the email, the password and the app's
 * current language code. There are three outcomes. A sign-in answers as login does. An
 * emailNotVerified failure with a pending address gets the codePending answer. Any other failure
 * gets its localized message.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/password_input.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "services/session/session_controller.h"

namespace {

const QString kEmail = QStringLiteral("email");

// Creates the account through the session, as the registration screen does. Core
// either signs in at once or wants the address confirmed: then the answer says
// whether the code went out and how to go on (`verify`).
QCoro::Task<CommandResult> runRegister(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    QCoro::Task<std::optional<CommandResult>> check = SessionView::refuseSignIn(context);
    if (std::optional<CommandResult> refused = co_await std::move(check)) co_return std::move(*refused);
    SessionController& session = context->get<SessionController>();

    const QString password = call.arg(kPasswordArgument);
    // As in login, the password leaves the call's arguments once it is held locally.
    call.args.remove(kPasswordArgument);
    // The app's current language code goes with the sign-up request.
    const QString language = context->get<LanguageController>().code();
    QCoro::Task<> signingUp = session.signUp(call.arg(kEmail), password, language);
    const auto signedUp = co_await hc::attempt(std::move(signingUp));
    if (!context->open()) co_return CommandResult::failure(QString());
    if (signedUp.failed()) {
        // Both conditions are needed. An emailNotVerified failure with no pending address falls
        // through to the plain error message.
        if (appErrorKindOf(signedUp.error) == AppErrorKind::emailNotVerified &&
            !session.pendingEmail().isEmpty())
            co_return SessionView::codePending(session, context->strings());
        co_return CommandResult::failure(messageFor(signedUp.error, context->strings()));
    }
    // Reached only when the sign-up threw nothing. The answer then waits for the profile exactly
    // as login does.
    QCoro::Task<CommandResult> answer = SessionView::signedIn(context, call.arg(kEmail));
    co_return co_await std::move(answer);
}

} // namespace

CommandDef registerCommand() {
    return {
        .words = {QStringLiteral("register")},
        .arguments = {{kEmail, QStringLiteral("EMAIL")}, {kPasswordArgument, QString()}},
        .summary = QStringLiteral("create an account; the password is read as for login; a code may follow "
                                  "by e-mail (see verify)"),
        .prepare = readPassword,
        .run = runRegister,
    };
}

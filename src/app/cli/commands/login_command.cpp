/*
 * Defines the "login" command. A prepare step on the client reads the password into the request.
 * The run coroutine on the instance first checks that the session may sign in now, then signs in
 * with the email and password, and answers with the signed-in account. After each await it checks
 * that the context is still open, because the instance may stop meanwhile, and a closed context
 * answers with an empty failure.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/password_input.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "services/session/session_controller.h"

namespace {

const QString kEmail = QStringLiteral("email");

// Signs in through the session, as the sign-in screen does, so both share every rule
// (time limit, error kinds, the product event).
QCoro::Task<CommandResult> runLogin(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    QCoro::Task<std::optional<CommandResult>> check = SessionView::refuseSignIn(context);
    if (std::optional<CommandResult> refused = co_await std::move(check)) co_return std::move(*refused);
    SessionController& session = context->get<SessionController>();

    const QString password = call.arg(kPasswordArgument);
    // The password is dropped from the call's arguments as soon as it is copied, so from here only
    // the local holds it.
    call.args.remove(kPasswordArgument);
    const auto signedIn = co_await hc::attempt(session.signIn(call.arg(kEmail), password));
    // This is checked before the sign-in outcome, so a stop during the sign-in answers with an
    // empty failure whether it succeeded or not.
    if (!context->open()) co_return CommandResult::failure(QString());
    if (signedIn.failed()) co_return CommandResult::failure(messageFor(signedIn.error, context->strings()));
    // The typed email is the fallback that the answer names when the profile's address does not
    // arrive in time.
    QCoro::Task<CommandResult> answer = SessionView::signedIn(context, call.arg(kEmail));
    co_return co_await std::move(answer);
}

} // namespace

CommandDef loginCommand() {
    return {
        .words = {QStringLiteral("login")},
        .arguments = {{kEmail, QStringLiteral("EMAIL")}, {kPasswordArgument, QString()}},
        .summary = QStringLiteral(
            "sign in; the password is read from standard input, or prompted for on a terminal"),
        .prepare = readPassword,
        .run = runLogin,
    };
}

#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/async/with_timeout.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/session/session_controller.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {

const QString kEmail = QStringLiteral("email");
const QString kPassword = QStringLiteral("password");

// Never from an argument: those are visible to every user of the computer.
std::optional<QString> readPassword(QJsonObject& args, const ClientIo& io, const AppStrings& strings) {
    const std::optional<QString> password =
        io.readSecret(strings.cliPasswordPrompt.toString() + QLatin1Char(' '));
    if (!password || password->isEmpty()) return strings.cliNoPassword.toString();
    args.insert(kPassword, *password);
    return std::nullopt;
}

// The profile arrives after the sign-in, from the session's own follow-up work.
QCoro::Task<> profileLoaded(QPointer<SessionController> session) {
    while (session && session->phase() == SessionPhase::authenticated && session->userEmail().isEmpty())
        co_await qCoro(session.data(), &SessionController::stateChanged);
}

// Signs in through the session, as the sign-in screen does, so both share every rule
// (time limit, error kinds, the product event).
QCoro::Task<CommandResult> runLogin(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    SessionController& session = context->get<SessionController>();
    if (session.phase() != SessionPhase::unauthenticated)
        co_return CommandResult::failure(context->strings().cliSignOutFirst.toString());
    if (session.signingIn()) co_return CommandResult::failure(context->strings().cliSignInBusy.toString());

    const QString password = call.arg(kPassword);
    call.args.remove(kPassword);
    const auto signedIn = co_await hc::attempt(session.signIn(call.arg(kEmail), password));
    if (!context->open()) co_return CommandResult::failure(QString());
    if (signedIn.failed()) co_return CommandResult::failure(messageFor(signedIn.error, context->strings()));
    if (session.phase() != SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().errorUnknown.toString());

    QCoro::Task<bool> profile = hc::withTimeout(profileLoaded(&session), context->durations().profileWait);
    co_await std::move(profile);
    if (!context->open()) co_return CommandResult::failure(QString());
    const QString email = session.userEmail().isEmpty() ? call.arg(kEmail).trimmed() : session.userEmail();
    co_return SessionView::answer(session,
                                  TextFormat::fill(context->strings().cliSignedInAs, u"{email}", email));
}

} // namespace

CommandDef loginCommand() {
    return {
        .words = {QStringLiteral("login")},
        .arguments = {{kEmail, QStringLiteral("EMAIL")}, {kPassword, QString()}},
        .summary = QStringLiteral(
            "sign in; the password is read from standard input, or prompted for on a terminal"),
        .prepare = readPassword,
        .run = runLogin,
    };
}

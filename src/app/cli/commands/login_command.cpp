#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/async/with_timeout.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "features/auth/login_controller.h"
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

// Signs in through the sign-in screen's controller, so the command and the screen
// share every rule (time limit, error texts, the product event).
QCoro::Task<CommandResult> runLogin(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    SessionController& session = context->get<SessionController>();
    if (session.phase() != SessionPhase::unauthenticated)
        co_return CommandResult::failure(context->strings().cliSignOutFirst.toString());
    QPointer<LoginController> login(&context->get<LoginController>());
    if (login->busy()) co_return CommandResult::failure(context->strings().cliSignInBusy.toString());

    login->setEmail(call.arg(kEmail));
    login->setPassword(call.arg(kPassword));
    call.args.remove(kPassword);
    co_await login->signIn();
    if (!context->open() || !login) co_return CommandResult::failure(QString());
    if (session.phase() != SessionPhase::authenticated) {
        // A failed attempt from here leaves no password behind in the screen's state.
        login->setPassword(QString());
        const QString reason = login->errorText();
        co_return CommandResult::failure(reason.isEmpty() ? context->strings().errorUnknown.toString()
                                                          : reason);
    }

    QCoro::Task<bool> profile = hc::withTimeout(profileLoaded(&session), context->durations().profileWait);
    co_await std::move(profile);
    if (!context->open()) co_return CommandResult::failure(QString());
    const QString email = session.userEmail().isEmpty() ? call.arg(kEmail).trimmed() : session.userEmail();
    co_return SessionView::answer(session,
                                  TextFormat::fill(context->strings().cliSignedInAs, u"{email}", email));
}

} // namespace

CommandSpec loginCommand() {
    return {
        .words = {QStringLiteral("login")},
        .arguments = {{kEmail, QStringLiteral("EMAIL")}, {kPassword, QString()}},
        .summary = QStringLiteral(
            "sign in; the password is read from standard input, or prompted for on a terminal"),
        .prepare = readPassword,
        .run = runLogin,
    };
}

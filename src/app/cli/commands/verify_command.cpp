#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "services/session/session_controller.h"

#include <QRegularExpression>

namespace {

const QString kCode = QStringLiteral("code");
const QString kResend = QStringLiteral("resend");

// The code as the e-mail gives it, spaces allowed; none unless it is six digits.
std::optional<QString> normalizedCode(QString code) {
    code.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!sixDigits.match(code).hasMatch()) return std::nullopt;
    return code;
}

// Exactly one of CODE and --resend; a code that cannot be right is refused before
// it costs one of Core's attempts.
std::optional<QString> checkArguments(QJsonObject& args, const ClientIo&, const AppStrings& strings) {
    const bool resend = args.contains(kResend);
    if (resend && args.contains(kCode))
        return TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", args.value(kCode).toString());
    if (resend) return std::nullopt;
    if (!args.contains(kCode))
        return TextFormat::fill(strings.cliMissingArgument, u"{name}", QStringLiteral("CODE"));
    const std::optional<QString> code = normalizedCode(args.value(kCode).toString());
    if (!code) return strings.cliCodeFormat.toString();
    args.insert(kCode, *code);
    return std::nullopt;
}

QCoro::Task<CommandResult> resendCode(std::shared_ptr<CommandContext> context, QString email) {
    SessionController& session = context->get<SessionController>();
    const QString language = context->get<LanguageController>().code();
    QCoro::Task<> resending = session.resendEmailCode(email, language);
    const auto resent = co_await hc::attempt(std::move(resending));
    if (!context->open()) co_return CommandResult::failure(QString());
    // resendTooSoon reads "Wait a minute before sending again": the earlier code still counts.
    if (resent.failed()) co_return CommandResult::failure(messageFor(resent.error, context->strings()));
    co_return CommandResult::success({{"pending_email", email}, {"code_sent", true}},
                                     TextFormat::fill(context->strings().cliCodeSent, u"{email}", email));
}

// Confirms the address a sign-in or registration left waiting, as the code screen
// does: the session signs in with Core's answer; or mails a new code.
QCoro::Task<CommandResult> runVerify(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    SessionController& session = context->get<SessionController>();
    const AppStrings& strings = context->strings();
    const QString email = session.pendingEmail();
    if (email.isEmpty()) co_return CommandResult::failure(strings.cliNoPendingEmail.toString());
    if (call.args.contains(kResend)) {
        QCoro::Task<CommandResult> resending = resendCode(context, email);
        co_return co_await std::move(resending);
    }

    // The socket takes requests that no client checked.
    const std::optional<QString> code = normalizedCode(call.arg(kCode));
    if (!code) co_return CommandResult::failure(strings.cliCodeFormat.toString(), ExitStatus::usage);
    if (session.phase() != SessionPhase::unauthenticated)
        co_return CommandResult::failure(strings.cliSignOutFirst.toString());
    if (session.signingIn()) co_return CommandResult::failure(strings.cliSignInBusy.toString());
    QCoro::Task<> confirming = session.confirmEmail(email, *code);
    const auto confirmed = co_await hc::attempt(std::move(confirming));
    if (!context->open()) co_return CommandResult::failure(QString());
    if (confirmed.failed()) co_return CommandResult::failure(messageFor(confirmed.error, context->strings()));
    QCoro::Task<CommandResult> answer = SessionView::signedIn(context, email);
    co_return co_await std::move(answer);
}

} // namespace

CommandDef verifyCommand() {
    return {
        .words = {QStringLiteral("verify")},
        .arguments = {{kCode, QStringLiteral("CODE"), true},
                      {.key = kResend, .flag = QStringLiteral("resend")}},
        .summary = QStringLiteral("confirm the address register or login left waiting with the 6-digit code "
                                  "from the e-mail; --resend mails a new code"),
        .prepare = checkArguments,
        .run = runVerify,
    };
}

/*
 * Session helpers shared by the session commands. decided waits on stateChanged until the phase
 * leaves booting, and refuseSignIn builds on it. signedIn waits for the profile's email, with the
 * wait bounded by profileWait, then answers through answer and data. QPointer guards the
 * controller across awaits. context->open() is checked after waits, so a stopping instance ends in
 * an empty failure.
 */
#include "app/cli/commands/session_view.h"

#include "app/cli/command_context.h"
#include "core/async/with_timeout.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/session/session_controller.h"

#include <QMetaEnum>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {

// The profile arrives after the sign-in, from the session's own follow-up work.
QCoro::Task<> profileLoaded(QPointer<SessionController> session) {
    // Loops because stateChanged fires on any change. It ends when the controller is gone, leaves
    // the authenticated phase, or has an email.
    while (session && session->phase() == SessionPhase::authenticated && session->userEmail().isEmpty())
        co_await qCoro(session.data(), &SessionController::stateChanged);
}

} // namespace

QCoro::Task<bool> SessionView::decided(const std::shared_ptr<CommandContext>& context) {
    // The QPointer becomes null if the controller is destroyed during a wait, and that ends the
    // loop.
    QPointer<SessionController> session(&context->get<SessionController>());
    while (session && session->phase() == SessionPhase::booting) {
        co_await qCoro(session.data(), &SessionController::stateChanged);
        // Checked after each wake, so a stop ends the wait even while the session is still
        // booting.
        if (!context->open()) co_return false;
    }
    // Also false when the controller went away during the wait.
    co_return session && context->open();
}

QJsonObject SessionView::data(const SessionController& session) {
    const QString email = session.userEmail();
    // The phase is written as its enum key name. Example: SessionPhase::authenticated gives
    // "authenticated".
    return {{"phase", QString::fromLatin1(
                          QMetaEnum::fromType<SessionPhase>().valueToKey(static_cast<int>(session.phase())))},
            {"email", email.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(email)}};
}

CommandResult SessionView::answer(const SessionController& session, QString text) {
    return CommandResult::success({{"session", data(session)}}, std::move(text));
}

QString SessionView::phaseText(SessionPhase phase, const AppStrings& strings) {
    switch (phase) {
    // The updateRequired and maintenance phases reuse the screens' titles rather than their own
    // CLI texts.
    case SessionPhase::booting:
        return strings.cliPhaseStarting.toString();
    case SessionPhase::unauthenticated:
        return strings.cliPhaseSignedOut.toString();
    case SessionPhase::authenticated:
        return strings.cliPhaseSignedIn.toString();
    case SessionPhase::guest:
        return strings.cliPhaseGuest.toString();
    case SessionPhase::updateRequired:
        return strings.updateRequiredTitle.toString();
    case SessionPhase::maintenance:
        return strings.maintenanceTitle.toString();
    }
    // Reached only by a value outside the enum, which reads as starting.
    return strings.cliPhaseStarting.toString();
}

QString SessionView::text(const SessionController& session, const AppStrings& strings) {
    QString text = TextFormat::fill(strings.cliSessionLine, u"{phase}", phaseText(session.phase(), strings));
    const QString email = session.userEmail();
    if (!email.isEmpty())
        text += QLatin1Char('\n') + TextFormat::fill(strings.cliAccountLine, u"{email}", email);
    return text;
}

QCoro::Task<CommandResult> SessionView::signedIn(std::shared_ptr<CommandContext> context,
                                                 QString fallbackEmail) {
    SessionController& session = context->get<SessionController>();
    // A sign-in that returned without reaching the authenticated phase answers with the generic
    // error.
    if (session.phase() != SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().errorUnknown.toString());
    // The bool result is not used. A timeout and an arrived profile both go on, and the email is
    // chosen below.
    QCoro::Task<bool> profile = hc::withTimeout(profileLoaded(&session), context->durations().profileWait);
    co_await std::move(profile);
    if (!context->open()) co_return CommandResult::failure(QString());
    const QString email = session.userEmail().isEmpty() ? fallbackEmail.trimmed() : session.userEmail();
    co_return answer(session, TextFormat::fill(context->strings().cliSignedInAs, u"{email}", email));
}

CommandResult SessionView::codePending(const SessionController& session, const AppStrings& strings) {
    const QString email = session.pendingEmail();
    const bool sent = session.pendingCodeSent();
    // The exit status is failed even when the code was sent, because the account is not signed in
    // yet.
    return {ExitStatus::failed,
            {{"pending_email", email}, {"code_sent", sent}},
            TextFormat::fill(sent ? strings.cliCodeSent : strings.cliCodeNotSent, u"{email}", email)};
}

QCoro::Task<std::optional<CommandResult>> SessionView::refuseSignIn(std::shared_ptr<CommandContext> context) {
    // A stop during the start-up wait yields an empty failure rather than none.
    if (!co_await decided(context)) co_return CommandResult::failure(QString());
    const SessionController& session = context->get<SessionController>();
    if (session.phase() != SessionPhase::unauthenticated)
        co_return CommandResult::failure(context->strings().cliSignOutFirst.toString());
    // Checked after the phase, so it covers a signed-out session while another sign-in is already
    // running.
    if (session.signingIn()) co_return CommandResult::failure(context->strings().cliSignInBusy.toString());
    co_return std::nullopt;
}

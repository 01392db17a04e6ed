/*
 * Defines the "logout" command. It waits for the session's start-up decision, then signs out an
 * authenticated session or leaves guest mode. It answers success only when the session is then
 * signed out.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/i18n/app_strings.h"
#include "services/session/session_controller.h"

namespace {

// Signing out of a guest session is leaving guest mode, as on the screens.
QCoro::Task<CommandResult> runLogout(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    SessionController& session = context->get<SessionController>();
    // An already signed-out session gets no call and answers success. The updateRequired and
    // maintenance phases also get no call, so they fail the check below.
    if (session.phase() == SessionPhase::authenticated)
        co_await session.logout();
    else if (session.phase() == SessionPhase::guest)
        co_await session.exitGuestMode();
    if (!context->open()) co_return CommandResult::failure(QString());
    // The phase is read again rather than assumed from the call, because the call may finish
    // without reaching the signed-out phase.
    if (session.phase() != SessionPhase::unauthenticated)
        co_return CommandResult::failure(context->strings().errorUnknown.toString());
    co_return SessionView::answer(session, context->strings().cliPhaseSignedOut.toString());
}

} // namespace

CommandDef logoutCommand() {
    return {
        .words = {QStringLiteral("logout")},
        .summary = QStringLiteral("sign out (or leave guest mode)"),
        .needsPin = true,
        .run = runLogout,
    };
}

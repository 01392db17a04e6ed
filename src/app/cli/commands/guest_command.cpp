#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/i18n/app_strings.h"
#include "services/session/session_controller.h"

namespace {

// Offered to a signed-out user only, as on the screens: a signed-in account would
// keep its tokens behind the guest session.
QCoro::Task<CommandResult> runGuest(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    SessionController& session = context->get<SessionController>();
    if (session.phase() == SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().cliSignOutFirst.toString());
    if (session.phase() != SessionPhase::guest) co_await session.continueAsGuest();
    if (!context->open()) co_return CommandResult::failure(QString());
    co_return SessionView::answer(session, context->strings().cliGuestStarted.toString());
}

} // namespace

CommandSpec guestCommand() {
    return {
        .words = {QStringLiteral("guest")},
        .summary = QStringLiteral("continue as a guest, with your own links only"),
        .run = runGuest,
    };
}

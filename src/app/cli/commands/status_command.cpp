#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/connection_view.h"
#include "app/cli/commands/session_view.h"
#include "services/session/session_controller.h"

#include <QCoreApplication>

namespace {

QCoro::Task<CommandResult> runStatus(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    const ConnectionController* connection = co_await ConnectionView::ready(context);
    if (!connection) co_return CommandResult::failure(QString());
    const SessionController& session = context->get<SessionController>();
    InstanceControl& instance = context->instance();
    // Later sections (connection, location) join as their own keys beside these.
    const QJsonObject data{
        {"session", SessionView::data(session)},
        {"instance", QJsonObject{{"pid", QCoreApplication::applicationPid()},
                                 {"version", QStringLiteral(HC_APP_VERSION)},
                                 {"headless", instance.isHeadless()},
                                 {"window", instance.windowShown()}}},
        {"connection", ConnectionView::data(*connection)},
    };
    co_return CommandResult::success(data, SessionView::text(session, context->strings()) +
                                               QLatin1Char('\n') +
                                               ConnectionView::text(*connection, context->strings()));
}

} // namespace

CommandDef statusCommand() {
    return {
        .words = {QStringLiteral("status")},
        .summary = QStringLiteral("the session (signed in, signed out, guest) and the account"),
        .startsInstance = false,
        .run = runStatus,
    };
}

/*
 * Implements "disconnect". It awaits disconnectNow() on the controller and answers with the
 * resulting connection JSON and the fixed disconnected line. Unlike connect, it waits neither for
 * the session nor for the engine check, and its definition sets startsInstance to false.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/connection_view.h"
#include "core/i18n/app_strings.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"

#include <QPointer>

namespace {

QCoro::Task<CommandResult> runDisconnect(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    // QPointer, because the controller may be destroyed while disconnectNow() is awaited; that
    // case ends as a failure with empty text.
    QPointer<ConnectionController> connection(&context->get<ConnectionController>());
    co_await connection->disconnectNow();
    if (!context->open() || !connection) co_return CommandResult::failure(QString());
    co_return CommandResult::success(QJsonObject{{"connection", ConnectionView::data(*connection)}},
                                     context->strings().cliDisconnected.toString());
}

} // namespace

CommandDef disconnectCommand() {
    return {
        .words = {QStringLiteral("disconnect")},
        .summary = QStringLiteral("stop the tunnel, or the connect in progress"),
        .startsInstance = false,
        .run = runDisconnect,
    };
}

/*
 * Defines the "status" command. It waits for the session to be decided and the connection to be
 * ready, then reports the session, this process, the connection, the tunnel and the current route.
 * The same facts go into a JSON object for scripts and into four text lines. If either wait fails,
 * the command ends with a failure that has no text.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/connection_view.h"
#include "app/cli/commands/session_view.h"
#include "app/cli/commands/tunnel_view.h"
#include "app/router.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/session/session_controller.h"
#include "services/tunnel/vpn_adapter.h"

#include <QCoreApplication>

namespace {

QCoro::Task<CommandResult> runStatus(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    const ConnectionController* connection = co_await ConnectionView::ready(context);
    if (!connection) co_return CommandResult::failure(QString());
    const SessionController& session = context->get<SessionController>();
    InstanceControl& instance = context->instance();
    // Everything from here on is read with no further co_await, so all parts describe the same
    // moment in the event loop.
    const VpnNativeState tunnel = context->get<VpnAdapter>().state();
    const QString route = context->get<Router>().location();
    const AppStrings& strings = context->strings();
    // The window entry says whether the window is currently shown; version comes from the
    // build-time HC_APP_VERSION macro.
    const QJsonObject data{
        {"session", SessionView::data(session)},
        {"instance", QJsonObject{{"pid", QCoreApplication::applicationPid()},
                                 {"version", QStringLiteral(HC_APP_VERSION)},
                                 {"headless", instance.isHeadless()},
                                 {"window", instance.windowShown()}}},
        {"connection", ConnectionView::data(*connection)},
        {"tunnel", TunnelView::data(tunnel)},
        {"route", route},
    };
    // The text lines follow the same order as the data, with the route last, filled into
    // cliScreenLine's {route}.
    const QString text = SessionView::text(session, strings) + QLatin1Char('\n') +
                         ConnectionView::text(*connection, strings) + QLatin1Char('\n') +
                         TunnelView::text(tunnel, strings) + QLatin1Char('\n') +
                         TextFormat::fill(strings.cliScreenLine, u"{route}", route);
    co_return CommandResult::success(data, text);
}

} // namespace

// With startsInstance set to false, this command does not ask for an instance to be started.
CommandDef statusCommand() {
    return {
        .words = {QStringLiteral("status")},
        .summary =
            QStringLiteral("the session and account, the connection, the tunnel and the current screen"),
        .startsInstance = false,
        .run = runStatus,
    };
}

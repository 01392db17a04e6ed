/*
 * Defines the hidden "open" command, which moves the app's router to a route as a tap would. It
 * waits for the session's start-up decision and rejects routes that are not in the route table.
 * Then it navigates and reports where the router ended up. If the navigation was redirected, the
 * failure names both the requested route and the location.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "app/route_table.h"
#include "app/router.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

namespace {

const QString kRoute = QStringLiteral("route");

// The screens' own navigation, so the redirect decides as it does for a tap; after the
// session's start-up decision, which would otherwise send it back to the splash.
QCoro::Task<CommandResult> runOpen(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    const QString route = call.arg(kRoute);
    // The route is reduced to its matched location before the lookup, so an unknown screen fails
    // before any navigation happens.
    if (!RouteTable::find(RouteTable::matchedLocation(route)))
        co_return CommandResult::failure(TextFormat::fill(strings.cliUnknownRoute, u"{route}", route));
    Router& router = context->get<Router>();
    // A false result means the route was not shown. The location read next is then where the
    // redirect sent it.
    const bool shown = router.navigate(route);
    const QString location = router.location();
    if (!shown) {
        co_return CommandResult::failure(TextFormat::fill(
            TextFormat::fill(strings.cliRouteRedirected, u"{route}", route), u"{location}", location));
    }
    // Success reports the router's location, not the text that was requested.
    co_return CommandResult::success({{"route", location}},
                                     TextFormat::fill(strings.cliScreenLine, u"{route}", location));
}

} // namespace

CommandDef openCommand() {
    return {
        .words = {QStringLiteral("open")},
        .arguments = {{kRoute, QStringLiteral("ROUTE")}},
        .summary = QStringLiteral("go to a screen by its route (\"/settings/about\"), as a tap would"),
        .startsInstance = false,
        .hidden = true,
        .run = runOpen,
    };
}

/*
 * Implements "connect". It waits for the session to be decided and the engine checked, then
 * resolves the target. No argument means the current location, text containing "://" is a link
 * imported as an own server, and anything else is looked up with findLocation. It selects the
 * target, then either returns at once for --no-wait, or drives the connection and reports progress
 * while the status stays transitional. QPointer guards the controller and manager across every
 * await, and each resume also checks that the context is open.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/connection_view.h"
#include "app/cli/commands/session_view.h"
#include "core/async/detach.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"
#include "services/servers/custom_server_controller.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {

const QString kLocation = QStringLiteral("location");
const QString kNoWait = QStringLiteral("no_wait");

// The transitional statuses. The wait loop below keeps going while any of them holds.
bool inProgress(ConnectionStatus status) {
    return status == ConnectionStatus::requestingProfile || status == ConnectionStatus::connecting ||
           status == ConnectionStatus::configPending || status == ConnectionStatus::disconnecting;
}

// A pasted link joins the own servers (as the add-server sheet does) and is selected
// from there; a link already added selects the server it made.
QCoro::Task<std::optional<LocationItem>> serverForLink(std::shared_ptr<CommandContext> context,
                                                       QString link) {
    CustomServerController& servers = context->get<CustomServerController>();
    // add() is called even for a link already imported, and the lookup below handles that case
    // through the link match.
    const ImportReport report = co_await servers.add(link);
    if (!context->open()) co_return std::nullopt;
    for (const CustomSubscriptionGroup& group : servers.groups()) {
        for (const LocationItem& server : group.servers) {
            // Returns the first server that either belongs to the group this import reported or
            // carries exactly the trimmed link. If neither is found, the caller reports an unknown
            // location.
            if (group.id == report.groupId || server.link == link.trimmed()) co_return server;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<CommandResult> runConnect(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    QPointer<ConnectionController> connection = co_await ConnectionView::ready(context);
    if (!connection) co_return CommandResult::failure(QString());
    QPointer<ConnectionManager> manager(&connection->manager());
    // The lists the location comes from, and whether the subscription allows connecting.
    co_await connection->ready();
    // Each await can outlive the controller or the context, so both are checked before the state
    // is read.
    if (!context->open() || !connection) co_return CommandResult::failure(QString());

    const QString target = call.arg(kLocation).trimmed();
    std::optional<LocationItem> location;
    // Empty target: the controller's current location, which may itself be empty and then fails as
    // unknown.
    if (target.isEmpty())
        location = connection->state().location;
    else if (target.contains(QLatin1String("://")))
        location = co_await serverForLink(context, target);
    else
        location = connection->findLocation(target);
    if (!context->open() || !manager || !connection) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    if (!location) {
        // A link is named by its scheme only: the rest is a credential.
        const QString shown = target.contains(QLatin1String("://"))
                                  ? target.section(QStringLiteral("://"), 0, 0) + QStringLiteral("://…")
                                  : target;
        co_return CommandResult::failure(TextFormat::fill(strings.cliUnknownLocation, u"{location}", shown));
    }

    const ConnectionStatus before = manager->state().status;
    QCoro::Task<> selected = connection->select(*location);
    // True when the status before selecting was transitional (not idle, error or connected). In
    // that case the no-wait path does not call connect() itself.
    const bool startsItself = before != ConnectionStatus::idle && before != ConnectionStatus::error &&
                              before != ConnectionStatus::connected;
    // The flag arrives as the string "true"; any other value takes the waiting path.
    if (call.arg(kNoWait) == u"true") {
        // select() runs on detached, so the command answers without waiting for it. The reported
        // location name is whatever the controller holds at this moment.
        hc::detach(std::move(selected), QStringLiteral("Selecting a location"));
        // connect() is called only when nothing was already under way before selecting and the
        // status now is neither connected nor transitional, so it never starts a second attempt.
        if (!startsItself && manager->state().status != ConnectionStatus::connected &&
            !inProgress(manager->state().status))
            connection->connect();
        co_return CommandResult::success(
            QJsonObject{{"connection", ConnectionView::data(*connection)}},
            TextFormat::fill(strings.cliConnectingTo, u"{location}", connection->locationName()));
    }
    co_await std::move(selected);
    if (!context->open() || !manager || !connection) co_return CommandResult::failure(QString());
    const ConnectionStatus now = manager->state().status;
    // After selecting, only idle or error needs an explicit connectNow(). Any other status is left
    // to carry on and is caught by the loop below.
    if (now == ConnectionStatus::idle || now == ConnectionStatus::error) {
        co_await connection->connectNow();
        if (!context->open() || !manager || !connection) co_return CommandResult::failure(QString());
    }
    // A configuration still being prepared is polled in the background: wait for it.
    while (manager && inProgress(manager->state().status)) {
        // Each pass reports the status name and its text as progress, then suspends until the
        // manager's next stateChanged.
        call.progress({{"state", statusName(manager->state().status)}}, connection->statusText());
        co_await qCoro(manager.data(), &ConnectionManager::stateChanged);
        if (!context->open()) co_return CommandResult::failure(QString());
    }
    // The manager can vanish while the loop waits, which ends the loop without a final status.
    if (!manager || !connection) co_return CommandResult::failure(QString());
    if (manager->state().status == ConnectionStatus::connected) {
        QString text = TextFormat::fill(strings.cliConnectedTo, u"{location}", connection->locationName());
        if (connection->demo()) text += QLatin1Char('\n') + strings.demoEngineNotice.toString();
        co_return CommandResult::success(QJsonObject{{"connection", ConnectionView::data(*connection)}},
                                         text);
    }
    const QString reason = connection->errorMessage();
    // Any final status other than connected is a failure, with the controller's error text or,
    // when that is empty, the not-connected line.
    co_return CommandResult::failure(reason.isEmpty() ? strings.statusNotConnected.toString() : reason);
}

} // namespace

CommandDef connectCommand() {
    return {
        .words = {QStringLiteral("connect")},
        .arguments = {{kLocation, QStringLiteral("auto|LOCATION_ID|LINK"), true},
                      {.key = kNoWait, .flag = QStringLiteral("no-wait")}},
        .summary =
            QStringLiteral("connect (the selected location unless one is named) and wait until the tunnel "
                           "is up; --no-wait returns at once"),
        .run = runConnect,
    };
}

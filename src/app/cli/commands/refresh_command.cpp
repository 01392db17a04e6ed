/*
 * Defines the "refresh" command, which fetches own server groups again: every group when no id is
 * given, otherwise the one named. Each ImportReport becomes one JSON entry and one text block
 * through reportText. The exit status is failed when any report carries a code. It is ok
 * otherwise, including when there was nothing to refresh.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/server_group_view.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/servers/custom_server_controller.h"

#include <QJsonArray>

namespace {

const QString kGroup = QStringLiteral("group");

// The group's name, then what its refresh did.
QString reportText(const ImportReport& report, const QList<CustomSubscriptionGroup>& groups,
                   const AppStrings& strings) {
    // The groups are read after the refresh. A group that is no longer listed is named by its id.
    const std::optional<CustomSubscriptionGroup> group = ServerGroupView::find(groups, report.groupId);
    const QString name = group ? group->name : report.groupId;
    // A report with a code is an error, so its description lines follow the name unchanged.
    if (report.code) return name + QStringLiteral(": ") + report.describe().join(QLatin1Char('\n'));
    // A single-link group has nothing to fetch again, so it gets a fixed line instead of its
    // report.
    if (group && ServerGroupView::kind(*group) == QLatin1String("link"))
        return TextFormat::fill(strings.cliSingleLinkGroup, u"{name}", name);
    // The report's first line counts what an add took; a refresh replaces the list.
    QStringList lines = report.describe();
    // Only the first line is replaced. For a two-line description, the first becomes the name plus
    // the list-updated text and the second is kept as it is.
    lines.first() = name + QStringLiteral(": ") + strings.serverListUpdated.toString();
    return lines.join(QLatin1Char('\n'));
}

// One group, or every subscription and shared group; fails when any of them failed.
QCoro::Task<CommandResult> runRefresh(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    const QString id = call.arg(kGroup);
    CustomServerController& servers = context->get<CustomServerController>();
    QList<ImportReport> reports;
    // An empty group id means every group.
    if (id.isEmpty()) {
        QCoro::Task<QList<ImportReport>> refreshing = servers.refreshAll();
        reports = co_await std::move(refreshing);
    } else {
        QCoro::Task<std::optional<ImportReport>> refreshing = servers.refreshGroup(id);
        const std::optional<ImportReport> report = co_await std::move(refreshing);
        // The unknown-group failure is decided inside this branch, because an empty optional here
        // means no group had that id.
        if (!context->open()) co_return CommandResult::failure(QString());
        if (!report)
            co_return CommandResult::failure(
                TextFormat::fill(context->strings().cliUnknownGroup, u"{id}", id));
        reports.append(*report);
    }
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    QJsonArray list;
    QStringList lines;
    bool failed = false;
    for (const ImportReport& report : std::as_const(reports)) {
        list.append(report.toJson());
        lines << reportText(report, servers.groups(), strings);
        // Once one report has failed, the result stays failed for the rest of the loop.
        failed = failed || report.code.has_value();
    }
    // An empty list of reports still answers ok, with only the nothing-to-refresh line.
    if (reports.isEmpty()) lines << strings.cliNothingToRefresh.toString();
    co_return CommandResult{
        failed ? ExitStatus::failed : ExitStatus::ok, {{"reports", list}}, lines.join(QLatin1Char('\n'))};
}

} // namespace

CommandDef refreshCommand() {
    return {
        .words = {QStringLiteral("refresh")},
        .arguments = {{kGroup, QStringLiteral("GROUP_ID"), true}},
        .summary = QStringLiteral("fetch subscription and shared groups again (one, or all of them)"),
        .needsPin = true,
        .run = runRefresh,
    };
}

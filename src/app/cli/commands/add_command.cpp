/*
 * Defines "add". It hands the TEXT argument unchanged to the custom server controller and reports
 * the resulting ImportReport, as JSON from toJson and as text made of describe()'s lines joined by
 * newlines.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "services/servers/custom_server_controller.h"

namespace {

const QString kText = QStringLiteral("text");

// The add-server sheet's path: a share link, a subscription URL or a share code.
QCoro::Task<CommandResult> runAdd(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    QCoro::Task<ImportReport> adding = context->get<CustomServerController>().add(call.arg(kText));
    const ImportReport report = co_await std::move(adding);
    if (!context->open()) co_return CommandResult::failure(QString());
    // A non-zero report code makes the exit status failed, but the report is returned in both the
    // data and the text either way, so a partial import is still described.
    co_return CommandResult{report.code ? ExitStatus::failed : ExitStatus::ok,
                            {{"report", report.toJson()}},
                            report.describe().join(QLatin1Char('\n'))};
}

} // namespace

CommandDef addCommand() {
    return {
        .words = {QStringLiteral("add")},
        .arguments = {{kText, QStringLiteral("TEXT")}},
        .summary = QStringLiteral("add your own servers from a link, a subscription URL or a share code"),
        .needsPin = true,
        .run = runAdd,
    };
}

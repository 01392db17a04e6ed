/*
 * Defines the "logs export" command, which writes the diagnostic log to a file. Its prepare step
 * runs on the client and resolves the path against the client's working folder. Its run step on
 * the instance refuses a path that is still relative, exports the log, and answers with the path.
 * When the export threw, it answers with a localized failure.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "core/logging/app_logger.h"

#include <QDir>

namespace {

const QString kPath = QStringLiteral("path");

// The instance runs in another folder: a relative path means the caller's folder.
std::optional<QString> absolutePath(QJsonObject& args, const ClientIo& io, const AppStrings&) {
    // Example: working folder /home/u and path "logs/../out.txt" become /home/u/out.txt. An
    // absolute path is kept as it is and only cleaned.
    args.insert(kPath,
                QDir::cleanPath(QDir(io.workingDirectory).absoluteFilePath(args.value(kPath).toString())));
    // This prepare never refuses. It only rewrites the "path" argument in place.
    return std::nullopt;
}

QCoro::Task<CommandResult> runLogsExport(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    const QString path = call.arg(kPath);
    // The run step does not rely on the prepare step. A relative path here is a usage error and is
    // never resolved against the instance's own folder.
    if (!QDir::isAbsolutePath(path))
        co_return CommandResult::failure(QStringLiteral("argument \"path\" must be an absolute path"),
                                         ExitStatus::usage);
    bool written = true;
    // Only std::exception is caught. The failure is logged now and turned into the localized
    // answer after the open check.
    try {
        co_await AppLogger::exportToFile(path);
    } catch (const std::exception& e) {
        AppLogger::warn(QStringLiteral("Log export failed: ") + QString::fromUtf8(e.what()));
        written = false;
    }
    // Checked before the strings are read, because a stopping instance answers with an empty
    // failure whatever the export did.
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    if (!written)
        co_return CommandResult::failure(TextFormat::fill(strings.cliLogExportFailed, u"{path}", path));
    co_return CommandResult::success({{"path", path}}, TextFormat::fill(strings.logSaved, u"{path}", path));
}

} // namespace

CommandDef logsExportCommand() {
    return {
        .words = {QStringLiteral("logs"), QStringLiteral("export")},
        .arguments = {{kPath, QStringLiteral("PATH")}},
        .summary = QStringLiteral("write the diagnostic log to PATH, readable by you alone"),
        .needsPin = true,
        .prepare = absolutePath,
        .run = runLogsExport,
    };
}

#include "app/cli/command_dispatcher.h"

#include "app/cli/command_context.h"
#include "app/cli/command_table.h"
#include "app/cli/control_protocol.h"
#include "core/errors/describe_error.h"
#include "core/errors/error_message.h"
#include "core/logging/app_logger.h"

#include <variant>

namespace {

QCoro::Task<CommandResult> runHandler(CommandDef command, CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    std::exception_ptr failure;
    try {
        QCoro::Task<CommandResult> running = command.run(std::move(call));
        co_return co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context->open()) co_return CommandResult::failure(QString());
    AppLogger::warn(QStringLiteral("Command ") + command.name() + QStringLiteral(" failed: ") +
                    describeError(failure));
    co_return CommandResult::failure(messageFor(failure, context->strings()));
}

} // namespace

CommandDispatcher::CommandDispatcher(const CommandTable& table, std::shared_ptr<CommandContext> context)
    : m_table(table)
    , m_context(std::move(context)) {}

QCoro::Task<CommandResult> CommandDispatcher::dispatch(const QByteArray& line, ProgressSink progress,
                                                       CancelToken clientGone) {
    const auto decoded = ControlProtocol::decodeRequest(line);
    if (const auto* malformed = std::get_if<ControlProtocol::Malformed>(&decoded)) {
        // Never the line itself: a request may carry a password.
        AppLogger::warn(QStringLiteral("Control request refused: ") + malformed->reason);
        co_return CommandResult::failure(malformed->reason, ExitStatus::usage);
    }
    const auto& request = std::get<ControlProtocol::Request>(decoded);
    const CommandDef* command = m_table.find(request.command);
    if (!command) {
        AppLogger::warn(QStringLiteral("Control request refused: unknown command"));
        co_return CommandResult::failure(QStringLiteral("unknown command: ") + request.command,
                                         ExitStatus::usage);
    }
    if (const std::optional<QString> wrong = CommandTable::checkArgs(*command, request.args)) {
        AppLogger::warn(QStringLiteral("Control request refused: ") + *wrong);
        co_return CommandResult::failure(*wrong, ExitStatus::usage);
    }
    // Built outside the co_await: GCC 12 destroys a temporary written inside one twice.
    QCoro::Task<CommandResult> running = runHandler(
        *command, CommandCall{m_context, request.args, std::move(progress), std::move(clientGone)});
    co_return co_await std::move(running);
}

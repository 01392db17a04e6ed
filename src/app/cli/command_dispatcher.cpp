/*
 * Turns one control request line into one command answer. A line that will not decode, names no
 * command or carries arguments that do not fit is refused with a usage status before anything
 * runs. For a needsPin command the PIN is taken out of the arguments and checked against
 * PinService before the handler is called. runHandler turns anything the handler throws into a
 * failure answer. The table entry and the context are copied into the coroutine before the first
 * await, so nothing after it reads the dispatcher's members.
 */
#include "app/cli/command_dispatcher.h"

#include "app/cli/command_context.h"
#include "app/cli/command_table.h"
#include "app/cli/control_protocol.h"
#include "core/async/attempt.h"
#include "core/errors/describe_error.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "core/logging/app_logger.h"
#include "services/lock/pin_service.h"

#include <variant>

namespace {

// Any exception from starting or awaiting the handler is caught, and only a failure answer leaves
// this coroutine.
QCoro::Task<CommandResult> runHandler(CommandDef command, CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    std::exception_ptr failure;
    try {
        QCoro::Task<CommandResult> running = command.run(std::move(call));
        co_return co_await std::move(running);
    } catch (...) {
        // The exception is kept so it can be logged and described outside the handler block.
        failure = std::current_exception();
    }
    // Once the context is no longer open, the answer is a failure with empty text and nothing is
    // logged.
    if (!context->open()) co_return CommandResult::failure(QString());
    AppLogger::warn(QStringLiteral("Command ") + command.name() + QStringLiteral(" failed: ") +
                    describeError(failure));
    co_return CommandResult::failure(messageFor(failure, context->strings()));
}

// Rounds up to whole seconds and shows m:ss. For example, 61001 ms gives (61001 + 999) / 1000 = 62
// s, shown as "1:02".
QString waitText(const AppStrings& strings, std::chrono::milliseconds wait) {
    const qint64 seconds = (wait.count() + 999) / 1000;
    const QString clock = QString::number(seconds / 60) + QLatin1Char(':') +
                          QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return TextFormat::fill(strings.pinWaitCountdown, u"{time}", clock);
}

// While the app lock has a PIN, a command marked needsPin runs only with it; each try
// counts against the same limit as the lock screen's. None: go ahead.
QCoro::Task<std::optional<CommandResult>> refusalWithoutPin(std::shared_ptr<CommandContext> context,
                                                            QString pin) {
    PinService& pins = context->get<PinService>();
    // With no PIN set, every command goes ahead, whatever PIN was sent.
    if (!pins.pinEnabled()) co_return std::nullopt;
    // An empty PIN is refused here without calling verify.
    if (pin.isEmpty()) co_return CommandResult::failure(context->strings().cliNoPin.toString());
    // attempt makes a throwing verify show up as failed() rather than an exception.
    const auto checked = co_await hc::attempt(pins.verify(std::move(pin)));
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    if (checked.failed()) {
        AppLogger::warn(QStringLiteral("Command PIN check failed: ") + describeError(checked.error));
        co_return CommandResult::failure(strings.cliPinUnavailable.toString());
    }
    switch (checked.value->outcome) {
    case PinCheck::Outcome::accepted:
        co_return std::nullopt;
    // A wait is already running: only the countdown is shown.
    case PinCheck::Outcome::waiting:
        co_return CommandResult::failure(waitText(strings, checked.value->wait));
    case PinCheck::Outcome::rejected:
        break;
    }
    // A wrong PIN. A countdown follows it when this try started a wait.
    QString reason = strings.incorrectPin.toString();
    if (checked.value->wait > std::chrono::milliseconds(0))
        reason += QLatin1Char('\n') + waitText(strings, checked.value->wait);
    co_return CommandResult::failure(reason);
}

} // namespace

CommandDispatcher::CommandDispatcher(const CommandTable& table, std::shared_ptr<CommandContext> context)
    : m_table(table)
    , m_context(std::move(context)) {}

QCoro::Task<CommandResult> CommandDispatcher::dispatch(const QByteArray& line, ProgressSink progress,
                                                       CancelToken clientGone) {
    const auto decoded = ControlProtocol::decodeRequest(line);
    // Only the reason is logged, never the line.
    if (const auto* malformed = std::get_if<ControlProtocol::Malformed>(&decoded)) {
        // Never the line itself: a request may carry a password.
        AppLogger::warn(QStringLiteral("Control request refused: ") + malformed->reason);
        co_return CommandResult::failure(malformed->reason, ExitStatus::usage);
    }
    const auto& request = std::get<ControlProtocol::Request>(decoded);
    // Looks up the command by its full name, its words joined by spaces, such as "logs export".
    const CommandDef* command = m_table.find(request.command);
    if (!command) {
        AppLogger::warn(QStringLiteral("Control request refused: unknown command"));
        co_return CommandResult::failure(QStringLiteral("unknown command: ") + request.command,
                                         ExitStatus::usage);
    }
    // checkArgs accepts "pin" only for needsPin commands. On other commands a sent PIN is refused
    // as an unknown argument.
    if (const std::optional<QString> wrong = CommandTable::checkArgs(*command, request.args)) {
        AppLogger::warn(QStringLiteral("Control request refused: ") + *wrong);
        co_return CommandResult::failure(*wrong, ExitStatus::usage);
    }
    QJsonObject args = request.args;
    if (command->needsPin) {
        // The handler never sees the PIN.
        const QString pin = args.take(CommandDef::pinArgument()).toString();
        // Kept in the coroutine, because m_table and m_context must not be read after the PIN
        // check is awaited.
        const CommandDef guarded = *command;
        const std::shared_ptr<CommandContext> context = m_context;
        QCoro::Task<std::optional<CommandResult>> checking = refusalWithoutPin(context, pin);
        const std::optional<CommandResult> refused = co_await std::move(checking);
        if (refused) co_return *refused;
        QCoro::Task<CommandResult> running =
            runHandler(guarded, CommandCall{context, args, std::move(progress), std::move(clientGone)});
        co_return co_await std::move(running);
    }
    // Built outside the co_await: GCC 12 destroys a temporary written inside one twice.
    QCoro::Task<CommandResult> running =
        runHandler(*command, CommandCall{m_context, args, std::move(progress), std::move(clientGone)});
    co_return co_await std::move(running);
}

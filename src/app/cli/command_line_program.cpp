/*
 * Runs one command-line invocation to its exit status. run parses the arguments, and it answers
 * help, version and usage errors without contacting the instance. runCommand does the rest in this
 * order: it reads the PIN, calls the command's prepare, reaches the instance (starting one if the
 * command allows), sends the request while printing progress, and waits for the instance to end
 * when the command stops it. Every outcome goes through finish, which prints and returns the exit
 * status.
 */
#include "app/cli/command_line_program.h"

#include "app/cli/command_line.h"
#include "app/cli/command_table.h"
#include "app/cli/control_client.h"
#include "core/i18n/app_strings.h"

#include <QJsonDocument>

#include <cstdio>
#include <functional>

namespace {

// Empty text prints nothing. Each line gets a newline and is flushed at once, so progress shows
// while the command runs.
void write(std::FILE* stream, const QString& text) {
    if (text.isEmpty()) return;
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n')) bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CommandLineProgram::CommandLineProgram(const CommandTable& table, const AppStrings& strings, Options options)
    : m_table(table)
    , m_strings(strings)
    , m_options(std::move(options)) {}

int CommandLineProgram::finish(const CommandResult& result, bool json) const {
    // With --json, stdout gets exactly one compact object. A failure's text still goes to stderr.
    if (json)
        write(stdout,
              QString::fromUtf8(
                  QJsonDocument(ControlProtocol::answerForScripts(result)).toJson(QJsonDocument::Compact)));
    if (result.ok()) {
        if (!json) write(stdout, result.text);
    } else {
        write(stderr, result.text);
    }
    return result.exit;
}

QCoro::Task<int> CommandLineProgram::run(QStringList arguments) {
    const Invocation invocation = CommandLine::parse(arguments, m_table, m_strings);
    switch (invocation.kind) {
    case Invocation::Kind::help:
        write(stdout,
              invocation.command ? CommandLine::help(*invocation.command) : CommandLine::help(m_table));
        co_return ExitStatus::ok;
    case Invocation::Kind::version:
        write(stdout, QStringLiteral("halcyrene " HC_APP_VERSION));
        co_return ExitStatus::ok;
    case Invocation::Kind::usageError: {
        // Printed after the error: the command's synopsis when one was matched, otherwise the
        // general hint.
        const QString hint = invocation.command
                                 ? QStringLiteral("Usage: halcyrene ") + invocation.command->synopsis()
                                 : m_strings.cliHelpHint.toString();
        finish(CommandResult::failure(invocation.error, ExitStatus::usage), invocation.json);
        write(stderr, hint);
        co_return ExitStatus::usage;
    }
    case Invocation::Kind::command:
        co_return co_await runCommand(invocation);
    case Invocation::Kind::window:
    case Invocation::Kind::headless:
        break;
    }
    // The entry point starts instances itself; reaching here is a wiring fault.
    co_return ExitStatus::usage;
}

QCoro::Task<int> CommandLineProgram::runCommand(const Invocation& invocation) {
    const CommandDef& command = *invocation.command;
    QJsonObject args = invocation.args;
    // The PIN first, so that it is the first line of standard input whatever the command
    // reads after it.
    if (command.needsPin && m_options.io.pinSet && m_options.io.pinSet()) {
        const std::optional<QString> pin =
            m_options.io.readSecret(m_strings.cliPinPrompt.toString() + QLatin1Char(' '));
        // No line, or an empty one, is a usage error, and nothing is sent.
        if (!pin || pin->isEmpty()) {
            finish(CommandResult::failure(m_strings.cliNoPin.toString(), ExitStatus::usage), invocation.json);
            co_return ExitStatus::usage;
        }
        args.insert(CommandDef::pinArgument(), *pin);
    }
    if (command.prepare) {
        if (const std::optional<QString> wrong = command.prepare(args, m_options.io, m_strings)) {
            finish(CommandResult::failure(*wrong, ExitStatus::usage), invocation.json);
            co_return ExitStatus::usage;
        }
    }

    // Invalid control paths count as a failed start, with exit status 1.
    if (!m_options.paths.isValid())
        co_return finish(CommandResult::failure(m_strings.cliStartFailed.toString()), invocation.json);
    ControlClient client(m_options.paths, m_options.program, m_options.startWait);
    // startsInstance decides whether a missing instance is started or reported as noInstance (exit
    // 3).
    switch (co_await client.reach(command.startsInstance)) {
    case ControlClient::Reach::connected:
        break;
    case ControlClient::Reach::noInstance:
        co_return finish(CommandResult::failure(m_strings.cliNotRunning.toString(), ExitStatus::noInstance),
                         invocation.json);
    case ControlClient::Reach::startFailed:
        co_return finish(CommandResult::failure(m_strings.cliStartFailed.toString()), invocation.json);
    }

    const bool json = invocation.json;
    // Built outside the co_await: GCC 12 destroys a temporary written inside one twice.
    std::function<void(const ControlProtocol::Progress&)> showProgress =
        [json](const ControlProtocol::Progress& progress) {
            if (!json) write(stdout, progress.text);
        };
    ControlProtocol::Request request{command.name(), args};
    // The password (if any) stays in the request alone.
    args = QJsonObject();
    QCoro::Task<std::optional<CommandResult>> exchange = client.send(request, std::move(showProgress));
    std::optional<CommandResult> answer = co_await std::move(exchange);
    request = {};
    // No answer means the connection closed before one arrived.
    if (!answer) co_return finish(CommandResult::failure(m_strings.cliConnectionLost.toString()), json);
    // A stopping instance answers first; the command returns once it has ended.
    if (answer->ok() && command.stopsInstance && !co_await client.waitUntilGone())
        co_return finish(CommandResult::failure(m_strings.cliStillRunning.toString()), json);
    co_return finish(*answer, json);
}

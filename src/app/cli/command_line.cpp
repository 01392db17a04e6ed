/*
 * Reads the program's arguments. Plain words, "-" and everything after "--" become command words.
 * --json, --help and --version set flags. --headless must stand alone, and any other "--X" is kept
 * for the matched command's switches. The words are matched to the command with the longest word
 * prefix. Switches then become "true" under their argument keys, and the remaining words fill the
 * positional placeholders in declaration order. help() produces the general and the per-command
 * usage text.
 */
#include "app/cli/command_line.h"

#include "app/cli/command_def.h"
#include "app/cli/command_table.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

#include <algorithm>

namespace {

const QString kJson = QStringLiteral("--json");
const QString kHeadless = QStringLiteral("--headless");

// The command is set for errors within a known command, so the caller can print its synopsis.
Invocation usageError(QString reason, const CommandDef* command = nullptr, bool json = false) {
    Invocation invocation;
    invocation.kind = Invocation::Kind::usageError;
    invocation.error = std::move(reason);
    invocation.command = command;
    invocation.json = json;
    return invocation;
}

} // namespace

// Only no arguments or exactly "--headless" start an instance. "--headless --json" counts as a
// command, and parse then refuses it.
Invocation::Kind CommandLine::launchKind(const QStringList& arguments) {
    if (arguments.isEmpty()) return Invocation::Kind::window;
    if (arguments == QStringList{kHeadless}) return Invocation::Kind::headless;
    return Invocation::Kind::command;
}

Invocation CommandLine::parse(const QStringList& arguments, const CommandTable& table,
                              const AppStrings& strings) {
    bool json = false;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    QStringList words;
    // Options that only a command's own switches can explain.
    QStringList switches;
    for (const QString& argument : arguments) {
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            words << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == kJson) {
            json = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (argument == kHeadless) {
            // Any other argument, even --json, makes --headless a usage error.
            if (arguments.size() > 1)
                return usageError(TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", argument),
                                  nullptr, json);
            Invocation headless;
            headless.kind = Invocation::Kind::headless;
            return headless;
        } else if (argument.startsWith(QLatin1String("--"))) {
            switches << argument;
        } else {
            return usageError(TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", argument), nullptr,
                              json);
        }
    }

    Invocation invocation;
    invocation.json = json;
    // A switch needs a command to explain it, so without words it is refused as unexpected.
    if (words.isEmpty() && !switches.isEmpty())
        return usageError(TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", switches.first()),
                          nullptr, json);
    if (words.isEmpty()) {
        // --help together with --version shows the help.
        if (version && !help) {
            invocation.kind = Invocation::Kind::version;
            return invocation;
        }
        if (help) {
            invocation.kind = Invocation::Kind::help;
            return invocation;
        }
        return usageError(strings.cliMissingCommand.toString(), nullptr, json);
    }

    const CommandDef* command = table.match(words);
    if (!command) {
        // "logs" alone: name the command it begins, so its synopsis is shown.
        const auto candidates = table.startingWith(words.first());
        return usageError(
            TextFormat::fill(strings.cliUnknownCommand, u"{command}", words.join(QLatin1Char(' '))),
            candidates.size() == 1 ? candidates.front() : nullptr, json);
    }
    invocation.command = command;
    if (help) {
        invocation.kind = Invocation::Kind::help;
        return invocation;
    }
    // --version after a command is refused.
    if (version)
        return usageError(
            TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", QStringLiteral("--version")), command,
            json);

    for (const QString& option : std::as_const(switches)) {
        const auto known = std::find_if(command->arguments.cbegin(), command->arguments.cend(),
                                        [&option](const ArgumentDef& argument) {
                                            // mid(2) strips the "--". "--force" matches the flag
                                            // "force", but "--force=1" matches nothing.
                                            return !argument.flag.isEmpty() && option.mid(2) == argument.flag;
                                        });
        if (known == command->arguments.cend())
            return usageError(TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", option), nullptr,
                              json);
        // A repeated switch only sets the same key again.
        invocation.args.insert(known->key, QStringLiteral("true"));
    }

    QStringList positional = words.mid(command->words.size());
    for (const ArgumentDef& argument : command->arguments) {
        if (argument.placeholder.isEmpty() || !argument.flag.isEmpty()) continue;
        if (positional.isEmpty()) {
            // Words are given out in declaration order, so an optional placeholder declared before
            // a required one takes the first word.
            if (argument.optional) continue;
            return usageError(TextFormat::fill(strings.cliMissingArgument, u"{name}", argument.placeholder),
                              command, json);
        }
        invocation.args.insert(argument.key, positional.takeFirst());
    }
    // Words left over after every placeholder is filled are refused.
    if (!positional.isEmpty())
        return usageError(TextFormat::fill(strings.cliUnexpectedArgument, u"{arg}", positional.first()),
                          command, json);
    invocation.kind = Invocation::Kind::command;
    return invocation;
}

QString CommandLine::help(const CommandTable& table) {
    // The widest visible synopsis sets the column, and each summary starts two spaces past it.
    qsizetype width = 0;
    for (const CommandDef& command : table.commands()) {
        if (!command.hidden) width = std::max(width, command.synopsis().size());
    }
    QString text =
        QStringLiteral("Usage: halcyrene                    start the window, or raise the running one\n"
                       "       halcyrene --headless         run without a window until told to quit\n"
                       "       halcyrene COMMAND [--json]   talk to the running instance\n"
                       "\nCommands:\n");
    for (const CommandDef& command : table.commands()) {
        if (command.hidden) continue;
        text += QStringLiteral("  ") + command.synopsis().leftJustified(width + 2) + command.summary +
                QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\nOptions:\n"
        "  --json      print one JSON object with stable English keys\n"
        "  --help      show this help; after a command, that command's help\n"
        "  --version   show the version\n"
        "\nA command other than status, disconnect and quit starts halcyrene --headless\n"
        "when no instance runs.\n"
        "\nExit status: 0 success, 1 the operation failed, 2 usage error, 3 no instance running.\n");
    return text;
}

QString CommandLine::help(const CommandDef& command) {
    return QStringLiteral("Usage: halcyrene ") + command.synopsis() + QStringLiteral(" [--json]\n\n") +
           command.summary + QLatin1Char('\n');
}

/*
 * Holds the commands in a fixed order and answers lookups on them. The instance's dispatcher uses
 * find, matching the exact name. The command-line parser uses match, matching the longest word
 * prefix, and startingWith for hints. checkArgs validates a request's arguments against a
 * definition: required keys, string values, and no keys beyond the declared ones plus "pin" for
 * needsPin commands.
 */
#include "app/cli/command_table.h"

#include "app/cli/commands/commands.h"

#include <algorithm>

CommandTable CommandTable::standard() {
    // One row per command; a new command adds its file under commands/ and a row here.
    // clang-format off
    return CommandTable({
        statusCommand(),    loginCommand(),      logoutCommand(),  registerCommand(),      verifyCommand(),
        resetCommand(),     accountCommand(),    devicesCommand(), devicesRemoveCommand(), guestCommand(),
        locationsCommand(), speedtestCommand(),  serversCommand(), addCommand(),           removeCommand(),
        refreshCommand(),   logsExportCommand(), showCommand(),    quitCommand(),          openCommand(),
        connectCommand(),   disconnectCommand(),
        pinSetCommand(), pinRemoveCommand(), lockCommand(), unlockCommand(),
    });
    // clang-format on
}

CommandTable::CommandTable(std::vector<CommandDef> commands)
    : m_commands(std::move(commands)) {}

const CommandDef* CommandTable::find(const QString& name) const {
    for (const CommandDef& command : m_commands) {
        // With duplicate names, the first row wins.
        if (command.name() == name) return &command;
    }
    return nullptr;
}

// The longest command whose words begin `words` wins, and the first row wins a tie. For example,
// for {"devices", "remove", "X"}, "devices" is found first and "devices remove" replaces it.
const CommandDef* CommandTable::match(const QStringList& words) const {
    const CommandDef* best = nullptr;
    for (const CommandDef& command : m_commands) {
        if (command.words.size() > words.size() || (best && best->words.size() >= command.words.size()))
            continue;
        if (words.mid(0, command.words.size()) == command.words) best = &command;
    }
    return best;
}

std::vector<const CommandDef*> CommandTable::startingWith(const QString& word) const {
    std::vector<const CommandDef*> found;
    for (const CommandDef& command : m_commands) {
        // value(0) gives an empty string for a command without words, so such a row matches only
        // an empty word.
        if (command.words.value(0) == word) found.push_back(&command);
    }
    return found;
}

std::optional<QString> CommandTable::checkArgs(const CommandDef& command, const QJsonObject& args) {
    for (const ArgumentDef& argument : command.arguments) {
        const QJsonValue value = args.value(argument.key);
        if (value.isUndefined()) {
            // Switches are optional even when not marked so.
            if (argument.optional || !argument.flag.isEmpty()) continue;
            return QStringLiteral("missing argument \"") + argument.key + QStringLiteral("\" for ") +
                   command.name();
        }
        if (!value.isString())
            return QStringLiteral("argument \"") + argument.key + QStringLiteral("\" must be a string");
    }
    // A needsPin command may carry "pin" beside its declared arguments, but only as a string.
    if (command.needsPin && args.contains(CommandDef::pinArgument()) &&
        !args.value(CommandDef::pinArgument()).isString())
        return QStringLiteral("argument \"pin\" must be a string");
    // Any key that is neither declared nor the PIN of a needsPin command is refused.
    for (auto it = args.begin(); it != args.end(); ++it) {
        const bool known = (command.needsPin && it.key() == CommandDef::pinArgument()) ||
                           std::any_of(command.arguments.begin(), command.arguments.end(),
                                       [&](const ArgumentDef& argument) { return argument.key == it.key(); });
        if (!known)
            return QStringLiteral("unknown argument \"") + it.key() + QStringLiteral("\" for ") +
                   command.name();
    }
    return std::nullopt;
}

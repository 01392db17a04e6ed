#include "app/cli/command_table.h"

#include "app/cli/commands/commands.h"

#include <algorithm>

CommandTable CommandTable::standard() {
    // One row per command; a new command adds its file under commands/ and a row here.
    return CommandTable({
        statusCommand(),
        loginCommand(),
        logoutCommand(),
        guestCommand(),
        logsExportCommand(),
        showCommand(),
        quitCommand(),
    });
}

CommandTable::CommandTable(std::vector<CommandSpec> commands)
    : m_commands(std::move(commands)) {}

const CommandSpec* CommandTable::find(const QString& name) const {
    for (const CommandSpec& command : m_commands) {
        if (command.name() == name) return &command;
    }
    return nullptr;
}

const CommandSpec* CommandTable::match(const QStringList& words) const {
    const CommandSpec* best = nullptr;
    for (const CommandSpec& command : m_commands) {
        if (command.words.size() > words.size() || (best && best->words.size() >= command.words.size()))
            continue;
        if (words.mid(0, command.words.size()) == command.words) best = &command;
    }
    return best;
}

std::vector<const CommandSpec*> CommandTable::startingWith(const QString& word) const {
    std::vector<const CommandSpec*> found;
    for (const CommandSpec& command : m_commands) {
        if (command.words.value(0) == word) found.push_back(&command);
    }
    return found;
}

std::optional<QString> CommandTable::checkArgs(const CommandSpec& command, const QJsonObject& args) {
    for (const ArgumentSpec& argument : command.arguments) {
        const QJsonValue value = args.value(argument.key);
        if (value.isUndefined()) {
            if (argument.optional) continue;
            return QStringLiteral("missing argument \"") + argument.key + QStringLiteral("\" for ") +
                   command.name();
        }
        if (!value.isString())
            return QStringLiteral("argument \"") + argument.key + QStringLiteral("\" must be a string");
    }
    for (auto it = args.begin(); it != args.end(); ++it) {
        const bool known =
            std::any_of(command.arguments.begin(), command.arguments.end(),
                        [&](const ArgumentSpec& argument) { return argument.key == it.key(); });
        if (!known)
            return QStringLiteral("unknown argument \"") + it.key() + QStringLiteral("\" for ") +
                   command.name();
    }
    return std::nullopt;
}

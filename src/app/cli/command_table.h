#pragma once

#include "app/cli/command_spec.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <vector>

// The commands the program knows, in --help order. standard() is the program's
// table (command_table.cpp, one row per command); tests build their own.
class CommandTable {
public:
    explicit CommandTable(std::vector<CommandSpec> commands);

    static CommandTable standard();

    const std::vector<CommandSpec>& commands() const { return m_commands; }
    const CommandSpec* find(const QString& name) const;
    // The command whose words begin `words` (the longest such), or none.
    const CommandSpec* match(const QStringList& words) const;
    // Commands whose first word is `word` ("logs" -> "logs export").
    std::vector<const CommandSpec*> startingWith(const QString& word) const;

    // Whether a request's args fit the command: every required argument present,
    // every value a string, nothing unknown. The reason (English) when they don't.
    static std::optional<QString> checkArgs(const CommandSpec& command, const QJsonObject& args);

private:
    std::vector<CommandSpec> m_commands;
};

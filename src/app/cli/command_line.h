#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class CommandTable;
struct AppStrings;
struct CommandSpec;

// What the program was asked to do, read from its arguments (the program name left out).
struct Invocation {
    enum class Kind { window, headless, help, version, command, usageError };

    Kind kind = Kind::window;
    // The command to run, or whose help to show; also set for a usage error
    // within a known command, so its synopsis can be shown.
    const CommandSpec* command = nullptr;
    // The arguments taken from the command line, under their request keys.
    QJsonObject args;
    bool json = false;
    // Usage errors: the reason, in the UI language.
    QString error;
};

// The program's command line: `halcyrene`, `halcyrene --headless`, and
// `halcyrene COMMAND [ARGUMENTS] [--json]` with --help and --version.
class CommandLine {
public:
    static Invocation parse(const QStringList& arguments, const CommandTable& table,
                            const AppStrings& strings);

    // Whether the process becomes an instance (window or headless) or a command, read
    // before anything else starts; anything but "" and "--headless" is a command.
    static Invocation::Kind launchKind(const QStringList& arguments);

    // The program's usage (English, like the option names it explains).
    static QString help(const CommandTable& table);
    static QString help(const CommandSpec& command);
};

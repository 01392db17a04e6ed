#pragma once

#include "app/cli/command_spec.h"
#include "app/cli/control_paths.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

class CommandTable;
struct AppStrings;
struct CommandResult;
struct Invocation;

// `halcyrene COMMAND ...` from start to exit status: reads the command line, asks
// the running instance (starting one when the command needs it), prints the answer
// for people or, with --json, as one JSON object.
class CommandLineProgram {
public:
    struct Options {
        ControlPaths paths;
        // Started with --headless when a command needs an instance and none runs.
        QString program;
        std::chrono::milliseconds startWait{10000};
        ClientIo io;
    };

    CommandLineProgram(const CommandTable& table, const AppStrings& strings, Options options);

    // `arguments` without the program name; yields the exit status.
    QCoro::Task<int> run(QStringList arguments);

private:
    QCoro::Task<int> runCommand(const Invocation& invocation);
    int finish(const CommandResult& result, bool json) const;

    const CommandTable& m_table;
    const AppStrings& m_strings;
    Options m_options;
};

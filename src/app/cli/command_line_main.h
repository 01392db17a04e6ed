#pragma once

#include <QStringList>

// The process as a command: `halcyrene COMMAND ...` (and the second start of the
// window, which asks the running instance to show its window). Needs no display.
// Yields the exit status.
int runCommandLine(int& argc, char** argv, const QStringList& arguments);

// A second `halcyrene --headless`: says an instance runs already; exit status 1.
int refuseSecondInstance(int& argc, char** argv);

#pragma once

#include <QString>
#include <QStringList>

// Starts a program that outlives its starter: in its own session (no controlling
// terminal, so closing the terminal or Ctrl-C there does not reach it), with standard
// input and output on /dev/null and no other descriptor of the starter's, in the
// starter's environment and folder.
class BackgroundProcess {
public:
    // The new process id, or -1 when it could not be started.
    static qint64 start(const QString& program, const QStringList& arguments);
    // True once the process started by start() has ended (it is reaped then); false
    // while it runs. Only for processes this process started.
    static bool hasEnded(qint64 pid);
};

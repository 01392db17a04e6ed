#include "platform/process_group.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

void ProcessGroup::prepare(QProcess& process) {
#ifdef Q_OS_UNIX
    // Runs in the child between fork and exec; setpgid is async-signal-safe.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#else
    Q_UNUSED(process);
#endif
}

namespace {
bool signalGroup(qint64 leaderPid, int signal) {
#ifdef Q_OS_UNIX
    if (leaderPid <= 0) return false;
    return ::kill(-static_cast<pid_t>(leaderPid), signal) == 0;
#else
    Q_UNUSED(leaderPid);
    Q_UNUSED(signal);
    return false;
#endif
}
} // namespace

#ifdef Q_OS_UNIX
bool ProcessGroup::terminate(qint64 leaderPid) {
    return signalGroup(leaderPid, SIGTERM);
}

bool ProcessGroup::kill(qint64 leaderPid) {
    return signalGroup(leaderPid, SIGKILL);
}
#else
bool ProcessGroup::terminate(qint64) {
    return false;
}
bool ProcessGroup::kill(qint64) {
    return false;
}
#endif

bool ProcessGroup::exists(qint64 leaderPid) {
    return signalGroup(leaderPid, 0);
}

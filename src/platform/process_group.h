#pragma once

#include <QtGlobal>

class QProcess;

// Child processes that are stopped together with everything they started: the child
// leads its own process group, and signals go to the whole group.
class ProcessGroup {
public:
    // Makes `process` start as the leader of a new process group. Call before start().
    static void prepare(QProcess& process);

    // Asks the group led by `leaderPid` to terminate. False when no such group exists
    // (and always on platforms without process groups: the caller falls back then).
    static bool terminate(qint64 leaderPid);
    // Kills every member of the group led by `leaderPid`. False when no such group exists.
    static bool kill(qint64 leaderPid);
    // True while the group led by `leaderPid` has any member, an unreaped one included.
    static bool exists(qint64 leaderPid);
};

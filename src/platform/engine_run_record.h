#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>

// The engine process groups this user's clients have running, one file per group in
// a private folder, so that a group left behind by a client that crashed can be
// stopped at the next start. Each file holds the group leader's and the client's pid
// with their start times: a pid alone may belong to another process by then.
class EngineRunRecord {
public:
    // What stopLeftovers found: a group whose client is gone and which was still running.
    struct Leftover {
        qint64 leaderPid = 0;
        // It ignored the stop signal for the whole grace period and was killed.
        bool killed = false;
    };

    explicit EngineRunRecord(QString directory);

    // Records the group led by `leaderPid` as started by this process. False when the
    // folder is not private to this user or the file can't be written.
    bool add(qint64 leaderPid) const;
    void remove(qint64 leaderPid) const;

    // Stops every recorded group whose client is no longer running: SIGTERM to the
    // group, SIGKILL after `grace`. Waits for them (meant for start-up). Records of
    // running clients are kept, every other record is removed.
    QList<Leftover> stopLeftovers(std::chrono::milliseconds grace) const;

    // The live (not zombie) members of the process group `groupId`.
    static QList<qint64> groupMembers(qint64 groupId);

private:
    QString fileFor(qint64 leaderPid) const;

    QString m_directory;
};

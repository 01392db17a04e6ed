#include "platform/engine_run_record.h"

#include "platform/private_directory.h"
#include "platform/private_file.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <optional>
#include <stdexcept>

#include <csignal>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "engine-";

// /proc/<pid>/stat: the state (3rd field), the process group (5th) and the start
// time in clock ticks since boot (22nd). The name (2nd) may hold blanks and parentheses.
struct ProcessStat {
    char state = '?';
    qint64 group = 0;
    quint64 startTicks = 0;
};

std::optional<ProcessStat> statOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is the 3rd field of the line.
    if (fields.size() < 20 || fields[0].isEmpty()) return std::nullopt;
    ProcessStat stat;
    stat.state = fields[0].at(0);
    stat.group = fields[2].toLongLong();
    stat.startTicks = fields[19].toULongLong();
    return stat;
}

// The start time of `pid` when it runs (zombies don't count).
std::optional<quint64> startOf(qint64 pid) {
    const std::optional<ProcessStat> stat = statOf(pid);
    if (!stat || stat->state == 'Z') return std::nullopt;
    return stat->startTicks;
}

struct Entry {
    qint64 leader = 0;
    quint64 leaderStart = 0;
    qint64 client = 0;
    quint64 clientStart = 0;
};

std::optional<Entry> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> words = file.read(256).simplified().split(' ');
    if (words.size() != 6 || words[0] != "leader" || words[3] != "client") return std::nullopt;
    bool ok[4] = {};
    Entry entry{words[1].toLongLong(&ok[0]), words[2].toULongLong(&ok[1]), words[4].toLongLong(&ok[2]),
                words[5].toULongLong(&ok[3])};
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || entry.leader <= 1) return std::nullopt;
    return entry;
}

bool waitUntilGone(qint64 group, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    for (;;) {
        if (EngineRunRecord::groupMembers(group).isEmpty()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
}

} // namespace

EngineRunRecord::EngineRunRecord(QString directory)
    : m_directory(std::move(directory)) {}

QString EngineRunRecord::fileFor(qint64 leaderPid) const {
    return QDir(m_directory).filePath(QString::fromLatin1(kPrefix) + QString::number(leaderPid));
}

bool EngineRunRecord::add(qint64 leaderPid) const {
    const std::optional<quint64> leaderStart = startOf(leaderPid);
    const std::optional<quint64> clientStart = startOf(::getpid());
    if (!leaderStart || !clientStart || ensurePrivateDirectory(m_directory).isEmpty()) return false;
    const QByteArray content = QStringLiteral("leader %1 %2\nclient %3 %4\n")
                                   .arg(leaderPid)
                                   .arg(*leaderStart)
                                   .arg(::getpid())
                                   .arg(*clientStart)
                                   .toLatin1();
    try {
        // Read only after a client crash, never after a reboot: no engine survives one.
        writePrivateFile(fileFor(leaderPid), content, PrivateFileDurability::untilReboot);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

void EngineRunRecord::remove(qint64 leaderPid) const {
    QFile::remove(fileFor(leaderPid));
}

QList<qint64> EngineRunRecord::groupMembers(qint64 groupId) {
    QList<qint64> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric) continue;
        const std::optional<ProcessStat> stat = statOf(pid);
        if (stat && stat->group == groupId && stat->state != 'Z') members << pid;
    }
    return members;
}

QList<EngineRunRecord::Leftover> EngineRunRecord::stopLeftovers(std::chrono::milliseconds grace) const {
    QList<Leftover> stopped;
    if (ensurePrivateDirectory(m_directory).isEmpty()) return stopped;
    const QStringList files =
        QDir(m_directory).entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')}, QDir::Files);
    for (const QString& name : files) {
        const QString path = QDir(m_directory).filePath(name);
        const std::optional<Entry> entry = read(path);
        if (!entry) {
            QFile::remove(path);
            continue;
        }
        // A client that still runs (another window of this user) looks after its own engine.
        if (startOf(entry->client) == entry->clientStart) continue;
        // The group is the recorded one while its leader still has its start time, or,
        // with the leader gone, while members are left: a pid that still names a
        // process group is never given to a new process.
        const std::optional<quint64> leaderStart = startOf(entry->leader);
        const bool ours =
            leaderStart ? *leaderStart == entry->leaderStart : !groupMembers(entry->leader).isEmpty();
        if (ours && !groupMembers(entry->leader).isEmpty()) {
            Leftover leftover{entry->leader, false};
            ::kill(-static_cast<pid_t>(entry->leader), SIGTERM);
            if (!waitUntilGone(entry->leader, grace)) {
                leftover.killed = true;
                ::kill(-static_cast<pid_t>(entry->leader), SIGKILL);
                waitUntilGone(entry->leader, grace);
            }
            stopped << leftover;
        }
        QFile::remove(path);
    }
    return stopped;
}

// ctest-label: unit
#include "platform/engine_run_record.h"
#include "platform/process_group.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The start time field of /proc/<pid>/stat.
QByteArray startOf(qint64 pid) {
    // A pid with no /proc entry, such as one already reaped, gives an empty start time.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = file.readAll();
    // The command name in parentheses may contain spaces, so fields are counted from the last ')'.
    // Skipping ") " makes index 0 the state, field 3 of the line, so index 19 is field 22, the
    // start time. value gives an empty array if the line is shorter.
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// A process group of its own, led by a shell that waits.
class Group {
public:
    // prepare is called before start, so what it sets on the QProcess is in place when the shell
    // is created. With ignoresTerm the shell traps SIGTERM to nothing and loops on sleep, so only
    // SIGKILL ends it.
    explicit Group(bool ignoresTerm = false) {
        ProcessGroup::prepare(m_process);
        m_process.start("/bin/sh",
                        {"-c", ignoresTerm ? "trap '' TERM; while :; do sleep 1; done" : "sleep 30"});
        m_process.waitForStarted();
    }
    // The whole group is killed through its leader's pid, then the shell is waited for, at most
    // three seconds.
    ~Group() {
        ProcessGroup::kill(pid());
        m_process.waitForFinished(3000);
    }
    qint64 pid() const { return m_process.processId(); }
    // A group counts as running while any process is still in it.
    bool running() const { return !EngineRunRecord::groupMembers(pid()).isEmpty(); }

private:
    QProcess m_process;
};

// The record is named engine-<leader pid>. It holds one line for the leader and one for the
// client, each with a pid and a start time.
void writeRecord(const QString& dir, qint64 leader, const QByteArray& leaderStart, qint64 client,
                 const QByteArray& clientStart) {
    QFile file(QDir(dir).filePath("engine-" + QString::number(leader)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("leader " + QByteArray::number(leader) + ' ' + leaderStart + "\nclient " +
               QByteArray::number(client) + ' ' + clientStart + '\n');
}

// A pid that no process has now: a child that has been reaped.
qint64 goneClient() {
    // QProcess has already waited for /bin/true, so the pid it had belongs to no process when a
    // record is written.
    QProcess done;
    done.start("/bin/true");
    done.waitForFinished();
    return done.processId() > 0 ? done.processId() : 999999;
}

} // namespace

class TestEngineRunRecord : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString m_dir;

private slots:
    // init runs before every test function, so each test gets a fresh, empty folder that only the
    // owner may enter.
    void init() {
        m_dir = m_root.filePath("engines-" + QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkdir(m_dir));
        QFile::setPermissions(m_dir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void recordsAndForgets() {
        Group group;
        const EngineRunRecord record(m_dir);
        // add writes exactly one record, named after the group leader.
        QVERIFY(record.add(group.pid()));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"engine-" + QString::number(group.pid())});
        // Recorded by a client that still runs (this test): left alone.
        QVERIFY(record.stopLeftovers(1s).isEmpty());
        QVERIFY(group.running());
        // remove deletes that record and leaves the folder empty.
        record.remove(group.pid());
        QVERIFY(QDir(m_dir).entryList(QDir::Files).isEmpty());
    }

    // The folder is opened to others for writing and entry. add must still succeed and must take
    // those bits away again.
    void refusesAFolderOthersCanEnter() {
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                         QFileDevice::ExeOther);
        // It is made private again before anything is written.
        QVERIFY(EngineRunRecord(m_dir).add(::getpid()));
        QCOMPARE(QFile::permissions(m_dir) & (QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    void stopsWhatACrashedClientLeft_data() {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("ends on SIGTERM") << false;
        QTest::newRow("needs SIGKILL") << true;
    }

    void stopsWhatACrashedClientLeft() {
        QFETCH(bool, ignoresTerm);
        Group group(ignoresTerm);
        QTest::qWait(100); // the shell has set its trap
        // The leader's start is real, so the group matches the record. The client is gone and its
        // start time is arbitrary, so the group counts as left over.
        writeRecord(m_dir, group.pid(), startOf(group.pid()), goneClient(), "12345");
        QElapsedTimer clock;
        clock.start();
        // With a 300 ms wait, a group that outlives SIGTERM is sent SIGKILL, and killed is true
        // only then. The three-second bound shows nothing waits for the shell's own sleep.
        const QList<EngineRunRecord::Leftover> stopped = EngineRunRecord(m_dir).stopLeftovers(300ms);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped[0].leaderPid, group.pid());
        QCOMPARE(stopped[0].killed, ignoresTerm);
        QVERIFY(!group.running());
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(QDir(m_dir).entryList(QDir::Files).isEmpty());
    }

    void leavesWhatIsNotTheRecordedGroup_data() {
        QTest::addColumn<QString>("record");
        // %L the live group's leader, %S its start time, %C a client that is gone.
        QTest::newRow("leader pid given to another process since") << "leader %L 1\nclient %C 1\n";
        QTest::newRow("not a record") << "leader %L\n";
        QTest::newRow("init as leader") << "leader 1 %S\nclient %C 1\n";
    }

    void leavesWhatIsNotTheRecordedGroup() {
        QFETCH(QString, record);
        Group group;
        const QString name = "engine-" + QString::number(group.pid());
        QFile file(QDir(m_dir).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record.replace("%L", QString::number(group.pid()))
                       .replace("%S", QString::fromLatin1(startOf(group.pid())))
                       .replace("%C", QString::number(goneClient()))
                       .toLatin1());
        file.close();
        // None of these records leads to a stop, and the live group is left running.
        QVERIFY(EngineRunRecord(m_dir).stopLeftovers(300ms).isEmpty());
        QVERIFY(group.running());
        // A record that can't be acted on is not kept either.
        QVERIFY(QDir(m_dir).entryList(QDir::Files).isEmpty());
    }

    void aGroupWhoseLeaderEndedIsStillStopped() {
        // The leader (a shell) leaves its child behind in the group and ends.
        QProcess leader;
        ProcessGroup::prepare(leader);
        // The shell starts sleep in the background, prints its pid and ends. The sleep stays in
        // the group, whose id is the shell's pid.
        leader.start("/bin/sh", {"-c", "sleep 30 >/dev/null & echo $!"});
        QVERIFY(leader.waitForStarted());
        const qint64 group = leader.processId();
        QVERIFY(leader.waitForFinished(3000));
        const qint64 child = leader.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(child > 0);
        QCOMPARE(EngineRunRecord::groupMembers(group), QList<qint64>{child});
        // The start times are arbitrary. With the leader gone the group is still stopped, and
        // stopLeftovers reports one leftover.
        writeRecord(m_dir, group, "1", goneClient(), "1");
        QCOMPARE(EngineRunRecord(m_dir).stopLeftovers(1s).size(), 1);
        QVERIFY(EngineRunRecord::groupMembers(group).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEngineRunRecord)
#include "tst_engine_run_record.moc"

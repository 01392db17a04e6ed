// ctest-label: unit
#include "platform/background_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// A process started to outlive its starter keeps nothing of the starter's: not its
// session, not its standard streams, not any other open descriptor.
class TestBackgroundProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Waits (bounded) until the started process has ended and reaped.
    static bool ended(qint64 pid) {
        QElapsedTimer waited;
        waited.start();
        while (!BackgroundProcess::hasEnded(pid)) {
            if (waited.elapsed() > 10000) return false;
            QTest::qWait(20);
        }
        return true;
    }

private slots:
    void keepsNothingOfTheStarter() {
        // A descriptor the starter left inheritable, as a lock held by a wrapper is.
        // Numbered well above the shell's own (dash reads its script on 10).
        const int opened = ::open("/dev/null", O_RDONLY);
        QVERIFY(opened > 2);
        const int inherited = ::fcntl(opened, F_DUPFD, 100);
        ::close(opened);
        QVERIFY(inherited >= 100);
        const QString report = dir.filePath("report");
        const QString script = dir.filePath("probe.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "echo \"pid $$\" >> \"$1\"\n"
                   "echo \"sid $(cut -d' ' -f6 /proc/$$/stat)\" >> \"$1\"\n"
                   "for fd in /proc/$$/fd/*; do echo \"fd ${fd##*/} $(readlink \"$fd\")\" >> \"$1\"; done\n");
        file.close();
        QVERIFY(
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        const qint64 pid = BackgroundProcess::start(script, {report});
        ::close(inherited);
        QVERIFY(pid > 0);
        QVERIFY(ended(pid));
        QFile output(report);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(output.readAll()).split('\n', Qt::SkipEmptyParts);

        QVERIFY(lines.contains(QStringLiteral("pid %1").arg(pid)));
        // Its own session: the starter's terminal and Ctrl-C don't reach it.
        QVERIFY2(lines.contains(QStringLiteral("sid %1").arg(pid)), qPrintable(lines.join(" | ")));
        QStringList descriptors;
        for (const QString& line : lines) {
            if (line.startsWith("fd ")) descriptors << line.section(' ', 1, 1);
        }
        QVERIFY2(lines.contains("fd 0 /dev/null"), qPrintable(lines.join(" | ")));
        QVERIFY2(lines.contains("fd 1 /dev/null"), qPrintable(lines.join(" | ")));
        QVERIFY2(lines.contains("fd 2 /dev/null"), qPrintable(lines.join(" | ")));
        QVERIFY2(!descriptors.contains(QString::number(inherited)), qPrintable(lines.join(" | ")));
    }

    void missingProgramIsNotStarted() {
        const qint64 pid = BackgroundProcess::start(dir.filePath("no-such-program"), {});
        // posix_spawn may report the failure itself, or as a child that ends at once.
        QVERIFY(pid < 0 || ended(pid));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundProcess)
#include "tst_background_process.moc"

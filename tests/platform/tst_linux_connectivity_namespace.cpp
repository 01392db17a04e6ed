// ctest-label: integration
#include "core/async/wait_for.h"
#include "platform/linux_connectivity_source.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sched.h>

using K = ConnectionKind;
using Kinds = QList<ConnectionKind>;

namespace {

// Runs `ip` with the arguments; yields its error output, empty on success.
QString ip(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ip"), args);
    if (!process.waitForFinished(10000)) return QStringLiteral("ip did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

Kinds sorted(Kinds kinds) {
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

} // namespace

// The real source inside a network namespace of the test's own, with one veth pair
// named like an Ethernet and a mobile link.
class TestLinuxConnectivityNamespace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("The ip tool (iproute2) is not installed; cannot build the test network.");
        // Moves this thread, and every process it starts, into a new empty namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            QSKIP(qPrintable(QStringLiteral("Network namespaces are not permitted here (unshare: %1).")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        const QString error = ip({"link", "add", "eth7", "type", "veth", "peer", "name", "wwan7"});
        if (!error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Cannot create a veth pair here: %1").arg(error)));
    }

    void kindsFollowLinksAndAddresses() {
        LinuxConnectivitySource source(std::chrono::milliseconds(30));
        QVERIFY(source.followsEvents());
        QSignalSpy changed(&source, &LinuxConnectivitySource::kindsChanged);
        const auto last = [&changed] { return sorted(changed.last().first().value<Kinds>()); };
        QCOMPARE(hc::waitFor(source.currentKinds()), Kinds{});

        // Up, but with link-local addresses at most: still nothing.
        QCOMPARE(ip({"link", "set", "eth7", "up"}), QString());
        QCOMPARE(ip({"link", "set", "wwan7", "up"}), QString());
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hc::waitFor(source.currentKinds()), Kinds{});

        QCOMPARE(ip({"addr", "add", "10.77.0.1/24", "dev", "eth7"}), QString());
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(last(), Kinds{K::ethernet});

        QCOMPARE(ip({"addr", "add", "10.77.0.2/24", "dev", "wwan7"}), QString());
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(last(), sorted({K::ethernet, K::mobile}));

        // Down on one end also takes the carrier from the other.
        QCOMPARE(ip({"link", "set", "wwan7", "down"}), QString());
        QTRY_COMPARE(changed.count(), 3);
        QCOMPARE(last(), Kinds{});

        QCOMPARE(ip({"link", "set", "wwan7", "up"}), QString());
        QTRY_COMPARE(changed.count(), 4);
        QCOMPARE(last(), sorted({K::ethernet, K::mobile}));

        // An address change that leaves the kinds as they were is not delivered.
        QCOMPARE(ip({"addr", "add", "10.78.0.1/24", "dev", "eth7"}), QString());
        QTest::qWait(300);
        QCOMPARE(changed.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestLinuxConnectivityNamespace)
#include "tst_linux_connectivity_namespace.moc"

#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sched.h>

// A network namespace of the test's own, so a test can give hosts non-loopback
// addresses without touching the machine's network.
namespace test_network {

// Runs `ip` with the arguments; yields its error output, empty on success.
inline QString ip(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ip"), args);
    if (!process.waitForFinished(10000)) return QStringLiteral("ip did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// Moves this thread, and every process it starts, into a new empty namespace and
// creates the veth pair `first`/`second` there. Yields why it could not, for QSKIP;
// empty on success.
inline QString enterWithVethPair(const QString& first, const QString& second) {
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("The ip tool (iproute2) is not installed; cannot build the test network.");
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("Network namespaces are not permitted here (unshare: %1).")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const QString error = ip({"link", "add", first, "type", "veth", "peer", "name", second});
    if (!error.isEmpty()) return QStringLiteral("Cannot create a veth pair here: %1").arg(error);
    return {};
}

} // namespace test_network

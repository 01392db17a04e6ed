#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

#include <csignal>

#include <sys/prctl.h>

namespace standin_test {

// A stand-in tool run as a child process that announces itself with a few lines on
// standard output. The child dies with the test, so a crashed test leaves no server
// behind holding ports or inherited descriptors.
class StandinProcess {
public:
    StandinProcess() {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~StandinProcess() { stop(); }

    // Starts `program` and reads its first `lineCount` lines; false when it could not
    // start, exited, or did not announce itself within `timeoutMs`.
    bool start(const QString& program, const QStringList& arguments, int lineCount, int timeoutMs) {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(10000)) return false;
        QElapsedTimer waited;
        waited.start();
        while (m_lines.size() < lineCount && waited.elapsed() < timeoutMs) {
            if (m_process.canReadLine()) {
                m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
                continue;
            }
            if (m_process.state() != QProcess::Running) return false;
            m_process.waitForReadyRead(200);
        }
        return m_lines.size() >= lineCount;
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QProcess& process() { return m_process; }
    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

// The PEM certificates in the file; empty when it can't be read.
inline QList<QSslCertificate> certificatesIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

// Trusts only the given certificates, with verification on.
inline QSslConfiguration trusting(const QList<QSslCertificate>& certificates) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(certificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

} // namespace standin_test

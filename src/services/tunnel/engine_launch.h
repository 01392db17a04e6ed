#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <optional>

// One start of the engine process and what the adapter knows about it: the
// generation it belongs to, whether it reported ready or ended (`settled`), whether
// the client itself stopped it (`expectedExit`), and the ready signal the launcher
// waits on, which completes once.
class EngineLaunch : public QObject {
    Q_OBJECT
public:
    explicit EngineLaunch(int generation, QObject* parent = nullptr)
        : QObject(parent)
        , generation(generation) {}

    const int generation;
    QPointer<QProcess> process;
    qint64 pid = 0;
    bool settled = false;
    bool expectedExit = false;
    // Its end is not reported by the exit handler: whoever gave it up does that (the
    // launcher after its time-out, a recovery's restart, stepping aside for another VPN).
    bool abandoned = false;
    // A recovery's restart: the recovery, not the launch, publishes what follows.
    bool quiet = false;
    // Why the engine could not be started, as its guard reported it.
    std::optional<QString> launchError;
    // Unfinished line tails, one per stream.
    QByteArray stdoutTail;
    QByteArray stderrTail;

    bool isReadyComplete() const { return m_readyComplete; }
    // An error delivered through the ready signal, if any.
    const std::optional<QString>& readyError() const { return m_readyError; }

    // Completes the ready signal; later calls change nothing.
    void completeReady(std::optional<QString> error = std::nullopt) {
        if (m_readyComplete) return;
        m_readyComplete = true;
        m_readyError = std::move(error);
        emit readyCompleted();
    }

signals:
    void readyCompleted();

private:
    bool m_readyComplete = false;
    std::optional<QString> m_readyError;
};

/*
 * Waits for a child process to end or leave its starting state without relying on the process
 * object surviving: a local Settled object gathers the signals that can end the wait and the
 * coroutine resumes on the first one.
 */
#include "services/tunnel/process_exit.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace {
// Outlives the process it listens to, so the resumption can't be dropped with it.
class Settled : public QObject {
    Q_OBJECT
signals:
    void settled();
};
} // namespace

QCoro::Task<bool> ProcessExit::wait(QPointer<QProcess> process, std::chrono::milliseconds limit) {
    if (!process || process->state() == QProcess::NotRunning) co_return true;
    // Lives in the coroutine frame, so whichever comes first (the time-out, the process ending, or
    // its deletion) still resumes this wait.
    Settled settled;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &settled, &Settled::settled);
    QObject::connect(process, &QProcess::finished, &settled, &Settled::settled);
    QObject::connect(process, &QObject::destroyed, &settled, &Settled::settled);
    timer.start(limit);
    co_await qCoro(&settled, &Settled::settled);
    // Checked again because a time-out resumes too; a process deleted meanwhile counts as ended.
    co_return !process || process->state() == QProcess::NotRunning;
}

QCoro::Task<> ProcessExit::waitUntilStarted(QPointer<QProcess> process) {
    // Re-checked after every state change; deletion or any state other than Starting ends the
    // loop.
    while (process && process->state() == QProcess::Starting) {
        Settled settled;
        QObject::connect(process, &QProcess::stateChanged, &settled, &Settled::settled);
        QObject::connect(process, &QObject::destroyed, &settled, &Settled::settled);
        co_await qCoro(&settled, &Settled::settled);
    }
}

#include "process_exit.moc"

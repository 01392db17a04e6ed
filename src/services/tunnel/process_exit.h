#pragma once

#include <QPointer>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <chrono>

// Waiting for a child process to end. QCoro's own waits resume through a queued call
// tied to the process, which is lost when the process is deleted right after it ends;
// this wait does not depend on the process object surviving.
class ProcessExit {
public:
    // True when the process has ended (or is gone) within `limit`.
    static QCoro::Task<bool> wait(QPointer<QProcess> process, std::chrono::milliseconds limit);
    // Until the process has left its starting state, however that ends.
    static QCoro::Task<> waitUntilStarted(QPointer<QProcess> process);
};

#pragma once

#include "core/api/cancel_token.h"
#include "services/speedtest/speed_test_result.h"
#include "services/speedtest/speed_test_sample.h"

#include <QObject>

#include <qcoro/qcorotask.h>

class SpeedTestService;

// One whole test as a command or a screen runs it: latency, then download, then upload,
// told through signals. start() begins it; stepStarted and stepFinished bracket each
// step (result() holds the figures so far), sampled carries the live readings, and
// finished carries the final result exactly once per start. cancel() (or destroying the
// object) stops the transfers at once; finished then comes with `cancelled` set, unless
// the object is gone.
class SpeedTestRun : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedTestRun)
public:
    enum class Step { latency, download, upload };
    Q_ENUM(Step)

    explicit SpeedTestRun(SpeedTestService& service, QObject* parent = nullptr);
    ~SpeedTestRun() override;

    // False, and nothing happens, while a run is in progress.
    bool start();
    void cancel();

    bool isRunning() const { return m_running; }
    const SpeedTestResult& result() const { return m_result; }

signals:
    void stepStarted(SpeedTestRun::Step step);
    void sampled(const SpeedTestSample& sample);
    void stepFinished(SpeedTestRun::Step step);
    void finished(const SpeedTestResult& result);

private:
    QCoro::Task<> execute(CancelToken cancel);

    SpeedTestService& m_service;
    CancelToken m_cancel;
    SpeedTestResult m_result;
    bool m_running = false;
};

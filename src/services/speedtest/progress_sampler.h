#pragma once

#include "services/speedtest/speed_test_phase.h"
#include "services/speedtest/speed_test_sample.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

struct SampleIntervals {
    std::chrono::milliseconds spacing{200};
    // Shorter intervals give no meaningful rate: the previous one is repeated.
    std::chrono::milliseconds minRateInterval{15};
};

// Turns the progress events of one transfer attempt into live samples: at most one per
// `spacing` (the event that completes the transfer always passes), each with the rate
// since the previous computation. Created per attempt; its clock starts at creation.
class ProgressSampler {
public:
    // A monotonic reading; only differences between readings matter.
    using Clock = std::function<std::chrono::microseconds()>;
    using OnSample = std::function<void(const SpeedTestSample&)>;

    ProgressSampler(SpeedTestPhase phase, OnSample onSample, Clock clock = steadyClock(),
                    SampleIntervals intervals = {});

    // count: bytes moved so far; total: bytes announced for the transfer, <= 0 when unknown
    // (then no samples: progress has no meaning).
    void onProgress(qint64 count, qint64 total);

    static Clock steadyClock();

private:
    SpeedTestPhase m_phase;
    OnSample m_onSample;
    Clock m_clock;
    SampleIntervals m_intervals;
    std::chrono::microseconds m_startedAt;
    qint64 m_lastBytes = 0;
    std::chrono::microseconds m_lastAt{0};
    double m_lastMbps = 0.0;
};

/*
 * Throttles progress events into samples, timing them with the sampler's own clock. It drops
 * events that come closer than `spacing` to the last rate computation, unless the transfer is
 * complete. It refreshes the rate only once at least `minRateInterval` has passed.
 */
#include "services/speedtest/progress_sampler.h"

#include <algorithm>

ProgressSampler::ProgressSampler(SpeedTestPhase phase, OnSample onSample, Clock clock,
                                 SampleIntervals intervals)
    : m_phase(phase)
    , m_onSample(std::move(onSample))
    , m_clock(std::move(clock))
    , m_intervals(intervals)
    , m_startedAt(m_clock()) {}

ProgressSampler::Clock ProgressSampler::steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

void ProgressSampler::onProgress(qint64 count, qint64 total) {
    if (!m_onSample || total <= 0) return;
    const std::chrono::microseconds elapsed = m_clock() - m_startedAt;
    const std::chrono::microseconds delta = elapsed - m_lastAt;
    if (delta < m_intervals.spacing && count < total) return;
    if (delta >= m_intervals.minRateInterval) {
        const double seconds = double(delta.count()) / 1e6;
        // Example: 2,500,000 more bytes in 200 ms give 2.5e6 * 8 / 0.2 / 1e6 = 100 Mbps; a count
        // that went back reads as 0.
        m_lastMbps = std::max(0.0, double(count - m_lastBytes) * 8.0 / seconds / 1e6);
        m_lastBytes = count;
        m_lastAt = elapsed;
    }
    m_onSample({m_phase, m_lastMbps, std::min(1.0, double(count) / double(total))});
}

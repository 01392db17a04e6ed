#pragma once

#include "services/speedtest/speed_test_status.h"

#include <optional>

// The speed test as the controller publishes it; replaced as a whole on every change.
struct SpeedTestState {
    SpeedTestStatus status = SpeedTestStatus::idle;
    std::optional<int> latencyMs;
    // The final figures of the two transfers, in decimal megabits per second.
    std::optional<double> downloadMbps;
    std::optional<double> uploadMbps;
    // The smoothed rate of the transfer under way, and its fraction done (0 to 1).
    double liveMbps = 0.0;
    double progress = 0.0;

    // What copyWith changes. A value left out keeps the current one, so a figure can
    // only be cleared by publishing one of the constant states whole.
    struct Change {
        std::optional<SpeedTestStatus> status;
        std::optional<int> latencyMs;
        std::optional<double> downloadMbps;
        std::optional<double> uploadMbps;
        std::optional<double> liveMbps;
        std::optional<double> progress;
    };

    SpeedTestState copyWith(const Change& change) const {
        SpeedTestState next = *this;
        if (change.status) next.status = *change.status;
        if (change.latencyMs) next.latencyMs = change.latencyMs;
        if (change.downloadMbps) next.downloadMbps = change.downloadMbps;
        if (change.uploadMbps) next.uploadMbps = change.uploadMbps;
        if (change.liveMbps) next.liveMbps = *change.liveMbps;
        if (change.progress) next.progress = *change.progress;
        return next;
    }

    bool running() const { return isRunning(status); }
    // The figures and the status, without the live reading.
    bool sameFigures(const SpeedTestState& other) const {
        return status == other.status && latencyMs == other.latencyMs && downloadMbps == other.downloadMbps &&
               uploadMbps == other.uploadMbps;
    }
    bool operator==(const SpeedTestState&) const = default;

    // The three states published whole: every figure absent, the live reading at 0.
    static SpeedTestState idle() { return {}; }
    static SpeedTestState testingLatency() { return {.status = SpeedTestStatus::testingLatency}; }
    static SpeedTestState failed() { return {.status = SpeedTestStatus::failed}; }
};

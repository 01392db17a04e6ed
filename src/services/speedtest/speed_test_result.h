#pragma once

#include "services/speedtest/speed_test_figure.h"

#include <optional>

// The outcome of one run. A direction without a figure failed (or was never reached
// because the run was cancelled); both absent means the whole test failed.
struct SpeedTestResult {
    // Only when the caller asked for it: the service's run leaves it absent.
    std::optional<int> latencyMs;
    std::optional<SpeedTestFigure> download;
    std::optional<SpeedTestFigure> upload;
    // The caller's cancel token ended the run; the figures are those measured before.
    bool cancelled = false;

    std::optional<double> downloadMbps() const {
        return download ? std::optional(download->mbps) : std::nullopt;
    }
    std::optional<double> uploadMbps() const { return upload ? std::optional(upload->mbps) : std::nullopt; }
};

#pragma once

#include "services/speedtest/speed_test_phase.h"

// One live reading of a running transfer.
struct SpeedTestSample {
    SpeedTestPhase phase = SpeedTestPhase::download;
    // Decimal megabits per second over the interval since the previous rate computation.
    double mbps = 0.0;
    // Bytes moved so far over the bytes announced for the transfer, 0.0 to 1.0.
    double progress = 0.0;
};

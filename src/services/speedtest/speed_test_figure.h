#pragma once

// The final figure of one transfer, in decimal megabits per second. A partial figure
// covers only the bytes moved before the wall-clock limit, over the time up to it.
struct SpeedTestFigure {
    double mbps = 0.0;
    bool partial = false;

    bool operator==(const SpeedTestFigure&) const = default;
};

#pragma once

#include <QString>

#include <optional>

// Where a location's connect time comes from.
enum class ProbeSource {
    // Measured just now.
    fresh,
    // Measured before the tunnel came up: probes through the tunnel measure nothing.
    beforeConnection,
    // Not measured: no target, or the probe was cut off.
    none,
};

// "fresh", "before_connection" or "none", as listings print it.
QString probeSourceName(ProbeSource source);

// One location's connect time in whole milliseconds; none when it did not answer.
struct ProbeResult {
    std::optional<int> ms;
    ProbeSource source = ProbeSource::none;

    bool operator==(const ProbeResult&) const = default;
};

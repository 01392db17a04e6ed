#pragma once

#include <QString>

// Where a location is probed: a host name or address and a TCP port.
struct ProbeTarget {
    QString host;
    quint16 port = 0;

    bool operator==(const ProbeTarget&) const = default;
};

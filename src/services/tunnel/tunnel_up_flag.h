#pragma once

#include "core/async/observable_flag.h"

// Whether a tunnel is up, so that the system's traffic (TCP handshakes included) goes
// through the engine. The connection manager sets it from the adapter's states;
// location probing follows it.
class TunnelUpFlag : public ObservableFlag {
    Q_OBJECT
public:
    using ObservableFlag::ObservableFlag;
};

#pragma once

#include "core/async/observable_flag.h"

// Whether the connection status is `connected`. The connection manager sets it; the
// values that refresh every 60 seconds while connected follow it, so neither side
// depends on the other.
class ConnectedFlag : public ObservableFlag {
    Q_OBJECT
public:
    using ObservableFlag::ObservableFlag;
};

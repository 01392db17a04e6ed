#include "platform/connectivity_source.h"

#include "platform/linux_connectivity_source.h"

std::unique_ptr<ConnectivitySource> ConnectivitySource::create() {
    return std::make_unique<LinuxConnectivitySource>();
}

/*
 * Hands out the same auto location entry that the VPN connection state defines.
 */
#include "features/shared/connection_port.h"

#include "services/vpn/hc_connection_state.h"

LocationItem ConnectionPort::autoLocation() {
    return HcConnectionState::autoLocation();
}

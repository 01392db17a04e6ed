#pragma once

#include <QObject>
#include <QString>

namespace VpnNativeStates {
Q_NAMESPACE

// What the tunnel adapter reports about the tunnel.
enum class VpnNativeState { idle, connecting, connected, reconnecting, failed };
Q_ENUM_NS(VpnNativeState)

} // namespace VpnNativeStates

using VpnNativeState = VpnNativeStates::VpnNativeState;

// "VpnNativeState." followed by the member name.
QString toString(VpnNativeState state);

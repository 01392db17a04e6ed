#pragma once

#include "services/tunnel/vpn_native_state.h"

#include <QJsonObject>
#include <QString>

struct AppStrings;

// The tunnel as status reports it: the adapter's state, which reads "reconnecting"
// while recovery runs.
class TunnelView {
public:
    // {"state": "idle" | "connecting" | "connected" | "reconnecting" | "failed"}
    static QJsonObject data(VpnNativeState state);
    // "Tunnel: Reconnecting…", in the words the home screen uses.
    static QString text(VpnNativeState state, const AppStrings& strings);
};

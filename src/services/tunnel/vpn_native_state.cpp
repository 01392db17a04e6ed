#include "services/tunnel/vpn_native_state.h"

#include <QMetaEnum>

QString toString(VpnNativeState state) {
    const QMetaEnum meta = QMetaEnum::fromType<VpnNativeState>();
    return QStringLiteral("VpnNativeState.") + QLatin1String(meta.valueToKey(static_cast<int>(state)));
}

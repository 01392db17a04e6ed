/*
 * Turns the adapter's VpnNativeState into status output. data() gives the enum's key name through
 * Qt's meta-enum, and text() picks a status phrase for the state and fills it into cliTunnelLine.
 */
#include "app/cli/commands/tunnel_view.h"

#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

#include <QMetaEnum>

QJsonObject TunnelView::data(VpnNativeState state) {
    return {{"state",
             QString::fromLatin1(QMetaEnum::fromType<VpnNativeState>().valueToKey(static_cast<int>(state)))}};
}

QString TunnelView::text(VpnNativeState state, const AppStrings& strings) {
    // idle keeps this not-connected default, and failed uses the couldNotConnect text.
    QStringView words = strings.statusNotConnected;
    switch (state) {
    case VpnNativeState::idle:
        break;
    case VpnNativeState::connecting:
        words = strings.statusConnecting;
        break;
    case VpnNativeState::connected:
        words = strings.statusConnected;
        break;
    case VpnNativeState::reconnecting:
        words = strings.statusReconnecting;
        break;
    case VpnNativeState::failed:
        words = strings.couldNotConnect;
        break;
    }
    return TextFormat::fill(strings.cliTunnelLine, u"{state}", words.toString());
}

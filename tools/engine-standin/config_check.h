#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace engine_standin {

// What the stand-in takes from an accepted configuration document.
struct AcceptedConfig {
    QString interfaceName;
    QString clashHost;
    quint16 clashPort = 0;
    QString clashSecret;   // empty: the API asks for no secret
    QStringList proxyTags; // tags of every outbound and endpoint
};

// Checks the document's shape the way the engine would refuse it: the top-level keys,
// one TUN inbound, tagged outbounds and endpoints, the route's final tag "proxy", the
// route rules' actions, and a loopback Clash API address. Returns the reason on refusal.
class ConfigCheck {
public:
    static std::optional<AcceptedConfig> check(const QByteArray& json, QString* reason);
};

} // namespace engine_standin

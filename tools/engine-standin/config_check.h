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
    QStringList warnings;  // what the engine would only warn about
};

// Why a document was refused, and at which of the engine's stages: reading the document,
// creating the services, or starting them. A deprecated feature that the engine stops on
// names the variable that would let it pass.
struct ConfigProblem {
    enum class Stage { decode, create, start };
    Stage stage = Stage::decode;
    QString message;
    QString deprecatedEnv; // ENABLE_DEPRECATED_<NAME> when the refusal is a deprecation
};

// Checks the document the way the engine would refuse it: the top-level keys, the DNS
// servers and their references, one TUN inbound, tagged outbounds and endpoints and their
// detours, how the servers' host names get resolved, the route's final tag "proxy", the
// route rules' actions, and a loopback Clash API address.
class ConfigCheck {
public:
    struct Options {
        bool allowMissingDomainResolver = false; // ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER=true
    };

    static std::optional<AcceptedConfig> check(const QByteArray& json, const Options& options,
                                               ConfigProblem* problem);
};

} // namespace engine_standin

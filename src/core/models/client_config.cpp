#include "core/models/client_config.h"

ClientConfig ClientConfig::builtIn() {
    return ClientConfig{
        .supportEmail = QStringLiteral("support@halcyrene.app"),
        .privacyPolicyUrl = QStringLiteral("https://halcyrene.app/privacy"),
        .termsUrl = QStringLiteral("https://halcyrene.app/terms"),
        .websiteUrl = QStringLiteral("https://halcyrene.app"),
    };
}

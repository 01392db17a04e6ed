#pragma once

#include <QString>

// Client-side addresses carried in the session state. The client never fetches one:
// the Core gateway answers builtIn().
struct ClientConfig {
    QString supportEmail;
    QString privacyPolicyUrl;
    QString termsUrl;
    QString websiteUrl;

    // The deployment's addresses.
    static ClientConfig builtIn();

    bool operator==(const ClientConfig&) const = default;
};

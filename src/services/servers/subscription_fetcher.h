#pragma once

#include "services/servers/host_resolver.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// Fetches a subscription URL, the one way the client downloads anything a user named.
// The URL is outside input, so every hop is resolved first and refused when any of its
// addresses is local, private or otherwise not public (address_check.h); the connection
// then goes to the checked address while TLS verifies, and SNI names, the host name,
// so a second lookup (rebinding) cannot redirect it. Redirects are followed by hand, each
// hop checked again, never from https to http. The body is read under a byte cap, then
// held to the character limit, and the whole fetch, resolving included, ends at the
// deadline, so a slow or endless body cannot keep it open.
class SubscriptionFetcher {
public:
    static constexpr std::chrono::milliseconds kDeadline{30000};
    // Longest wait for the connection or for the next bytes of the body.
    static constexpr std::chrono::milliseconds kStallLimit{10000};
    static constexpr int kMaxRedirects = 3;
    static constexpr qsizetype kCharacterLimit = 2097152;

    struct Settings {
        std::shared_ptr<HostResolver> resolver; // the system resolver when null
        std::chrono::milliseconds deadline = kDeadline;
        std::chrono::milliseconds stallLimit = kStallLimit;
        int maxRedirects = kMaxRedirects;
        qsizetype characterLimit = kCharacterLimit;
        QList<QSslCertificate> caCertificates; // trusted besides the system's (tests)
        // Let through despite the address check. Empty in the product; a test that serves
        // from loopback names exactly its own host's address.
        QList<QHostAddress> exemptAddresses;
    };

    struct Result {
        enum class Outcome { fetched, blocked, unreachable, tooLarge };
        Outcome outcome = Outcome::unreachable;
        QString body; // only when fetched
        // Some hop went over plain HTTP, so the list may have been read or changed on the way.
        bool unencrypted = false;
        // Why it failed, for the log: names hosts and addresses, never paths or queries.
        QString detail;
    };

    SubscriptionFetcher();
    explicit SubscriptionFetcher(Settings settings);

    // GET of an http or https URL. Never throws for anything the network or the server does.
    QCoro::Task<Result> fetch(QUrl url) const;

    // No UTF-8 character takes more than three bytes per UTF-16 unit, so a body above
    // this many bytes is over the character limit whatever it holds.
    qsizetype byteCap() const { return 3 * m_settings.characterLimit; }

private:
    Settings m_settings;
};

/*
 * Carries out fetch() as a loop of hops that share one deadline timer and one Result. Each hop
 * checks the scheme, resolves the host within the time left (a numeric host is taken as is) and
 * refuses the hop when any address fails the address check. It then tries the addresses in order
 * through requestOn(), which connects to the address while naming the host. A redirect starts the
 * next hop from the resolved Location, a 2xx answer ends the loop with the body, and every other
 * case returns through failed().
 */
#include "services/servers/subscription_fetcher.h"

#include "core/async/with_timeout.h"
#include "services/servers/address_check.h"
#include "services/servers/system_host_resolver.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace {

using Result = SubscriptionFetcher::Result;
using Outcome = Result::Outcome;

// What one request on one address gave.
struct HopAnswer {
    // connectionFailed is the only kind after which fetch() tries the next address.
    // failedAfterAnswer means a 2xx answer broke off, and it stops the fetch.
    enum class Kind { connectionFailed, failedAfterAnswer, response, tooLarge, deadline };
    Kind kind = Kind::connectionFailed;
    int status = 0;
    QByteArray body;
    QByteArray location;
    QString error;
};

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString errorName(QNetworkReply::NetworkError error) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

// The Host header as the URL names it: the host (bracketed when IPv6) and any explicit port.
QByteArray hostHeader(const QUrl& url) {
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':')) host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
    return host.toLatin1();
}

// One GET of `url` on `address`, keeping the URL's host for the Host header, TLS
// verification and SNI. The manager is the request's own, so no connection made for
// another host name is ever reused.
QCoro::Task<HopAnswer> requestOn(QUrl url, QHostAddress address,
                                 const SubscriptionFetcher::Settings& settings, qsizetype byteCap,
                                 QTimer& deadline, const bool& deadlinePassed) {
    HopAnswer answer;
    // The deadline may pass while an earlier address is being tried, and starting no request then
    // keeps the address loop from spending more time.
    if (deadlinePassed) {
        answer.kind = HopAnswer::Kind::deadline;
        co_return answer;
    }
    QNetworkAccessManager network;
    // With no proxy, the socket goes to the checked address itself. Redirects are left to fetch(),
    // which checks each new host before connecting.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.setAutoDeleteReplies(false);

    QUrl wire = url;
    // The wire URL carries the address, so no lookup happens here. The Host header, and for https
    // the peer verify name, keep the original host name.
    wire.setHost(address.toString());
    QNetworkRequest request(wire);
    request.setRawHeader("Host", hostHeader(url));
    // HTTP/2 would name the address, not the host, as the authority.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // This timeout aborts a reply that sends nothing for stallLimit; the shared deadline bounds
    // the whole fetch.
    request.setTransferTimeout(int(settings.stallLimit.count()));
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!settings.caCertificates.isEmpty()) tls.addCaCertificates(settings.caCertificates);
        request.setSslConfiguration(tls);
        request.setPeerVerifyName(url.host(QUrl::FullyEncoded));
    }

    std::unique_ptr<QNetworkReply> reply(network.get(request));
    bool tooLarge = false;
    bool timedOut = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        answer.body += reply->readAll();
        // Checked as data arrives, so a body is cut off soon after it passes byteCap instead of
        // being read whole.
        if (answer.body.size() > byteCap) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    if (!tooLarge && !timedOut && reply->isOpen()) answer.body += reply->readAll();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Size is checked first, then the deadline, so a reply aborted for either reason is not read
    // as a failed connection. A missing status attribute means no HTTP answer came at all.
    if (tooLarge || answer.body.size() > byteCap) {
        answer.kind = HopAnswer::Kind::tooLarge;
    } else if (timedOut) {
        answer.kind = HopAnswer::Kind::deadline;
    } else if (!status.isValid()) {
        answer.kind = HopAnswer::Kind::connectionFailed;
        answer.error = errorName(reply->error()) + QStringLiteral(" at ") + address.toString();
    } else if (reply->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300) {
        // The answer began well and broke off: a truncated list is no list.
        answer.kind = HopAnswer::Kind::failedAfterAnswer;
        answer.error = errorName(reply->error()) + QStringLiteral(" at ") + address.toString();
    } else {
        // A status outside 2xx ends up here even when Qt reports an error for it, so fetch() sees
        // redirects and can name the status.
        answer.kind = HopAnswer::Kind::response;
        answer.status = status.toInt();
        answer.location = reply->rawHeader("Location");
    }
    co_return answer;
}

// Keeps the resolver alive for a lookup that outlives the fetch that gave up on it.
QCoro::Task<QList<QHostAddress>> resolveHolding(std::shared_ptr<HostResolver> resolver, QString host) {
    co_return co_await resolver->resolve(std::move(host));
}

// Takes the result by value, so the unencrypted flag gathered so far goes out with the failure
// too.
Result failed(Result result, Outcome outcome, QString detail) {
    result.outcome = outcome;
    result.detail = std::move(detail);
    return result;
}

} // namespace

SubscriptionFetcher::SubscriptionFetcher()
    : SubscriptionFetcher(Settings{}) {}

SubscriptionFetcher::SubscriptionFetcher(Settings settings)
    : m_settings(std::move(settings)) {
    if (!m_settings.resolver) m_settings.resolver = std::make_shared<SystemHostResolver>();
}

QCoro::Task<SubscriptionFetcher::Result> SubscriptionFetcher::fetch(QUrl url) const {
    // Copied: the fetch may outlive this object.
    const Settings settings = m_settings;
    // With the default limit of 2097152 characters, the cap is 6291456 bytes.
    const qsizetype cap = byteCap();

    bool deadlinePassed = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The loop and requestOn read this flag. requestOn also ties its own abort to this timer, so
    // one timeout both stops a running request and ends further hops.
    QObject::connect(&deadline, &QTimer::timeout, [&deadlinePassed] { deadlinePassed = true; });
    deadline.start(settings.deadline);

    Result result;
    QUrl current = std::move(url);
    // redirects counts the hops already followed. With maxRedirects 3, a redirect is followed at
    // counts 0, 1 and 2 and fails at count 3, so at most three are followed.
    for (int redirects = 0;; ++redirects) {
        if (deadlinePassed) co_return failed(result, Outcome::unreachable, QStringLiteral("deadline passed"));
        const QString scheme = current.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            co_return failed(result, Outcome::unreachable, QStringLiteral("not an http or https address"));
        if (scheme == QLatin1String("http")) result.unencrypted = true;
        const QString host = current.host(QUrl::FullyEncoded).toLower();
        if (host.isEmpty()) co_return failed(result, Outcome::blocked, QStringLiteral("no host"));

        QList<QHostAddress> addresses;
        if (const auto literal = numericHostAddress(host)) {
            addresses = {*literal};
        } else {
            std::optional<QList<QHostAddress>> resolved;
            try {
                resolved = co_await hc::withTimeout(resolveHolding(settings.resolver, host),
                                                    std::chrono::milliseconds(deadline.remainingTime()));
            } catch (...) {
                // A throwing resolver counts as a name with no address and ends in the "no address
                // for" failure, not an exception.
                resolved = QList<QHostAddress>();
            }
            // An empty optional from withTimeout is taken as the lookup outliving its time and is
            // reported as the deadline passing.
            if (!resolved || deadlinePassed)
                co_return failed(result, Outcome::unreachable, QStringLiteral("deadline passed"));
            addresses = *resolved;
        }
        if (addresses.isEmpty())
            co_return failed(result, Outcome::unreachable, QStringLiteral("no address for ") + host);
        // Every address is checked before any is tried, so one private answer among public ones
        // refuses the whole hop.
        for (const QHostAddress& address : addresses) {
            if (settings.exemptAddresses.contains(address)) continue;
            if (const auto reason = refusedAddressReason(address))
                co_return failed(result, Outcome::blocked,
                                 host + QStringLiteral(" is a ") + *reason + QStringLiteral(" address"));
        }

        HopAnswer answer;
        // When every address fails to connect, the last one's error is the one reported.
        for (const QHostAddress& address : addresses) {
            answer = co_await requestOn(current, address, settings, cap, deadline, deadlinePassed);
            if (answer.kind != HopAnswer::Kind::connectionFailed) break;
        }
        switch (answer.kind) {
        case HopAnswer::Kind::deadline:
            co_return failed(result, Outcome::unreachable, QStringLiteral("deadline passed"));
        case HopAnswer::Kind::tooLarge:
            co_return failed(result, Outcome::tooLarge, QStringLiteral("body over the size limit"));
        case HopAnswer::Kind::connectionFailed:
        case HopAnswer::Kind::failedAfterAnswer:
            co_return failed(result, Outcome::unreachable, answer.error);
        case HopAnswer::Kind::response:
            break;
        }

        if (isRedirect(answer.status)) {
            if (redirects >= settings.maxRedirects)
                co_return failed(result, Outcome::unreachable,
                                 QStringLiteral("more than ") + QString::number(settings.maxRedirects) +
                                     QStringLiteral(" redirects"));
            const QUrl target = QUrl::fromEncoded(answer.location);
            if (answer.location.isEmpty() || !target.isValid())
                co_return failed(result, Outcome::unreachable, QStringLiteral("redirect without a target"));
            // A relative Location is resolved against the current URL. The new scheme and host are
            // checked at the top of the next pass.
            const QUrl next = current.resolved(target);
            if (scheme == QLatin1String("https") &&
                next.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
                co_return failed(result, Outcome::unreachable, QStringLiteral("redirect from https to http"));
            current = next;
            continue;
        }
        if (answer.status < 200 || answer.status >= 300)
            co_return failed(result, Outcome::unreachable,
                             QStringLiteral("HTTP status ") + QString::number(answer.status));

        QString text = QString::fromUtf8(answer.body);
        // The byte cap bounds the raw body, while this bounds the decoded text in UTF-16 units,
        // the unit the limit is set in.
        if (text.size() > settings.characterLimit)
            co_return failed(result, Outcome::tooLarge, QStringLiteral("body over the character limit"));
        result.outcome = Outcome::fetched;
        result.body = std::move(text);
        co_return result;
    }
}

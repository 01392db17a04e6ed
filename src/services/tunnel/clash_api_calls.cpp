/*
 * Two one-shot calls to the engine's Clash API, each on its own access manager that uses no proxy.
 * Each sends the bearer secret, awaits the reply and reads its HTTP status. A missing status means
 * no HTTP answer came, and gives the failure value.
 */
#include "services/tunnel/clash_api_calls.h"

#include "core/logging/app_logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

QCoro::Task<std::optional<int>> clashTunnelLatency(ClashApiEndpoint endpoint,
                                                   std::chrono::milliseconds requestLimit) {
    // Made per call; the reply, declared after it, is destroyed first when the coroutine ends.
    QNetworkAccessManager http;
    // The API is on loopback; a system proxy must never see the secret.
    http.setProxy(QNetworkProxy::NoProxy);
    // The 5000 in the query goes to the engine as is; only requestLimit bounds how long this side
    // waits.
    QNetworkRequest request(endpoint.url(QStringLiteral("/proxies/proxy/delay?timeout=5000")));
    request.setRawHeader("Authorization", endpoint.authorization());
    // Qt aborts the reply when no data moves for this many milliseconds.
    request.setTransferTimeout(static_cast<int>(requestLimit.count()));
    std::unique_ptr<QNetworkReply> reply(http.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString body = QString::fromUtf8(reply->readAll());
    // No status means no HTTP answer came (refused or timed out), so only the network error is
    // logged.
    if (!statusAttribute.isValid()) {
        AppLogger::debug(QStringLiteral("Tunnel health probe failed: ") + reply->errorString());
        co_return std::nullopt;
    }
    const int status = statusAttribute.toInt();
    if (status != 200) {
        AppLogger::debug(QStringLiteral("Tunnel health probe failed: status ") + QString::number(status) +
                         QLatin1Char(' ') + body);
        co_return std::nullopt;
    }
    const QJsonValue delay = QJsonDocument::fromJson(body.toUtf8()).object().value(QLatin1String("delay"));
    // Only a whole number of at least 1 passes: 12.5, 0, a string or a missing "delay" key all
    // give none.
    if (!delay.isDouble() || delay.toDouble() != double(delay.toInt()) || delay.toInt() < 1)
        co_return std::nullopt;
    co_return delay.toInt();
}

QCoro::Task<bool> clashApiReload(ClashApiEndpoint endpoint, std::chrono::milliseconds answerLimit) {
    QNetworkAccessManager http;
    http.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(endpoint.url(QStringLiteral("/connections")));
    request.setRawHeader("Authorization", endpoint.authorization());
    request.setTransferTimeout(static_cast<int>(answerLimit.count()));
    std::unique_ptr<QNetworkReply> reply(http.deleteResource(request));
    co_await qCoro(reply.get()).waitForFinished();
    // The body is read and dropped; only the status decides.
    reply->readAll();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        AppLogger::debug(QStringLiteral("Clash API reload unreachable: ") + reply->errorString());
        co_return false;
    }
    const int status = statusAttribute.toInt();
    // Any other answered status is logged as rejected and gives false.
    const bool accepted = status == 204 || status == 200;
    AppLogger::debug(QStringLiteral("Clash API reload ") +
                     (accepted ? QStringLiteral("accepted") : QStringLiteral("rejected")) +
                     QStringLiteral(" (status ") + QString::number(status) + QLatin1Char(')'));
    co_return accepted;
}

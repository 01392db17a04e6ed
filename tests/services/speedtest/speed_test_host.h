#pragma once

// The test host (tools/web-standin) scripted for the speed test, and service settings
// that point at it with short sizes and limits.

#include "../../tools/web_standin_fixture.h"

#include "core/async/wait_for.h"
#include "core/async/with_timeout.h"
#include "services/speedtest/speed_test_service.h"

#include <QJsonArray>
#include <QSslCertificate>
#include <QTest>

#include <chrono>

namespace speedtest_test {

using namespace std::chrono_literals;

// Paths under this prefix are routes of the host rather than its own endpoints, so a
// test can script answers that change from one request to the next.
inline const QString kRoutedPrefix = QStringLiteral("/st");

class SpeedTestHost {
public:
    bool start() { return m_host.start(); }
    bool reset() { return m_host.adminCall("POST", "/reset").status == 200; }

    bool script(const QString& what, const QJsonObject& members) {
        const auto result = m_host.adminCall("POST", what, members);
        if (result.status != 200 && result.status != 201)
            qWarning() << "admin" << what << "answered" << result.status << result.body;
        return result.status == 200 || result.status == 201;
    }
    bool addRoutes(const QJsonArray& routes) {
        for (const QJsonValue& route : routes)
            if (!script("/routes", route.toObject())) return false;
        return true;
    }

    SpeedTestService::Settings settings(std::chrono::milliseconds limit = 3000ms, bool routed = false) const {
        SpeedTestService::Settings settings;
        settings.baseUrl = m_host.https;
        if (routed) settings.baseUrl.setPath(kRoutedPrefix);
        settings.caCertificates = QSslCertificate::fromPath(m_host.certPath, QSsl::Pem);
        settings.downloadBytes = 200'000;
        settings.uploadBytes = 200'000;
        settings.downloadLimit = limit;
        settings.uploadLimit = limit;
        settings.latencyLimit = 2000ms;
        return settings;
    }

    // The journal's entries for one of the speed-test paths ("/__down", "/__up").
    QList<QJsonObject> requestsTo(const QString& endpoint) {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : m_host.requests()) {
            const QJsonObject request = entry.toObject();
            if (request["path"].toString().endsWith(endpoint)) found << request;
        }
        return found;
    }

    standin_test::WebStandin& host() { return m_host; }

private:
    standin_test::WebStandin m_host;
};

// Waits for a task of the service, failing the test instead of hanging on a fault.
template <typename T> std::optional<T> settle(QCoro::Task<T> task, std::chrono::milliseconds limit = 30s) {
    return hc::waitFor(hc::withTimeout(std::move(task), limit));
}

} // namespace speedtest_test

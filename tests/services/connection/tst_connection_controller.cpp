// ctest-label: unit
#include "connection_fakes.h"

#include "core/async/wait_for.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"
#include "services/notification/status_notification_service.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace connection_test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> noWrite(std::optional<QString>) {
    co_return;
}

// The controller over a manager over the fakes, with a 40-ms latency ticker.
struct Bed {
    FakeAdapter adapter;
    FakeCore core;
    LanguageController language{AppLanguage::en};
    StatusNotificationService notifications;
    std::optional<int> latency;
    int latencyAsked = 0;
    // Holds latency answers until released.
    Gate latencyGate;
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<ConnectionController> controller;

    Bed() {
        ConnectionManager::Services services = core.services();
        services.writeProfile = noWrite;
        services.readLastLocationId = [] { return std::optional<QString>("node-a"); };
        services.storeLastLocationId = [](QString) {};
        ConnectionManager::Durations durations;
        durations.quickPollInterval = 20ms;
        durations.pendingPollInterval = 30ms;
        durations.pendingDeadline = 300ms;
        manager = std::make_unique<ConnectionManager>(adapter, std::move(services), durations);
        ConnectionController::Settings settings;
        settings.pingInterval = 40ms;
        settings.latency = [this] { return measure(); };
        settings.subscriptionActive = [] { return true; };
        settings.findLocation = [](const QString& id) {
            return id == u"node-b" ? std::optional(coreLocation("node-b")) : std::nullopt;
        };
        settings.notifications = &notifications;
        controller = std::make_unique<ConnectionController>(*manager, adapter, language, std::move(settings));
    }

    QCoro::Task<std::optional<int>> measure() {
        ++latencyAsked;
        co_await latencyGate.pass();
        co_return latency;
    }
};

} // namespace

class TestConnectionController : public QObject {
    Q_OBJECT

private slots:
    void init() { AppLogger::resetForTests(); }

    // The status text of each status, published through the notification service too.
    void statusText_data() {
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << "idle"
                              << "";
        QTest::newRow("requesting") << "requestingProfile"
                                    << "Connecting…";
        QTest::newRow("connecting") << "connecting"
                                    << "Connecting…";
        QTest::newRow("configuration pending") << "configPending"
                                               << "Configuration is being prepared";
        QTest::newRow("connected") << "connected"
                                   << "Connected";
        QTest::newRow("disconnecting") << "disconnecting"
                                       << "Disconnecting…";
        QTest::newRow("error") << "error"
                               << "";
    }
    void statusText() {
        QFETCH(QString, reach);
        QFETCH(QString, text);
        Bed bed;
        if (reach == u"requestingProfile") bed.core.grantGate.closed = true;
        if (reach == u"connecting") bed.adapter.connectGate.closed = true;
        if (reach == u"configPending") bed.core.pending = 100;
        if (reach == u"disconnecting") bed.core.revokeGate.closed = true;
        if (reach == u"error") bed.core.refusedNodes.insert("node-a", AppErrorKind::locationUnavailable);
        if (reach != u"idle") bed.controller->connect();
        if (reach == u"disconnecting") {
            QTRY_COMPARE(bed.controller->status(), ConnectionStatus::connected);
            bed.controller->disconnect();
        }
        QTRY_COMPARE(statusName(bed.controller->status()), reach);
        QCOMPARE(bed.controller->statusText(), text);
        QCOMPARE(bed.notifications.text(), text);
        if (reach == u"error")
            QCOMPARE(bed.controller->errorMessage(), QStringLiteral("Location unavailable"));
        bed.core.revokeGate.open();
        bed.core.grantGate.open();
        bed.adapter.connectGate.open();
    }

    // Connected: the latency at once, then every interval; the text gains the figure.
    void latencyTicker() {
        Bed bed;
        bed.latency = 42;
        bed.controller->connect();
        QTRY_COMPARE(bed.controller->statusText(), QStringLiteral("Connected · 42 ms"));
        QCOMPARE(bed.controller->latencyMs(), 42);
        QCOMPARE(bed.latencyAsked, 1);
        QTRY_VERIFY(bed.latencyAsked >= 3);
        bed.latency.reset();
        QTRY_COMPARE(bed.controller->statusText(), QStringLiteral("Connected"));
        QCOMPARE(bed.controller->latencyMs(), -1);

        // Leaving connected stops the ticker.
        hc::waitFor(bed.manager->disconnect());
        const int asked = bed.latencyAsked;
        QTest::qWait(150);
        QCOMPARE(bed.latencyAsked, asked);
        QCOMPARE(bed.controller->statusText(), QString());
    }

    // A figure that arrives after the status left connected shows nothing.
    void lateLatencyIsDropped() {
        Bed bed;
        bed.latency = 42;
        bed.latencyGate.closed = true;
        bed.controller->connect();
        QTRY_COMPARE(bed.latencyGate.waiting, 1);
        hc::waitFor(bed.manager->disconnect());
        bed.latencyGate.open();
        QTest::qWait(50);
        QCOMPARE(bed.controller->latencyMs(), -1);
        QCOMPARE(bed.controller->statusText(), QString());
    }

    // Two connected notifications in a row (a recovery) leave one ticker.
    void oneTickerAtMost() {
        Bed bed;
        bed.controller->connect();
        QTRY_COMPARE(bed.controller->status(), ConnectionStatus::connected);
        bed.adapter.set(VpnNativeState::reconnecting);
        QCOMPARE(bed.controller->statusText(), QStringLiteral("Reconnecting…"));
        bed.adapter.set(VpnNativeState::connected);
        QCOMPARE(bed.controller->statusText(), QStringLiteral("Connected"));
        const int asked = bed.latencyAsked;
        QTest::qWait(210);
        // About five ticks of 40 ms; two tickers would make about ten.
        QVERIFY2(bed.latencyAsked - asked <= 7, qPrintable(QString::number(bed.latencyAsked - asked)));
    }

    void demoEngine_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("demo");
        QTest::newRow("stand-in") << "sing-box version 1.13.0-halcyrene-standin\n\nTags: halcyrene_standin"
                                  << true;
        QTest::newRow("real engine") << "sing-box version 1.13.0\n\nTags: with_gvisor,with_quic" << false;
        QTest::newRow("no engine") << "" << false;
    }
    void demoEngine() {
        QFETCH(QString, version);
        QFETCH(bool, demo);
        FakeAdapter adapter;
        adapter.version = version;
        FakeCore core;
        LanguageController language(AppLanguage::en);
        ConnectionManager::Services services = core.services();
        services.readLastLocationId = [] { return std::nullopt; };
        ConnectionManager manager(adapter, std::move(services));
        ConnectionController controller(manager, adapter, language, {});
        QCOMPARE(hc::waitFor(controller.checkEngine()), demo);
        QCOMPARE(controller.demo(), demo);
        QCOMPARE(adapter.versionAsked, 1);
        QCOMPARE(AppLogger::lines().filter("Demo engine").size(), demo ? 1 : 0);
    }

    void locationProperties() {
        Bed bed;
        QCOMPARE(bed.controller->locationId(), QStringLiteral("node-a"));
        QVERIFY(!bed.controller->locationIsAuto());
        QSignalSpy changes(bed.controller.get(), &ConnectionController::changed);
        QVERIFY(bed.controller->selectLocation("node-b"));
        QCOMPARE(bed.controller->locationName(), QStringLiteral("node-b"));
        QVERIFY(!bed.controller->selectLocation("node-z"));
        QVERIFY(!changes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"

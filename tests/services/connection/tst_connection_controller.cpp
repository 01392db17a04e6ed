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

// A profile writer that stores nothing, so connects in these tests write no profile anywhere.
QCoro::Task<> noWrite(std::optional<QString>) {
    co_return;
}

// Builds a group whose servers are custom locations linked through linkFor, so nodeOf on a
// connected profile reads back the server id.
CustomSubscriptionGroup ownGroup(const QString& id, const QStringList& servers) {
    CustomSubscriptionGroup group;
    group.id = id;
    group.name = id;
    for (const QString& server : servers)
        group.servers << customLocation(server);
    return group;
}

// The controller over a manager over the fakes, with a 40-ms latency ticker, the Core
// list and the own groups in memory.
struct Bed {
    FakeAdapter adapter;
    FakeCore core;
    LanguageController language{AppLanguage::en};
    StatusNotificationService notifications;
    // What each latency measure answers; empty means no figure.
    std::optional<int> latency;
    int latencyAsked = 0;
    // Holds latency answers until released.
    Gate latencyGate;
    // Holds the lists until opened, as a slow Core or store would.
    Gate listsGate;
    // Two online Core locations; a test clears the list to stand for no Core list at all.
    QList<LocationItem> coreList{coreLocation("node-a"), coreLocation("node-b")};
    QList<CustomSubscriptionGroup> groups;
    // Read through subscriptionActive each time the controller asks, so a test can change it after
    // building.
    bool subscription = true;
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<ConnectionController> controller;

    // Passing build as false lets a test set lists and gates first and then call build itself with
    // the stored selection.
    explicit Bed(std::optional<QString> stored = QStringLiteral("node-a"), bool build = true) {
        if (build) this->build(std::move(stored));
    }

    void build(std::optional<QString> stored) {
        ConnectionManager::Services services = core.services();
        services.writeProfile = noWrite;
        // The location id the manager reads as the last one used; nullopt means nothing was
        // stored.
        services.readLastLocationId = [stored] { return stored; };
        services.storeLastLocationId = [](QString) {};
        ConnectionManager::Durations durations;
        // Poll intervals and the pending deadline are cut to tens of milliseconds so that tests of
        // pending configurations run quickly.
        durations.quickPollInterval = 20ms;
        durations.pendingPollInterval = 30ms;
        durations.pendingDeadline = 300ms;
        manager = std::make_unique<ConnectionManager>(adapter, std::move(services), durations);
        ConnectionController::Settings settings;
        settings.pingInterval = 40ms;
        // Plain lambdas hand back member tasks, for the same reason FakeCore::services gives.
        settings.latency = [this] { return measure(); };
        settings.subscriptionActive = [this] { return subscription; };
        settings.coreLocations = [this] { return coreList; };
        settings.ownGroups = [this] { return groups; };
        // Every list load waits on listsGate, so a closed gate holds the controller's ready()
        // open.
        settings.loadLists = [this] { return listsGate.pass(); };
        settings.removeGroup = [this](QString id) { return removeGroup(id); };
        settings.notifications = &notifications;
        controller = std::make_unique<ConnectionController>(*manager, adapter, language, std::move(settings));
    }

    // True only when a group with that id was removed; the "no-such-group" check relies on false.
    QCoro::Task<bool> removeGroup(QString id) {
        const qsizetype before = groups.size();
        groups.removeIf([&id](const CustomSubscriptionGroup& group) { return group.id == id; });
        co_return groups.size() != before;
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
    // Clears earlier lines so that demoEngine counts only the lines of its own row.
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
        // Each row holds the flow at its status: a closed grant gate holds it at requesting a
        // profile, a closed connect gate at connecting, 100 pending fetches at configuration
        // pending, and a refused node leads to an error.
        if (reach == u"requestingProfile") bed.core.grantGate.closed = true;
        if (reach == u"connecting") bed.adapter.connectGate.closed = true;
        if (reach == u"configPending") bed.core.pending = 100;
        if (reach == u"disconnecting") bed.adapter.disconnectGate.closed = true;
        if (reach == u"error") bed.core.refusedNodes.insert("node-a", AppErrorKind::locationUnavailable);
        // The idle row never connects, so its text is the empty idle text.
        if (reach != u"idle") bed.controller->connect();
        if (reach == u"disconnecting") {
            QTRY_COMPARE(bed.controller->status(), ConnectionStatus::connected);
            bed.controller->disconnect();
        }
        // Compared by name, so that the rows can give the status as a string.
        QTRY_COMPARE(statusName(bed.controller->status()), reach);
        QCOMPARE(bed.controller->statusText(), text);
        QCOMPARE(bed.notifications.text(), text);
        if (reach == u"error")
            QCOMPARE(bed.controller->errorMessage(), QStringLiteral("Location unavailable"));
        // The gates are opened so that held coroutines can finish before the bed is destroyed.
        bed.adapter.disconnectGate.open();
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
        // Exactly one ask is made as the status turns connected, before the first 40 ms tick.
        QCOMPARE(bed.latencyAsked, 1);
        QTRY_VERIFY(bed.latencyAsked >= 3);
        // With no figure, the next tick drops the number from the text, and latencyMs reads -1.
        bed.latency.reset();
        QTRY_COMPARE(bed.controller->statusText(), QStringLiteral("Connected"));
        QCOMPARE(bed.controller->latencyMs(), -1);

        // Leaving connected stops the ticker.
        hc::waitFor(bed.manager->disconnect());
        const int asked = bed.latencyAsked;
        // 150 ms is more than three intervals; no new ask in that time shows the ticker stopped.
        QTest::qWait(150);
        QCOMPARE(bed.latencyAsked, asked);
        QCOMPARE(bed.controller->statusText(), QString());
    }

    // A figure that arrives after the status left connected shows nothing.
    void lateLatencyIsDropped() {
        Bed bed;
        bed.latency = 42;
        // The measure started at connect stays suspended, and waiting reaching 1 below confirms
        // it.
        bed.latencyGate.closed = true;
        bed.controller->connect();
        QTRY_COMPARE(bed.latencyGate.waiting, 1);
        hc::waitFor(bed.manager->disconnect());
        bed.latencyGate.open();
        // The answer of 42 released after the disconnect must not be shown.
        QTest::qWait(50);
        QCOMPARE(bed.controller->latencyMs(), -1);
        QCOMPARE(bed.controller->statusText(), QString());
    }

    // Two connected notifications in a row (a recovery) leave one ticker.
    void oneTickerAtMost() {
        Bed bed;
        bed.controller->connect();
        QTRY_COMPARE(bed.controller->status(), ConnectionStatus::connected);
        // States are set on the adapter directly; statusText follows at once, without the event
        // loop running.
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
        // Only the first row's version output makes checkEngine report a demo engine; an empty
        // version does not.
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
        ConnectionController controller(manager, adapter, language, ConnectionController::Settings{});
        // The adapter is asked for its version exactly once; the result is both returned and kept
        // in demo(), and a demo engine is logged once.
        QCOMPARE(hc::waitFor(controller.checkEngine()), demo);
        QCOMPARE(controller.demo(), demo);
        QCOMPARE(adapter.versionAsked, 1);
        QCOMPARE(AppLogger::lines().filter("Demo engine").size(), demo ? 1 : 0);
    }

    void locationProperties() {
        Bed bed;
        // Bed restores "node-a" by default, which is a Core location, not auto.
        QCOMPARE(bed.controller->locationId(), QStringLiteral("node-a"));
        QVERIFY(!bed.controller->locationIsAuto());
        QSignalSpy changes(bed.controller.get(), &ConnectionController::changed);
        // locationName here is the city, which coreLocation sets to the id; an id on neither list
        // is refused.
        QVERIFY(bed.controller->selectLocation("node-b"));
        QCOMPARE(bed.controller->locationName(), QStringLiteral("node-b"));
        QVERIFY(!bed.controller->selectLocation("node-z"));
        QVERIFY(!changes.isEmpty());
    }

    // At start, once the lists are in: a selection restored from the last run becomes
    // the full item (an own server connects through its link, never through Core); auto
    // gives way to the first online Core location, else to the first own server (a
    // guest's case), unless the user chose first.
    void startUpSelection_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("ownServers");
        QTest::addColumn<bool>("coreListed");
        QTest::addColumn<QString>("chosenFirst");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("custom");
        QTest::newRow("restored own server") << QVariant("own-2") << true << true << ""
                                             << "own-2" << true;
        QTest::newRow("auto, own servers, no Core list") << QVariant() << true << false << ""
                                                         << "own-1" << true;
        QTest::newRow("auto, own servers and a Core list") << QVariant() << true << true << ""
                                                           << "node-a" << false;
        QTest::newRow("auto, nothing of one's own") << QVariant("auto") << false << true << ""
                                                    << "node-a" << false;
        QTest::newRow("restored Core location") << QVariant("node-b") << true << true << ""
                                                << "node-b" << false;
        QTest::newRow("the user chose first") << QVariant() << true << true << "own-2"
                                              << "own-2" << true;
    }
    void startUpSelection() {
        QFETCH(QVariant, stored);
        QFETCH(bool, ownServers);
        QFETCH(bool, coreListed);
        QFETCH(QString, chosenFirst);
        QFETCH(QString, selected);
        QFETCH(bool, custom);
        // Built later with the row's stored value, after the lists and groups are set up.
        Bed bed(std::nullopt, false);
        bed.listsGate.closed = true;
        if (ownServers) bed.groups = {ownGroup("group-1", {"own-1", "own-2"})};
        if (!coreListed) bed.coreList.clear();
        // An invalid QVariant means nothing stored; the "auto" row stores the text auto instead.
        bed.build(stored.isValid() ? std::optional(stored.toString()) : std::nullopt);
        // This choice is made while the lists are still held by the closed gate.
        if (!chosenFirst.isEmpty()) QVERIFY(bed.controller->selectLocation(chosenFirst));
        bed.listsGate.open();
        hc::waitFor(bed.controller->ready());
        QCOMPARE(bed.controller->locationId(), selected);
        QCOMPARE(bed.controller->state().location.isCustom, custom);

        // Connecting goes where the selection says, with or without a subscription.
        bed.subscription = custom ? false : true;
        hc::waitFor(bed.controller->connectNow());
        QCOMPARE(bed.controller->status(), ConnectionStatus::connected);
        // A Core grant is created only when the selection is a Core location.
        QCOMPARE(bed.core.created.isEmpty(), custom);
        // The fakes label each link with its id, so the first profile handed to the adapter names
        // the node that was actually used.
        QCOMPARE(nodeOf(bed.adapter.profiles.value(0)), selected);
    }

    // A connect asked for before the lists are in waits for them, so a restored own
    // server is never sent to Core as if it were a Core location.
    void connectWaitsForTheLists() {
        Bed bed(std::nullopt, false);
        bed.listsGate.closed = true;
        bed.groups = {ownGroup("group-1", {"own-1"})};
        bed.subscription = false;
        bed.build(QStringLiteral("own-1"));
        bed.controller->connect();
        // With the gate closed for 30 ms, nothing has reached the adapter yet.
        QTest::qWait(30);
        QVERIFY(bed.adapter.profiles.isEmpty());
        bed.listsGate.open();
        QTRY_COMPARE(bed.controller->status(), ConnectionStatus::connected);
        // No grant was created: the restored own server connected through its link.
        QVERIFY(bed.core.created.isEmpty());
    }

    // Removing an own group takes the selection off its servers (to the first own server
    // left, else auto) and stops a connection through it; another group changes nothing.
    void removeOwnGroup_data() {
        QTest::addColumn<bool>("removeSelected");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("othersLeft");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<ConnectionStatus>("after");
        // In the "selected, last group" row nothing of one's own is left, so the selection falls
        // back to auto.
        QTest::newRow("selected, idle") << true << false << true << "other-1" << ConnectionStatus::idle;
        QTest::newRow("selected, connected") << true << true << true << "other-1" << ConnectionStatus::idle;
        QTest::newRow("selected, last group") << true << false << false << "auto" << ConnectionStatus::idle;
        QTest::newRow("another group, connected")
            << false << true << true << "own-1" << ConnectionStatus::connected;
    }
    void removeOwnGroup() {
        QFETCH(bool, removeSelected);
        QFETCH(bool, connected);
        QFETCH(bool, othersLeft);
        QFETCH(QString, selected);
        QFETCH(ConnectionStatus, after);
        Bed bed(std::nullopt, false);
        bed.groups = {ownGroup("group-1", {"own-1"})};
        if (othersLeft) bed.groups << ownGroup("group-2", {"other-1"});
        bed.build(QStringLiteral("own-1"));
        // Waiting for ready() first turns the restored own-1 into its full custom item before any
        // connect.
        hc::waitFor(bed.controller->ready());
        if (connected) hc::waitFor(bed.controller->connectNow());
        QVERIFY(hc::waitFor(bed.controller->removeOwnGroup(removeSelected ? "group-1" : "group-2")));
        QCOMPARE(bed.controller->locationId(), selected);
        QCOMPARE(bed.controller->status(), after);
        // Removing a group that does not exist reports false.
        QVERIFY(!hc::waitFor(bed.controller->removeOwnGroup("no-such-group")));
    }
};

QTEST_GUILESS_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"

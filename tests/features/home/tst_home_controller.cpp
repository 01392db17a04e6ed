// ctest-label: integration
#include "../../services/connection/connection_fakes.h"
#include "../../services/data/data_values_fixture.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/home/home_controller.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"
#include "services/servers/custom_server_controller.h"

#include <QSignalSpy>

namespace {

class RecordingNavigator : public Navigator {
public:
    QStringList pushed;
    QString location() const override { return QStringLiteral("/home"); }
    bool canPop() const override { return false; }
    void pop() override {}
    void go(const QString&, const QVariant&) override {}
    void push(const QString& location, const QVariant&) override { pushed << location; }
};

} // namespace

// The home screen's controller over the cached values against the Core stand-in, the
// user's own servers and a connection over fakes: a refresh tells how it went only once
// the list is in.
class TestHomeController : public QObject {
    Q_OBJECT

    DataTestBench bench;
    std::unique_ptr<CustomServerController> servers;
    connection_test::FakeAdapter adapter;
    connection_test::FakeCore core;
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<ConnectionController> connection;
    std::unique_ptr<LanguageController> language;
    RecordingNavigator navigator;
    std::unique_ptr<HomeController> home;

    DataRun& run() { return *bench.run; }

    // Builds the objects in dependency order. The custom servers are built and awaited first,
    // because `settings.ownGroups` reads their groups. The manager then takes Core's services.
    // Home comes last, since its inputs hold references to everything built before it.
    void build() {
        servers = std::make_unique<CustomServerController>(*run().core.gateway);
        hc::waitFor(servers->build());
        ConnectionManager::Services services = core.services();
        // The remembered location always reads as none and stores are dropped, so no row picks up
        // a location an earlier row chose.
        services.readLastLocationId = [] { return std::nullopt; };
        services.storeLastLocationId = [](QString) {};
        // Writing the profile does nothing and completes at once.
        services.writeProfile = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        manager = std::make_unique<ConnectionManager>(adapter, std::move(services));
        language = std::make_unique<LanguageController>(AppLanguage::en);
        ConnectionController::Settings settings;
        // Both settings are lambdas, so the controller reads the current lists each time it asks.
        // Before the locations value has loaded, `value_or` gives an empty list.
        settings.coreLocations = [this] { return run().locations.value().value_or(QList<LocationItem>{}); };
        settings.ownGroups = [this] { return servers->groups(); };
        connection =
            std::make_unique<ConnectionController>(*manager, adapter, *language, std::move(settings));
        // Inputs holds references, so every object named here must outlive `home`. The order of
        // resets in `cleanup` keeps that.
        const HomeController::Inputs inputs{*connection,   run().subscription, run().locations, *servers,
                                            run().session, *language,          navigator};
        home = std::make_unique<HomeController>(inputs);
    }

private slots:
    // If the bench cannot start, every test in the case fails here.
    void initTestCase() { QVERIFY(bench.start()); }
    void cleanupTestCase() { bench.stop(); }
    void init() { bench.prepare(); }
    // Tears down in reverse order of `build`. Home goes first because it refers to the connection,
    // servers and language. The manager goes after the connection controller that refers to it.
    void cleanup() {
        home.reset();
        connection.reset();
        manager.reset();
        servers.reset();
        language.reset();
        bench.finish();
    }

    // The notice comes when the fresh list is in, not when the refresh starts; a failure
    // says why.
    void refreshNotice_data() {
        // `coreUp` false makes Core refuse, which exercises the failure text.
        QTest::addColumn<bool>("coreUp");
        QTest::addColumn<QString>("notice");
        QTest::newRow("fetched") << true << "Server list updated";
        QTest::newRow("Core away, nothing saved")
            << false << "HALCYRENE temporarily unavailable.\nCheck your connection and try again.";
    }
    void refreshNotice() {
        QFETCH(bool, coreUp);
        QFETCH(QString, notice);
        bench.signIn();
        build();
        // Waits out the first load of the locations, so the spy created next sees only the notice
        // caused by `refresh`.
        DataTestBench::settle(run().locations);
        QSignalSpy notices(home.get(), &HomeController::notice);
        if (!coreUp) {
            // Nothing saved to fall back on, so the list fails with the subscription.
            hc::waitFor(PrefsStore::set(PrefKeys::cacheLocations, std::nullopt));
            hc::waitFor(PrefsStore::set(PrefKeys::cacheSubscription, std::nullopt));
            bench.refuseCore();
        }
        home->refresh();
        // No notice may arrive in the same turn as `refresh()`, which shows the notice waits for
        // the fetch to finish.
        QCOMPARE(notices.size(), 0);
        // The long timeout leaves room for a refused fetch to give up.
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        // The first emission's first argument is the notice text.
        QCOMPARE(notices.first().first().toString(), notice);
        // Core is given back only in the failing row, so later tests start with Core reachable.
        if (!coreUp) bench.resumeCore();
    }
};

// Generates `main`, which runs every private slot. `init` and `cleanup` run around each data row.
QTEST_MAIN(TestHomeController)
#include "tst_home_controller.moc"

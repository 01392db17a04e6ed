// ctest-label: ui
#include "../../services/connection/connection_fakes.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/window_driver.h"
#include "app/halcyrene_app.h"
#include "app/router.h"
#include "app/service_registry.h"
#include "core/async/detach.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/connection/connection_manager.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML plugin, so the engine can resolve the app's QML types.
Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using namespace window_driver;

namespace {

// Builds a user's own server. The id is "own-" plus the region, so "TR" gives "own-TR". The link
// comes from `linkFor` on that id. Any region other than "TR" gets the country Netherlands.
LocationItem ownServer(const QString& region, const QString& city) {
    LocationItem location;
    location.id = "own-" + region;
    location.region = region;
    location.country = region == "TR" ? "Türkiye" : "Netherlands";
    location.city = city;
    location.online = true;
    location.isCustom = true;
    location.link = connection_test::linkFor(location.id);
    return location;
}

// A Core location has no link and `isCustom` left false. The "disabled" rows show that, without a
// subscription, such a location is walled.
LocationItem coreLocation() {
    LocationItem location;
    location.id = "de-fra-1";
    location.region = "DE";
    location.country = "Germany";
    location.city = "Frankfurt";
    location.online = true;
    return location;
}

} // namespace

// Registers the types with the metatype system, so QTest data columns can carry them.
Q_DECLARE_METATYPE(ConnectionStatus)
Q_DECLARE_METATYPE(LocationItem)

// The home screen in the real window, its state driven through the connection service
// over a scripted tunnel adapter and Core:
// the status block, the button's state and keys, the layouts on either side of 820 px,
// and the animation clocks stopping when home is not shown. With HC_SCREENSHOT_DIR set,
// each state is saved as home-<width>-<state>.png (scripts/screenshots.sh).
class TestHomeScreen : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    std::unique_ptr<WarningCollector> warnings;
    std::unique_ptr<ServiceGraph> graph;
    std::unique_ptr<HalcyreneApp> app;
    QQuickWindow* window = nullptr;
    // The pointer is set by the graph's `VpnAdapter` factory while the app starts. The graph owns
    // the adapter, so the pointer is only valid until `graph` is reset.
    connection_test::FakeAdapter* adapter = nullptr;
    connection_test::FakeCore core;

    Router& router() { return graph->get<Router>(); }
    ConnectionManager& manager() { return graph->get<ConnectionManager>(); }

    // Brings the connection to `status` at `location` from idle, through the manager.
    void show(ConnectionStatus status, const LocationItem& location, std::optional<AppErrorKind> error = {}) {
        // Clears whatever an earlier `show` scripted: the gate is opened, failing nodes and the
        // pending count are reset, and the connection is disconnected. Each status is therefore
        // reached from idle.
        adapter->connectGate.open();
        adapter->failingNodes.clear();
        core.pending = 0;
        hc::waitFor(manager().disconnect());
        hc::waitFor(manager().selectLocation(location, false));
        switch (status) {
        case ConnectionStatus::connecting:
            // With the gate closed, the connect never finishes. It is detached rather than
            // awaited, since waiting would never return. Status stays at connecting.
            adapter->connectGate.closed = true;
            hc::detach(manager().connect(true), QStringLiteral("connect"));
            break;
        case ConnectionStatus::configPending:
            // A large pending count keeps Core reporting the configuration as not ready, so the
            // connect settles in `configPending`.
            core.pending = 1000;
            hc::waitFor(manager().connect(true));
            break;
        case ConnectionStatus::error:
            // Only this location's id fails, with the error kind the caller passed. The row passes
            // `noInternet`.
            adapter->failingNodes.insert(location.id);
            adapter->failWith = error;
            hc::waitFor(manager().connect(true));
            break;
        case ConnectionStatus::connected:
            hc::waitFor(manager().connect(true));
            break;
        // Idle needs nothing further, since the disconnect above already left the connection idle.
        default:
            break;
        }
        // `QTRY_COMPARE` polls the manager's state until it matches or the default timeout passes.
        QTRY_COMPARE(manager().state().status, status);
    }

    // An item that is not shown yields an empty string, so comparisons fail instead of
    // dereferencing null.
    QString textOf(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item ? item->property("text").toString() : QString();
    }

    // Does nothing unless `HC_SCREENSHOT_DIR` is set. The window width in the file name keeps wide
    // and narrow shots apart.
    void shoot(const QString& name) {
        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (shots.isEmpty()) return;
        QTest::qWait(400); // fades at rest, a few frames of the clocks
        QVERIFY(window->grabWindow().save(
            QDir(shots).filePath(QString("home-%1-%2.png").arg(window->width()).arg(name))));
    }

private slots:
    void initTestCase() {
        // Points the runtime directory at the temporary directory.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        // Nothing answers here: the values fall back to what is saved, and nothing leaves the machine.
        qputenv("HALCYRENE_CORE_URLS", "https://127.0.0.1:9");
        // Log lines are dropped from the console. Warnings are still gathered by the collector,
        // and `cleanup` fails any test that raised one.
        AppLogger::setConsoleSink([](const QString&) {});
        warnings = std::make_unique<WarningCollector>();
        // Preferences must be bound before the graph is built. Onboarding is marked done and the
        // language is set to English, so the app opens straight to its screens with the English
        // strings the rows compare against.
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        hc::waitFor(PrefsStore::set(PrefKeys::onboardingChoiceMade, true));
        hc::waitFor(PrefsStore::set(PrefKeys::language, QStringLiteral("en")));

        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
        // Overrides the registered router so the session always reads as authenticated, which lets
        // the router reach "/home".
        graph->define<Router>([](ServiceGraph&) {
            return std::make_unique<Router>([] { return SessionPhase::authenticated; });
        });
        graph->define<VpnAdapter>([this](ServiceGraph&) -> std::unique_ptr<VpnAdapter> {
            auto made = std::make_unique<connection_test::FakeAdapter>();
            adapter = made.get();
            return made;
        });
        graph->define<ConnectionManager>([this](ServiceGraph& g) {
            ConnectionManager::Services services = core.services();
            services.writeProfile = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
            // An hour, two minutes and five seconds ago, for the connected clock.
            services.now = [] { return QDateTime::currentDateTime().addSecs(-3725); };
            // Quick polls 20 ms apart: a configuration that stays pending shows at once.
            ConnectionManager::Durations durations;
            // Only the quick poll interval changes; the other durations keep their defaults.
            durations.quickPollInterval = std::chrono::milliseconds(20);
            return std::make_unique<ConnectionManager>(g.get<VpnAdapter>(), std::move(services), durations);
        });
        app = std::make_unique<HalcyreneApp>(*graph);
        QVERIFY(app->show());
        // The first root object of the engine is taken as the main window.
        window = qobject_cast<QQuickWindow*>(app->engine().rootObjects().value(0));
        QVERIFY(window);
        window->resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The router is told the session changed before it is sent to "/home".
        router().sessionChanged();
        router().go("/home");
        QVERIFY(waitShown(window, "connectButton"));
        // The adapter pointer is only set once the graph has made the adapter.
        QVERIFY(adapter);
    }
    // The app goes before the graph it was built on. Preferences are unbound while the file object
    // still exists.
    void cleanupTestCase() {
        app.reset();
        graph.reset();
        PrefsStore::bind(nullptr);
        warnings.reset();
    }
    // Runs after every test function, and fails it with the collected text if any warning
    // appeared.
    void cleanup() { QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->text())); }

    void statusBlockAndButton_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<LocationItem>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("layout");
        // The widths 1000 and 819 fall on either side of the 820 px breakpoint. The extra "820
        // idle" row below checks that 820 itself takes the wide layout.
        for (const int width : {1000, 819}) {
            const QString layout = width >= 820 ? "homeWide" : "homeNarrow";
            const QByteArray w = QByteArray::number(width);
            QTest::newRow(w + " idle") << width << "idle" << ConnectionStatus::idle
                                       << ownServer("TR", "Istanbul") << "Not connected" << true << layout;
            QTest::newRow(w + " connecting")
                << width << "connecting" << ConnectionStatus::connecting << ownServer("NL", "Amsterdam")
                << "Connecting…" << true << layout;
            QTest::newRow(w + " connected") << width << "connected" << ConnectionStatus::connected
                                            << ownServer("TR", "Istanbul") << "Connected" << true << layout;
            QTest::newRow(w + " pending")
                << width << "pending" << ConnectionStatus::configPending << coreLocation()
                << "Configuration is being prepared" << true << layout;
            QTest::newRow(w + " error")
                << width << "error" << ConnectionStatus::error << ownServer("NL", "Amsterdam")
                << "Could not connect" << true << layout;
            // No subscription on a Core location: the wall, and the button does nothing.
            QTest::newRow(w + " disabled") << width << "disabled" << ConnectionStatus::idle << coreLocation()
                                           << "Subscription required" << false << layout;
        }
        QTest::newRow("820 idle") << 820 << "idle" << ConnectionStatus::idle << ownServer("TR", "Istanbul")
                                  << "Not connected" << true << "homeWide";
    }
    void statusBlockAndButton() {
        QFETCH(int, width);
        QFETCH(QString, shot);
        QFETCH(ConnectionStatus, status);
        QFETCH(LocationItem, location);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(QString, layout);
        window->resize(width, 720);
        // Only the error status gets an error kind, which is `noInternet`; it is what the subtitle
        // check below expects.
        show(status, location,
             status == ConnectionStatus::error ? std::optional(AppErrorKind::noInternet) : std::nullopt);
        QTRY_VERIFY(shown(window, layout));
        QTRY_COMPARE(textOf("statusTitle"), title);
        QQuickItem* button = shown(window, "connectButton");
        QVERIFY(button);
        QCOMPARE(button->property("enabled").toBool(), enabled);
        if (status == ConnectionStatus::connected)
            QTRY_VERIFY(textOf("statusSubtitle").startsWith("01:02:0"));
        if (status == ConnectionStatus::error)
            QCOMPARE(textOf("statusSubtitle"), QString("No internet connection"));
        shoot(shot);
    }

    // The list marks the selected location.
    void selectedRowIsMarked() {
        window->resize(1000, 720);
        // Rows are made afresh when the list changes: look each time.
        const auto autoIsCurrent = [this] {
            QQuickItem* row = shown(window, "serverRow_auto");
            return row && row->property("current").toBool();
        };
        // The auto location is marked current.
        show(ConnectionStatus::idle, HcConnectionState::autoLocation());
        QTRY_VERIFY(autoIsCurrent());
        show(ConnectionStatus::idle, ownServer("TR", "Istanbul"));
        // After switching to an own server, the auto row must still be shown but no longer
        // current.
        QTRY_VERIFY(waitShown(window, "serverRow_auto") && !autoIsCurrent());
    }

    // Space and Enter press the button, with a name that says what pressing does.
    void keyboardPressesTheButton() {
        window->resize(1000, 720);
        show(ConnectionStatus::idle, ownServer("TR", "Istanbul"));
        QQuickItem* button = waitShown(window, "connectButton");
        QVERIFY(button);
        QTRY_COMPARE(button->property("accessibleName").toString(), QString("Connect. Not connected"));
        // The button needs active focus for the key clicks on the window to reach it.
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        // Space starts a real connect through the fake adapter. The long timeout gives the connect
        // time to finish.
        QTRY_COMPARE_WITH_TIMEOUT(manager().state().status, ConnectionStatus::connected, 15000);
        // Pressing Return while connected disconnects.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(manager().state().status, ConnectionStatus::idle);
        // Shows connected again so the accessible name can be checked in that state.
        show(ConnectionStatus::connected, ownServer("TR", "Istanbul"));
        QTRY_VERIFY(button->property("accessibleName").toString().startsWith("Disconnect. Connected"));
    }

    // The clocks run only while home is drawn.
    void clocksStopWhenHomeIsHidden() {
        show(ConnectionStatus::connecting, ownServer("NL", "Amsterdam"));
        QQuickItem* art = waitShown(window, "connectButtonArt");
        QVERIFY(art);
        // The art must be ticking, and its `spinAngle` must change, before leaving home. That
        // shows the clock really ran.
        QTRY_VERIFY(art->property("ticking").toBool());
        const double angle = art->property("spinAngle").toDouble();
        QTRY_VERIFY(art->property("spinAngle").toDouble() != angle);
        // Switches to branch 2, away from home, so the art must stop ticking. Going back to branch
        // 0 must start it again.
        router().goBranch(2);
        QTRY_VERIFY(!art->property("ticking").toBool());
        router().goBranch(0);
        QTRY_VERIFY(art->property("ticking").toBool());
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"

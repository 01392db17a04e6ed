// ctest-label: ui
#include "../../services/speedtest/speed_test_host.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/window_driver.h"
#include "app/halcyrene_app.h"
#include "app/router.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "features/shared/frame_ticker.h"
#include "services/connection/connection_manager.h"
#include "services/speedtest/speed_test_controller.h"
#include "services/speedtest/speed_test_history.h"
#include "services/speedtest/speed_test_service.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using namespace window_driver;
using namespace std::chrono_literals;
using Status = SpeedTestStatus;

// The speed test screen in the real window, measuring against the test host with small
// transfers: started from its button, each step and its end shown in both layouts. The
// host's pace holds each step long enough to be seen. With HC_SCREENSHOT_DIR set, each
// state is saved as speedtest-<width>-<state>.png.
class TestSpeedTestScreen : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Kept in the temporary directory; bound to PrefsStore before any service is built and unbound
    // only after app and graph are gone.
    std::unique_ptr<PreferencesFile> prefs;
    // Shared state behind the fake secret backend handed to SecureStore.
    FakeSecretBackend::Shared secrets;
    // Collects warnings for the whole run; cleanup fails a step when it is not empty.
    std::unique_ptr<WarningCollector> warnings;
    std::unique_ptr<ServiceGraph> graph;
    // Built over a reference to the graph, so cleanupTestCase resets it before the graph.
    std::unique_ptr<HalcyreneApp> app;
    // The first root object of the app's engine, not owned here.
    QQuickWindow* window = nullptr;
    // Started in initTestCase; each step scripts it anew.
    speedtest_test::SpeedTestHost host;

    SpeedTestController& controller() { return graph->get<SpeedTestController>(); }

    QString textOf(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item ? item->property("text").toString() : QString();
    }

    // Does nothing unless HC_SCREENSHOT_DIR is set; e.g. width 819 and state "done" give
    // speedtest-819-done.png.
    void shoot(const QString& name) {
        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (shots.isEmpty()) return;
        QTest::qWait(450); // fades at rest, the water moving towards its level
        QVERIFY(window->grabWindow().save(
            QDir(shots).filePath(QString("speedtest-%1-%2.png").arg(window->width()).arg(name))));
    }

    // Selects an own server named `name` (nothing listens at its address): a location
    // change, which returns the test to idle.
    void moveTo(const QString& name) {
        // Each call builds a new location, id "own-" plus the name, so every call is a location
        // change; the wait for idle makes sure the earlier test is cleared first.
        LocationItem location;
        location.id = "own-" + name;
        location.region = "NL";
        location.country = "Netherlands";
        location.city = "Amsterdam";
        location.online = true;
        location.isCustom = true;
        location.link = "vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:9?security=tls#" + name;
        hc::waitFor(graph->get<ConnectionManager>().selectLocation(location, false));
        QTRY_COMPARE(controller().state(), SpeedTestState::idle());
    }

    // Paces the host so that each step lasts about a second.
    void slowHost() {
        // The reset clears scripts from earlier steps before the delay and rates are set.
        QVERIFY(host.reset());
        QVERIFY(host.script("/down", {{"delay_ms", 350}, {"rate", 250000}}));
        QVERIFY(host.script("/up", {{"read_rate", 250000}}));
    }

private slots:
    void initTestCase() {
        // The runtime directory points into the temporary directory, and log output to the console
        // is dropped.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        qputenv("HALCYRENE_CORE_URLS", "https://127.0.0.1:9");
        AppLogger::setConsoleSink([](const QString&) {});
        QVERIFY(host.start());
        warnings = std::make_unique<WarningCollector>();
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        // Onboarding is marked done and English chosen, so the window opens on the app and the
        // text comparisons match.
        hc::waitFor(PrefsStore::set(PrefKeys::onboardingChoiceMade, true));
        hc::waitFor(PrefsStore::set(PrefKeys::language, QStringLiteral("en")));

        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
        // Set after registerServices: the router always sees an authenticated session, the speed
        // test measures against the host with a 10 s setting, and history is kept in the temporary
        // directory.
        graph->define<Router>([](ServiceGraph&) {
            return std::make_unique<Router>([] { return SessionPhase::authenticated; });
        });
        graph->define<SpeedTestService>(
            [this](ServiceGraph&) { return std::make_unique<SpeedTestService>(host.settings(10s)); });
        graph->define<SpeedTestHistory>([this](ServiceGraph&) {
            return std::make_unique<SpeedTestHistory>(dir.filePath("history.json"));
        });
        app = std::make_unique<HalcyreneApp>(*graph);
        QVERIFY(app->show());
        window = qobject_cast<QQuickWindow*>(app->engine().rootObjects().value(0));
        QVERIFY(window);
        window->resize(1120, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Lets the router take up the authenticated phase before routing to the speed test screen.
        graph->get<Router>().sessionChanged();
        graph->get<Router>().go("/speed-test");
        QVERIFY(waitShown(window, "speedStartButton"));
    }
    void cleanupTestCase() {
        // App first, then the graph it refers to, then PrefsStore unbound from the file that is
        // about to go.
        app.reset();
        graph.reset();
        PrefsStore::bind(nullptr);
        warnings.reset();
    }
    void cleanup() { QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->text())); }

    // Pressed on the screen, the test runs through its steps and ends with three figures.
    void startedFromTheScreen_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("layout");
        // The third column is the object name of the layout each size is expected to show.
        QTest::newRow("wide") << 1120 << 720 << "speedTestWide";
        QTest::newRow("narrow") << 819 << 900 << "speedTestNarrow";
    }
    void startedFromTheScreen() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, layout);
        window->resize(width, height);
        slowHost();
        // A location change clears the last test.
        moveTo(layout);
        QTRY_VERIFY(shown(window, layout));
        QTRY_COMPARE(textOf("speedStartButton"), QString("Start test"));
        QCOMPARE(textOf("meterFigure"), QString("–"));
        shoot("idle");

        QVERIFY(tap(window, "speedStartButton"));
        QTRY_COMPARE(controller().state().status, Status::testingLatency);
        QQuickItem* button = shown(window, "speedStartButton");
        // The button is off while the test runs.
        QVERIFY(button && !button->isEnabled());
        QCOMPARE(textOf("speedStartButton"), QString("Testing latency"));
        shoot("latency");
        // The long timeouts cover the host's pacing of each step.
        QTRY_COMPARE_WITH_TIMEOUT(controller().state().status, Status::testingDownload, 10000);
        QTRY_VERIFY(controller().state().liveMbps > 0);
        QCOMPARE(textOf("speedSubtitle"), QString("Testing download"));
        // The gauge's figure counts up with the water.
        QTRY_VERIFY(textOf("meterFigure") != "–" && textOf("meterFigure").toDouble() > 0);
        shoot("download");
        QTRY_COMPARE_WITH_TIMEOUT(controller().state().status, Status::testingUpload, 10000);
        shoot("upload");
        QTRY_COMPARE_WITH_TIMEOUT(controller().state().status, Status::done, 15000);

        QCOMPARE(textOf("speedSubtitle"), QString("Test complete"));
        QCOMPARE(textOf("speedStartButton"), QString("Test again"));
        // A finished test shows whole milliseconds and decimal Mbps figures.
        QVERIFY(QRegularExpression("^[0-9]+ ms$").match(textOf("latencyValue")).hasMatch());
        QVERIFY(QRegularExpression("^[0-9.]+ Mbps$").match(textOf("downloadValue")).hasMatch());
        QVERIFY(QRegularExpression("^[0-9.]+ Mbps$").match(textOf("uploadValue")).hasMatch());
        QVERIFY(shown(window, "meterBadge"));
        QTRY_VERIFY(shown(window, "historyRow"));
        shoot("done");
    }

    void failedTestOffersAnotherTry() {
        window->resize(1120, 720);
        QVERIFY(host.reset());
        // Both transfers answer 503, and the reset drops the slow pacing of the previous step.
        QVERIFY(host.script("/down", {{"status", 503}}));
        QVERIFY(host.script("/up", {{"status", 503}}));
        for (const int width : {1120, 819}) {
            window->resize(width, width == 819 ? 900 : 720);
            QTRY_VERIFY(shown(window, width == 819 ? "speedTestNarrow" : "speedTestWide"));
            // A location named by the width is new on each pass, so each attempt starts from idle.
            moveTo(QString::number(width));
            QVERIFY(tap(window, "speedStartButton"));
            QTRY_COMPARE_WITH_TIMEOUT(controller().state().status, Status::failed, 15000);
            QCOMPARE(textOf("speedSubtitle"),
                     QString("Could not complete the test — check your connection and try again"));
            QCOMPARE(textOf("latencyValue"), QString("–"));
            QCOMPARE(textOf("downloadValue"), QString("– Mbps"));
            QCOMPARE(textOf("speedStartButton"), QString("Test again"));
            shoot("failed");
        }
    }

    // The narrow layout keeps the button clear of the floating bar at any scroll.
    void bottomBarNeverCoversTheButton() {
        window->resize(819, 900);
        QTRY_VERIFY(shown(window, "speedTestNarrow"));
        QQuickItem* button = waitShown(window, "speedStartButton");
        QVERIFY(button);
        const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // The button's bottom edge must stay at least 68 px above the window's bottom.
        QVERIFY2(rect.bottom() <= window->height() - 68, qPrintable(QString::number(rect.bottom())));
    }

    // The gauge asks for frames only while the screen is drawn.
    void gaugeStopsWhenHidden() {
        window->resize(1120, 720);
        QQuickItem* meter = waitShown(window, "waveMeter");
        QVERIFY(meter);
        QTRY_VERIFY(meter->property("ticking").toBool());
        // Leaving the screen through branch 0 stops the meter's frames; coming back through branch
        // 3 starts them again.
        graph->get<Router>().goBranch(0);
        QTRY_VERIFY(!meter->property("ticking").toBool());
        graph->get<Router>().goBranch(3);
        QTRY_VERIFY(meter->property("ticking").toBool());
    }
};

// Creates the application and runs the private slots in order on one app.
QTEST_MAIN(TestSpeedTestScreen)
#include "tst_speed_test_screen.moc"

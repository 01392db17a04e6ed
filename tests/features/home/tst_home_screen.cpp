// ctest-label: ui
#include "../../support/detached_connection.h"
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

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using namespace window_driver;

namespace {

// The detached connection, counting what the screen asks of it.
class CountingConnection : public DetachedConnection {
public:
    int toggles = 0;
    void toggle(bool subscriptionActive) override {
        ++toggles;
        DetachedConnection::toggle(subscriptionActive);
    }
};

LocationItem ownServer(const QString& region, const QString& city) {
    LocationItem location;
    location.id = "own-" + region;
    location.region = region;
    location.country = region == "TR" ? "Türkiye" : "Netherlands";
    location.city = city;
    location.online = true;
    location.isCustom = true;
    return location;
}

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

Q_DECLARE_METATYPE(ConnectionStatus)
Q_DECLARE_METATYPE(LocationItem)

// The home screen in the real window, its state driven through the connection it reads:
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
    CountingConnection* connection = nullptr;

    Router& router() { return graph->get<Router>(); }

    void show(ConnectionStatus status, const LocationItem& location, std::optional<AppException> error = {}) {
        HomeConnectionState state;
        state.status = status;
        state.location = location;
        state.error = std::move(error);
        if (status == ConnectionStatus::connected)
            state.connectedAt = QDateTime::currentDateTimeUtc().addSecs(-3725);
        connection->setState(state);
    }

    QString textOf(const QString& name) {
        QQuickItem* item = shown(window, name);
        return item ? item->property("text").toString() : QString();
    }

    void shoot(const QString& name) {
        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (shots.isEmpty()) return;
        QTest::qWait(400); // fades at rest, a few frames of the clocks
        QVERIFY(window->grabWindow().save(
            QDir(shots).filePath(QString("home-%1-%2.png").arg(window->width()).arg(name))));
    }

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        // Nothing answers here: the values fall back to what is saved, and nothing leaves the machine.
        qputenv("HALCYRENE_CORE_URLS", "https://127.0.0.1:9");
        AppLogger::setConsoleSink([](const QString&) {});
        warnings = std::make_unique<WarningCollector>();
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        hc::waitFor(PrefsStore::set(PrefKeys::onboardingChoiceMade, true));
        hc::waitFor(PrefsStore::set(PrefKeys::language, QStringLiteral("en")));

        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
        graph->define<Router>([](ServiceGraph&) {
            return std::make_unique<Router>([] { return SessionPhase::authenticated; });
        });
        graph->define<ConnectionPort>([this](ServiceGraph&) -> std::unique_ptr<ConnectionPort> {
            auto made = std::make_unique<CountingConnection>();
            connection = made.get();
            return made;
        });
        app = std::make_unique<HalcyreneApp>(*graph);
        QVERIFY(app->show());
        window = qobject_cast<QQuickWindow*>(app->engine().rootObjects().value(0));
        QVERIFY(window);
        window->resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        router().sessionChanged();
        router().go("/home");
        QVERIFY(waitShown(window, "connectButton"));
        QVERIFY(connection);
    }
    void cleanupTestCase() {
        app.reset();
        graph.reset();
        PrefsStore::bind(nullptr);
        warnings.reset();
    }
    void cleanup() { QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->text())); }

    void statusBlockAndButton_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<LocationItem>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("layout");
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
        show(status, location,
             status == ConnectionStatus::error ? std::optional(AppException(AppErrorKind::noInternet))
                                               : std::nullopt);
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
        show(ConnectionStatus::idle, HcConnectionState::autoLocation());
        QTRY_VERIFY(autoIsCurrent());
        show(ConnectionStatus::idle, ownServer("TR", "Istanbul"));
        QTRY_VERIFY(waitShown(window, "serverRow_auto") && !autoIsCurrent());
    }

    // Space and Enter press the button, with a name that says what pressing does.
    void keyboardPressesTheButton() {
        window->resize(1000, 720);
        show(ConnectionStatus::idle, ownServer("TR", "Istanbul"));
        QQuickItem* button = waitShown(window, "connectButton");
        QVERIFY(button);
        QTRY_COMPARE(button->property("accessibleName").toString(), QString("Connect. Not connected"));
        button->forceActiveFocus(Qt::TabFocusReason);
        const int before = connection->toggles;
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(connection->toggles, before + 2);
        show(ConnectionStatus::connected, ownServer("TR", "Istanbul"));
        QTRY_VERIFY(button->property("accessibleName").toString().startsWith("Disconnect. Connected"));
    }

    // The clocks run only while home is drawn.
    void clocksStopWhenHomeIsHidden() {
        show(ConnectionStatus::connecting, ownServer("NL", "Amsterdam"));
        QQuickItem* art = waitShown(window, "connectButtonArt");
        QVERIFY(art);
        QTRY_VERIFY(art->property("ticking").toBool());
        const double angle = art->property("spinAngle").toDouble();
        QTRY_VERIFY(art->property("spinAngle").toDouble() != angle);
        router().goBranch(2);
        QTRY_VERIFY(!art->property("ticking").toBool());
        router().goBranch(0);
        QTRY_VERIFY(art->property("ticking").toBool());
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"

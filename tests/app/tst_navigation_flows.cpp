// ctest-label: ui
#include "../support/fake_secret_backend.h"
#include "../support/window_driver.h"
#include "../tools/core_standin_fixture.h"
#include "app/halcyrene_app.h"
#include "app/router.h"
#include "app/service_registry.h"
#include "core/async/detach.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "features/auth/login_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/session/session_controller.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

using standin_test::CoreStandin;
using namespace window_driver;

namespace {
// What the screens do when they ask the Core API for something: here, the profile.
QCoro::Task<> fetchProfile(CoreGateway& gateway) {
    co_await gateway.me();
}
} // namespace

// The real window against the Core stand-in, driven as a user would: a first start through
// the splash to sign-in, signing in to the home page, and a forced sign-out that closes
// what was open over the routes and returns to sign-in. The steps run in order on one app.
class TestNavigationFlows : public QObject {
    Q_OBJECT

    CoreStandin standin;
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    std::unique_ptr<WarningCollector> warnings;
    std::unique_ptr<ServiceGraph> graph;
    std::unique_ptr<HalcyreneApp> app;
    QQuickWindow* window = nullptr;

    SessionController& session() { return graph->get<SessionController>(); }
    Router& router() { return graph->get<Router>(); }
    const AppStrings& strings() { return graph->get<LanguageController>().strings(); }

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        QVERIFY(standin.start());
        qputenv("HALCYRENE_CORE_URLS",
                (standin.primary.toString() + "," + standin.mirror.toString()).toUtf8());
        qputenv("HALCYRENE_CORE_CA", standin.certPath().toUtf8());
        AppLogger::setConsoleSink([](const QString&) {});
        warnings = std::make_unique<WarningCollector>();
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));

        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
        app = std::make_unique<HalcyreneApp>(*graph);
        QVERIFY(app->show());
        window = qobject_cast<QQuickWindow*>(app->engine().rootObjects().value(0));
        QVERIFY(window);
    }
    void cleanupTestCase() {
        app.reset();
        graph.reset();
        PrefsStore::bind(nullptr);
        warnings.reset();
    }
    void cleanup() { QVERIFY2(warnings->warnings().isEmpty(), qPrintable(warnings->text())); }

    void firstStartGoesThroughTheSplashToSignIn() {
        // The splash is the first page, before the session has decided anything.
        QCOMPARE(router().location(), QString("/splash"));
        QVERIFY(shown(window, "splashScreen"));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // No tokens and no choice made yet: the welcome page, then sign-in on request.
        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(waitShown(window, "welcomeScreen"));
        QVERIFY(!shown(window, "splashScreen"));
        QVERIFY(tap(window, "haveAccountButton"));
        QVERIFY(waitShown(window, "loginScreen"));
        QCOMPARE(router().location(), QString("/login"));
        QVERIFY(PrefsStore::get(PrefKeys::onboardingChoiceMade));
        QVERIFY(!shown(window, "welcomeScreen"));
    }

    void signingInShowsHome() {
        // Sign-in and its neighbours are reachable from the sign-in page and back.
        QVERIFY(tap(window, "forgotPasswordButton"));
        QQuickItem* forgot = waitShown(window, "forgotPasswordScreen");
        QVERIFY(forgot);
        click(window, shown(forgot, "backButton"));
        QTRY_VERIFY(!shown(window, "forgotPasswordScreen"));
        QCOMPARE(router().location(), QString("/login"));

        QQuickItem* email = waitShown(window, "emailField");
        QVERIFY(email);
        type(window, email, standin.demoEmail);
        type(window, shown(window, "passwordField"), standin.demoPassword);
        QCOMPARE(graph->get<LoginController>().email(), standin.demoEmail);
        QVERIFY(tap(window, "signInButton"));

        // The screen does not navigate: the session's new phase moves the user home.
        QTRY_COMPARE(session().phase(), SessionPhase::authenticated);
        QVERIFY(waitShown(window, "homeScreen"));
        QVERIFY(!shown(window, "loginScreen"));
        QCOMPARE(router().location(), QString("/home"));
        QVERIFY(waitShown(window, "connectButton"));
        QCOMPARE(session().userEmail(), standin.demoEmail);
    }

    void forcedSignOutClosesOpenPagesAndReturnsToSignIn() {
        // Sections keep their pages; something is open above the shell and over the routes.
        QVERIFY(tap(window, "navSettings"));
        QVERIFY(waitShown(window, "settingsScreen"));
        router().push("/settings/devices");
        QVERIFY(waitShown(window, "devicesScreen"));
        QVERIFY(tap(window, "navHome"));
        QVERIFY(waitShown(window, "homeScreen"));
        QVERIFY(tap(window, "navSettings"));
        QVERIFY(waitShown(window, "devicesScreen"));
        router().push("/subscription");
        router().openRootPage(QUrl("qrc:/Halcyrene/PlaceholderScreen.qml"),
                              {{"objectName", "openSheet"}, {"titleKey", "shareAction"}});
        QVERIFY(waitShown(window, "openSheet"));
        QVERIFY(shown(window, "subscriptionScreen"));

        // The Core API refuses the session: both tokens are dead, and the next request fails.
        QCOMPARE(standin.adminCall("POST", "/tokens/expire", {{"access", true}, {"refresh", true}}).status,
                 200);
        hc::detach(fetchProfile(graph->get<CoreGateway>()), "Profile fetch");

        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(waitShown(window, "loginScreen"));
        QVERIFY(!shown(window, "openSheet"));
        QVERIFY(!shown(window, "subscriptionScreen"));
        QVERIFY(!shown(window, "appShell"));
        QCOMPARE(router().location(), QString("/login"));
        QVERIFY(router().overlayPages().isEmpty());
        QCOMPARE(router().rootLocations(), QStringList({"/login"}));
        QCOMPARE(shown(window, "forcedLogoutNotice")->property("text").toString(),
                 strings().sessionExpiredNotice.toString());
    }
};

QTEST_MAIN(TestNavigationFlows)
#include "tst_navigation_flows.moc"

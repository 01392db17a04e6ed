// ctest-label: ui
#include "../services/tunnel/engine_test_support.h"
#include "../support/app_under_test.h"
#include "../support/window_driver.h"
#include "../tools/core_standin_fixture.h"
#include "../tools/engine_standin_control.h"
#include "app/router.h"
#include "app/service_registry.h"
#include "core/async/detach.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/storage/prefs_store.h"
#include "features/auth/login_controller.h"
#include "features/home/home_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/session/session_controller.h"

#include <QQuickItem>
#include <QQuickWindow>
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

// The real window against the Core and engine stand-ins, driven as a user would: a first
// start through the splash to sign-in, signing in to the home page, connecting and
// disconnecting with its button, and a forced sign-out that closes what was open over the
// routes and returns to sign-in. The steps run in order on one app.
class TestNavigationFlows : public QObject {
    Q_OBJECT

    CoreStandin standin;
    EngineStandinControl engine;
    AppUnderTest client;
    ServiceGraph* graph = nullptr;
    QQuickWindow* window = nullptr;

    SessionController& session() { return graph->get<SessionController>(); }
    Router& router() { return graph->get<Router>(); }
    const AppStrings& strings() { return graph->get<LanguageController>().strings(); }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        qputenv("HALCYRENE_CORE_URLS",
                (standin.primary.toString() + "," + standin.mirror.toString()).toUtf8());
        qputenv("HALCYRENE_CORE_CA", standin.certPath().toUtf8());
        // The engine stand-in under the built guard, its Clash API on a port of its own:
        // other tests run engines beside this one.
        QVERIFY(client.start([](ServiceGraph& g) {
            SingBoxVpnAdapter::Settings settings = engine_test::adapterSettings();
            settings.clashApiController = engine_test::controllerFor(engine_test::freePort());
            registerTunnelServices(g, std::move(settings));
        }));
        graph = client.graph.get();
        window = client.window;
    }
    void cleanupTestCase() { client.stop(); }
    void cleanup() { QVERIFY2(client.warnings->warnings().isEmpty(), qPrintable(client.warnings->text())); }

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

    void theConnectButtonConnectsAndDisconnects() {
        QQuickItem* title = waitShown(window, "statusTitle");
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), strings().statusNotConnected.toString());
        // The engine here is the stand-in, and the page says so.
        QVERIFY(waitShown(window, "demoMarker"));
        QVERIFY(!shown(window, "demoEngineMarker"));
        // The list is in: the selection has moved from auto to its first online location.
        QTRY_VERIFY(!graph->get<HomeController>().locationIsAuto());

        QVERIFY(tap(window, "connectButton"));
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), strings().statusConnected.toString(),
                                  15000);
        QCOMPARE(engine.state().value("launches").toArray().size(), 1);

        QVERIFY(tap(window, "connectButton"));
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), strings().statusNotConnected.toString(),
                                  15000);
        QTRY_VERIFY(
            !engine.state().value("launches").toArray().first().toObject().value("ended_ms").isNull());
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

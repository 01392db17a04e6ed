// ctest-label: ui
#include "../support/app_under_test.h"
#include "../support/window_driver.h"
#include "app/route_table.h"
#include "app/router.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/storage/prefs_store.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

Q_DECLARE_METATYPE(SessionPhase)

using namespace window_driver;

// Every route shows its page in the real window, each under a session phase that allows
// it, without a QML warning. HC_WINDOW_WIDTH sets the window's width (1120 by default, the
// wide layout). With HC_SCREENSHOT_DIR set, each page is saved there as
// <objectName>.png once its transition has ended (scripts/screenshots.sh).
class TestRoutePages : public QObject {
    Q_OBJECT

    AppUnderTest client;
    ServiceGraph* graph = nullptr;
    QQuickWindow* window = nullptr;
    SessionPhase phase = SessionPhase::booting;

    Router& router() { return graph->get<Router>(); }

    static bool settled(QQuickItem* item) {
        for (; item; item = item->parentItem()) {
            if (item->property("busy").toBool()) return false;
        }
        return true;
    }

private slots:
    void initTestCase() {
        // The router follows a phase this test sets instead of the session's.
        QVERIFY(client.start([this](ServiceGraph& services) {
            services.define<Router>(
                [this](ServiceGraph&) { return std::make_unique<Router>([this] { return phase; }); });
        }));
        graph = client.graph.get();
        window = client.window;
        bool givenWidth = false;
        const int width = qEnvironmentVariableIntValue("HC_WINDOW_WIDTH", &givenWidth);
        window->resize(givenWidth ? width : 1120, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase() { client.stop(); }

    void showsThePage_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("objectName");
        for (const Route& route : RouteTable::routes()) {
            const QString path = route.path.toString();
            SessionPhase allowing = SessionPhase::authenticated;
            bool onboarded = true;
            if (path == "/splash") allowing = SessionPhase::booting;
            if (path == "/welcome") {
                allowing = SessionPhase::unauthenticated;
                onboarded = false;
            }
            if (QStringList{"/login", "/register", "/forgot", "/verify-email"}.contains(path))
                allowing = SessionPhase::unauthenticated;
            if (path == "/update-required") allowing = SessionPhase::updateRequired;
            if (path == "/maintenance") allowing = SessionPhase::maintenance;
            QTest::newRow(qPrintable(path))
                << path << allowing << onboarded << RouteTable::objectNameOf(route);
        }
        QTest::newRow("no such page")
            << "/nowhere" << SessionPhase::authenticated << true << "notFoundScreen";
    }
    void showsThePage() {
        QFETCH(QString, location);
        QFETCH(SessionPhase, phase);
        QFETCH(bool, onboarded);
        QFETCH(QString, objectName);
        hc::waitFor(PrefsStore::set(PrefKeys::onboardingChoiceMade, onboarded));
        this->phase = phase;
        router().sessionChanged();
        router().go(location);
        QCOMPARE(router().location(), location);

        // Looked up afresh on each try: a page on its way out may carry the same name.
        const auto atRest = [&] {
            QQuickItem* page = shown(window, objectName);
            return page && settled(page) && page->parentItem()->opacity() == 1.0;
        };
        QTRY_VERIFY(atRest());
        QQuickItem* page = shown(window, objectName);
        QVERIFY(page->width() > 0 && page->height() > 0);
        if (QQuickItem* title = shown(page, "screenTitle"))
            QVERIFY2(!title->property("text").toString().isEmpty(), qPrintable(objectName));

        const QString shots = qEnvironmentVariable("HC_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(300); // spinners and fades at rest
            QVERIFY(window->grabWindow().save(QDir(shots).filePath(objectName + ".png")));
        }
        QVERIFY2(client.warnings->warnings().isEmpty(), qPrintable(client.warnings->text()));
    }
};

QTEST_MAIN(TestRoutePages)
#include "tst_route_pages.moc"

// ctest-label: ui
#include "../support/fake_secret_backend.h"
#include "app/halcyrene_app.h"
#include "app/service_registry.h"
#include "core/container/service_graph.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/session/session_controller.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

namespace {
// Messages above info level, collected by the global handler below.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Records warnings and passes every message on to the previous handler, so the usual output is
// still shown.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings << message;
    previousHandler(type, context, message);
}
} // namespace

// Loads the real root QML offscreen; any QML warning fails the test.
class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir runtimeDir;
    // Held for the whole test case so the file PrefsStore is bound to stays alive.
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;

private slots:
    // Everything here runs before the window loads: the runtime directory points into a temporary
    // folder, the handler is installed so warnings raised while loading are caught, and the
    // preference and secure stores are ready before services are built.
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
        previousHandler = qInstallMessageHandler(collectWarnings);
        prefs = PreferencesFile::open(runtimeDir.filePath(QStringLiteral("preferences.json")));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
    }

    void showsTheWindowWithoutWarnings() {
        ServiceGraph graph;
        registerServices(graph);
        HalcyreneApp app(graph);
        // The spy is attached before show so the first-frame signal cannot be missed.
        QSignalSpy firstFrame(&app, &HalcyreneApp::firstFrameShown);
        QVERIFY(app.show());

        // The first root object must be a QQuickWindow; otherwise the cast gives null.
        auto* window = qobject_cast<QQuickWindow*>(app.engine().rootObjects().value(0));
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("HALCYRENE"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(firstFrame.count(), 1);
        const QImage frame = window->grabWindow();
        QVERIFY(!frame.isNull());
        // The splash paints over it; the window's own colour shows between pages.
        QCOMPARE(window->color(), QColor(0x0B, 0x10, 0x20));

        // No tokens stored: the session settles signed out and the sign-in panel replaces the splash.
        QTRY_COMPARE(graph.get<SessionController>().phase(), SessionPhase::unauthenticated);
        // Waits until at least one item exists under the window.
        QTRY_VERIFY(window->findChild<QQuickItem*>(QString(), Qt::FindChildrenRecursively) != nullptr);
        // A short pause lets late warnings arrive before the list is checked.
        QTest::qWait(50);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"

#include "app/bootstrap.h"
#include "app/halcyrene_app.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "platform/stop_signals.h"
#include "services/vpn/windows_vpn_adapter.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorotask.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halcyrene"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("HALCYRENE"));
    QGuiApplication::setApplicationVersion(QStringLiteral(HC_APP_VERSION));
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    try {
        hc::waitFor(Bootstrap::run());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[HC][error] start-up failed: %s\n", e.what());
        return 1;
    }

    // An engine a crashed client left behind would hold the machine's traffic and the
    // tunnel's name; it goes before anything else can start one.
    WindowsVpnAdapter::stopLeftoverEngines();

    // A stop signal ends the loop, so the normal teardown below stops the tunnel engine.
    const StopSignals stopSignals([](int signal) {
        AppLogger::info(QStringLiteral("Stopping on signal ") + QString::number(signal));
        QCoreApplication::quit();
    });

    // Declared before the root, so the root (and QML) goes first at exit and the
    // services it uses are still alive while it does.
    ServiceGraph graph;
    registerServices(graph);
    HalcyreneApp root(graph);
    // The start-up benchmark reads this marker: the wall clock at the first frame.
    if (qEnvironmentVariableIsSet("HALCYRENE_REPORT_FIRST_FRAME")) {
        QObject::connect(&root, &HalcyreneApp::firstFrameShown, [] {
            std::printf("first-frame-epoch-ms %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        });
    }
    if (!root.show()) {
        AppLogger::error(QStringLiteral("the main window failed to load"));
        return 1;
    }
    // The root goes first, then the graph tears the services down (tunnel engine included).
    return QGuiApplication::exec();
}

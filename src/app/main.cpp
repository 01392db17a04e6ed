#include "app/bootstrap.h"
#include "app/cli/command_context.h"
#include "app/cli/command_line.h"
#include "app/cli/command_line_main.h"
#include "app/cli/command_table.h"
#include "app/cli/control_paths.h"
#include "app/cli/control_server.h"
#include "app/running_instance.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "platform/instance_lock.h"
#include "platform/stop_signals.h"
#include "services/connection/connection_controller.h"
#include "services/session/session_controller.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorotask.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(HalcyrenePlugin)

namespace {

// Headless runs a GUI application all the same, so it can open the window when
// asked; without a display it draws offscreen instead of failing to start.
void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Invocation::Kind kind = CommandLine::launchKind(arguments);
    if (kind == Invocation::Kind::command) return runCommandLine(argc, argv, arguments);
    const bool headless = kind == Invocation::Kind::headless;

    // One instance per user, decided before any window or service exists: a second
    // window start asks the running instance to show its own.
    const ControlPaths control = ControlPaths::forThisUser();
    if (!control.isValid()) {
        std::fprintf(stderr, "[HC][error] start-up failed: no private runtime folder\n");
        return 1;
    }
    InstanceLock lock(control.lock());
    if (!lock.acquire())
        return headless ? refuseSecondInstance(argc, argv)
                        : runCommandLine(argc, argv, {QStringLiteral("show")});

    if (headless) useOffscreenWithoutDisplay();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halcyrene"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("HALCYRENE"));
    QGuiApplication::setApplicationVersion(QStringLiteral(HC_APP_VERSION));
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // A headless instance keeps running when a window it opened on request is closed.
    if (headless) QGuiApplication::setQuitOnLastWindowClosed(false);

    try {
        hc::waitFor(Bootstrap::run());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[HC][error] start-up failed: %s\n", e.what());
        return 1;
    }

    // An engine a crashed client left behind would hold the machine's traffic and the
    // tunnel's name; it goes before anything else can start one.
    SingBoxVpnAdapter::stopLeftoverEngines();

    // A stop signal ends the loop, so the normal teardown below stops the tunnel engine.
    const StopSignals stopSignals([](int signal) {
        AppLogger::info(QStringLiteral("Stopping on signal ") + QString::number(signal));
        QCoreApplication::quit();
    });

    // Destroyed in reverse: the control socket first (no command runs during the
    // teardown), then the window, then the graph tears the services down (tunnel
    // engine included).
    ServiceGraph graph;
    registerServices(graph);
    startAppLock(graph);
    RunningInstance instance(graph, headless);
    const CommandTable commands = CommandTable::standard();
    ControlServer server(commands, std::make_shared<CommandContext>(graph, instance));
    if (!server.listen(control.socket())) {
        AppLogger::error(QStringLiteral("the control socket failed to open: ") + server.errorString());
        return 1;
    }
    if (headless) {
        // As the window's first build does: the session makes its start-up decision now,
        // and the connection applies its start-up rules.
        graph.get<SessionController>();
        graph.get<ConnectionController>();
        AppLogger::info(QStringLiteral("Running headless; control socket ") + control.socket());
    } else if (!instance.showWindow()) {
        return 1;
    }
    const int status = QGuiApplication::exec();
    releaseConnection(graph);
    return status;
}

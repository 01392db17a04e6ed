// tunnel-driver: the client's tunnel part on its own, for tests that end the client
// the hard way (stop signals, SIGKILL) while it is connected.
//
//   tunnel-driver ENGINE CONTROLLER
//
// It does what the client does around the tunnel: stops engines an earlier client
// left running, turns stop signals into the end of the event loop, and builds the
// tunnel adapter from the service registry. Then it connects a link through ENGINE
// (the engine stand-in) with the Clash API on CONTROLLER, prints
// "connected guard <pid>" and waits. At the end of the loop the graph is torn down,
// which stops the engine.
#include "app/service_registry.h"
#include "core/async/detach.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "platform/connectivity_source.h"
#include "platform/stop_signals.h"
#include "services/tunnel/singbox_vpn_adapter.h"
#include "services/tunnel/vpn_adapter.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: tunnel-driver ENGINE CONTROLLER\n", stderr);
        return 2;
    }
    AppLogger::init();
    SingBoxVpnAdapter::stopLeftoverEngines();
    const StopSignals stopSignals([](int) { QCoreApplication::quit(); });

    ServiceGraph graph;
    SingBoxVpnAdapter::Settings settings;
    settings.enginePath = arguments[1];
    settings.installedEnginePath.clear();
    settings.clashApiController = arguments[2];
    graph.define<ConnectivitySource>([](ServiceGraph&) { return ConnectivitySource::create(); });
    registerTunnelServices(graph, settings);

    auto& adapter = static_cast<SingBoxVpnAdapter&>(graph.get<VpnAdapter>());
    QObject::connect(&adapter, &VpnAdapter::states, &adapter, [&adapter](VpnNativeState state) {
        if (state != VpnNativeState::connected) return;
        std::printf("connected guard %lld\n", adapter.enginePid());
        std::fflush(stdout);
    });
    const auto connectOnce = [](SingBoxVpnAdapter& tunnel) -> QCoro::Task<> {
        co_await tunnel.connect(ConnectionProfile{QStringLiteral("trojan://secret@tr.example.com:443")});
    };
    hc::detach(connectOnce(adapter), QStringLiteral("connect"));
    return QCoreApplication::exec();
}

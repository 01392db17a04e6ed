// core-standin: a stand-in for the Core API with a primary and a mirror endpoint,
// demo data and an admin interface for fault injection. See README.md.
#include "certificate_maker.h"
#include "core_store.h"
#include "request_journal.h"
#include "standin_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

bool installSignalHandlers(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

int fail(const QString& message) {
    std::fprintf(stderr, "core-standin: %s\n", qPrintable(message));
    return 1;
}

std::optional<quint16> portOption(const QCommandLineParser& parser, const QString& name) {
    if (!parser.isSet(name)) return quint16(0);
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    if (!ok || value > 65535) return std::nullopt;
    return quint16(value);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("core-standin");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stand-in for the Core API: primary /core/v1, mirror /v1, admin /__admin.");
    parser.addHelpOption();
    parser.addOptions({
        {"plain", "Serve plain HTTP instead of HTTPS."},
        {"cert-out", "Write the self-signed certificate (PEM) to <path>.", "path"},
        {"primary-port", "Primary port (default: a free one).", "port"},
        {"mirror-port", "Mirror port (default: a free one).", "port"},
        {"admin-port", "Admin port (default: a free one).", "port"},
        {"pending-polls", "Configuration fetches answered as pending per grant (default 1).", "n"},
        {"access-token-ttl-ms", "Access token lifetime in milliseconds (default 900000).", "ms"},
        {"quiet", "Do not log requests to stderr."},
    });
    parser.process(app);

    standin::Settings settings;
    if (parser.isSet("pending-polls")) {
        bool ok = false;
        settings.pendingPolls = parser.value("pending-polls").toInt(&ok);
        if (!ok || settings.pendingPolls < 0) return fail("--pending-polls needs a non-negative integer");
    }
    if (parser.isSet("access-token-ttl-ms")) {
        bool ok = false;
        settings.accessTokenTtlMs = parser.value("access-token-ttl-ms").toLongLong(&ok);
        if (!ok || settings.accessTokenTtlMs < 0)
            return fail("--access-token-ttl-ms needs a non-negative integer");
    }

    standin::StandinServer::Options options;
    options.plain = parser.isSet("plain");
    options.logRequests = !parser.isSet("quiet");
    const auto primaryPort = portOption(parser, "primary-port");
    const auto mirrorPort = portOption(parser, "mirror-port");
    const auto adminPort = portOption(parser, "admin-port");
    if (!primaryPort || !mirrorPort || !adminPort) return fail("a port must be a number from 0 to 65535");
    options.primaryPort = *primaryPort;
    options.mirrorPort = *mirrorPort;
    options.adminPort = *adminPort;

    if (!installSignalHandlers(app)) return fail("cannot install the signal handlers");

    if (!options.plain) {
        const standin::CertificateMaker::Result made = standin::CertificateMaker::make();
        if (!made.error.isEmpty()) return fail(made.error);
        options.certificate = made.certificate;
        options.privateKey = made.privateKey;
        if (parser.isSet("cert-out")) {
            QFile out(parser.value("cert-out"));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                out.write(made.certificate.toPem()) < 0)
                return fail("cannot write the certificate to " + parser.value("cert-out") + ": " +
                            out.errorString());
        }
    } else if (parser.isSet("cert-out")) {
        std::fprintf(stderr, "core-standin: --cert-out has no effect with --plain\n");
    }

    standin::CoreStore store(settings);
    standin::RequestJournal journal;
    standin::StandinServer server(store, journal, options);
    QString error;
    if (!server.start(&error)) return fail(error);

    const standin::PublicAddresses& addresses = server.addresses();
    std::printf("primary %s\nmirror %s\ndemo %s %s\nadmin %s\n", qPrintable(addresses.primaryBase()),
                qPrintable(addresses.mirrorBase()), standin::CoreStore::kDemoEmail,
                standin::CoreStore::kDemoPassword, qPrintable(server.adminBase()));
    std::fflush(stdout);

    return app.exec();
}

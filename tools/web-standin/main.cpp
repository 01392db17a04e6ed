// web-standin: a scriptable HTTPS and HTTP host for tests and the demo run: the speed-test
// endpoints, subscription bodies, redirects, stalls and rate limits. See README.md.
#include "certificate_maker.h"
#include "exchange_journal.h"
#include "host_script.h"
#include "web_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A connected socket pair: the signal handler writes into end 0 and the event loop reads from end
// 1.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

bool installSignalHandlers(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return false;
    // Owned by app, so it lives as long as the event loop.
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // Disabled so later signals only fill the pair; the first one already asks the loop to
        // exit with status 0.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupts carry on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // SIGTERM and SIGINT both lead to a normal return from main, so destructors such as the
    // temporary certificate directory's run.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

int fail(const QString& message) {
    std::fprintf(stderr, "web-standin: %s\n", qPrintable(message));
    return 1;
}

std::optional<quint16> portOption(const QCommandLineParser& parser, const QString& name) {
    // An unset port gives 0, which the help text calls a free one.
    if (!parser.isSet(name)) return quint16(0);
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    // Non-numbers and values above 65535 are refused rather than truncated; "70000" fails.
    if (!ok || value > 65535) return std::nullopt;
    return quint16(value);
}

// Names go into the openssl command line, so only host-name characters pass.
bool isHostName(const QString& name) {
    // An optional "*." prefix, then dot-separated labels of letters, digits and inner hyphens.
    // Example: "speed.test" and "*.speed.test" pass, "-x.test" and "a b" fail; 253 characters at
    // most overall.
    static const QRegularExpression pattern(QStringLiteral("^(\\*\\.)?[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                           "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return name.size() <= 253 && pattern.match(name).hasMatch();
}

bool writeFile(const QString& path, const QByteArray& data, QString* error) {
    QFile out(path);
    // Truncate so an earlier file at the path is replaced; a short write also counts as failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        *error = "cannot write " + path + ": " + out.errorString();
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("web-standin");

    QCommandLineParser parser;
    parser.setApplicationDescription("Scriptable HTTPS and HTTP test host: /__down, /__up, /__redirect, "
                                     "scripted routes, admin under /__admin.");
    parser.addHelpOption();
    parser.addOptions({
        {"listen", "Address to bind both ports to (default 127.0.0.1).", "address", "127.0.0.1"},
        {"https-port", "HTTPS port (default: a free one).", "port"},
        {"http-port", "Plain HTTP port (default: a free one).", "port"},
        {"name", "DNS name in the certificate; repeatable (default speed.test).", "name"},
        {"cert-out", "Write the certificate (PEM, no key) to <path>.", "path"},
        {"script", "Apply the JSON script in <path> at start (and on reset).", "path"},
        {"quiet", "Do not log requests to stderr."},
    });
    parser.process(app);

    webstandin::WebServer::Options options;
    if (!options.address.setAddress(parser.value("listen")))
        return fail("--listen needs an IP address, not " + parser.value("listen"));
    const auto httpsPort = portOption(parser, "https-port");
    const auto httpPort = portOption(parser, "http-port");
    if (!httpsPort || !httpPort) return fail("a port must be a number from 0 to 65535");
    options.httpsPort = *httpsPort;
    options.httpPort = *httpPort;
    options.logRequests = !parser.isSet("quiet");

    QStringList names = parser.values("name");
    if (names.isEmpty()) names << "speed.test";
    for (const QString& name : names) {
        if (!isHostName(name)) return fail("--name needs a host name, not " + name);
    }

    webstandin::HostScript script;
    if (parser.isSet("script")) {
        QFile file(parser.value("script"));
        if (!file.open(QIODevice::ReadOnly))
            return fail("cannot read " + file.fileName() + ": " + file.errorString());
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        // Valid JSON that is not an object, such as an array, is refused too.
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return fail(file.fileName() + " is not a JSON object");
        if (auto error = script.load(document.object()))
            return fail(file.fileName() + ": " + error->field + ": " + error->message);
    }
    // Called even without --script, so reset always has a state to return to, then the defaults.
    script.keepAsInitial();

    if (!installSignalHandlers(app)) return fail("cannot install the signal handlers");

    QList<QHostAddress> addresses{QHostAddress(QHostAddress::LocalHost)};
    const bool wildcard = options.address == QHostAddress::Any || options.address == QHostAddress::AnyIPv4 ||
                          options.address == QHostAddress::AnyIPv6;
    if (options.address == QHostAddress::AnyIPv6 || options.address == QHostAddress::LocalHostIPv6)
        addresses << QHostAddress(QHostAddress::LocalHostIPv6);
    // A wildcard is no address a client connects to, so it is never named.
    if (!wildcard && !addresses.contains(options.address)) addresses << options.address;
    const webstandin::CertificateMaker::Result made = webstandin::CertificateMaker::make(names, addresses);
    if (!made.error.isEmpty()) return fail(made.error);
    options.certificate = made.certificate;
    options.privateKey = made.privateKey;

    // Without --cert-out the certificate still goes to a file, removed at exit.
    std::optional<QTemporaryDir> certificateDir;
    // The optional keeps the directory alive to the end of main, after the server declared below
    // is gone.
    if (!parser.isSet("cert-out")) certificateDir.emplace();
    const QString certPath = QFileInfo(certificateDir ? certificateDir->filePath("web-standin-cert.pem")
                                                      : parser.value("cert-out"))
                                 .absoluteFilePath();
    QString error;
    if (!writeFile(certPath, made.certificate.toPem(), &error)) return fail(error);

    webstandin::ExchangeJournal journal;
    webstandin::WebServer server(options, script, journal);
    // A start failure ends the program with status 1 and the reported error.
    if (!server.start(&error)) return fail(error);

    // One fact per line on stdout, flushed at once so a reader gets the origins before requests
    // start; the admin interface is under the HTTPS origin.
    std::printf("https %s\nhttp %s\nadmin %s/__admin\ncert %s\nname %s\n", qPrintable(server.origin("https")),
                qPrintable(server.origin("http")), qPrintable(server.origin("https")), qPrintable(certPath),
                qPrintable(names.join(' ')));
    std::fflush(stdout);

    // Returns once a signal or anything else calls QCoreApplication::exit.
    return app.exec();
}

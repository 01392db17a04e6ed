// engine-standin: plays the tunnel engine's side for tests and the demo run.
//
//   engine-standin run -c PATH   check the document, serve the Clash API, print the start line
//
// A document it can't accept ends it with exit code 1 and the reason on stderr, as the
// engine does. SIGTERM and SIGINT end it with code 0. ENGINE_STANDIN_* environment
// variables script its misbehaviour (see standin_script.h).
#include "clash_api_server.h"
#include "config_check.h"
#include "engine_output.h"
#include "standin_script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace engine_standin;

namespace {

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

bool installStopSignals(QCoreApplication& app, const Script& script) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, code = script.stopExitCode] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        EngineOutput::line(EngineOutput::Level::info, QStringLiteral("sing-box closed"));
        QCoreApplication::exit(code);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0) return false;
    if (script.ignoreSigterm) return std::signal(SIGTERM, SIG_IGN) != SIG_ERR;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void appendPid(const QString& pidFile, qint64 pid) {
    if (pidFile.isEmpty()) return;
    QFile file(pidFile);
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write(QByteArray::number(pid) + '\n');
}

int fatal(const QString& message) {
    EngineOutput::line(EngineOutput::Level::fatal, message);
    return 1;
}

// A child that only waits, so that tests can see the whole process tree end.
int runHelper() {
    if (qEnvironmentVariable("ENGINE_STANDIN_HELPER_IGNORE_SIGTERM") == QLatin1String("1"))
        std::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}

// A plain fork keeps the helper in this process's group, as the engine's own child would be.
pid_t spawnHelper() {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execl(program.constData(), program.constData(), "helper", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void printStartLine(const Script& script, qint64 startedMs) {
    const QString text = QStringLiteral("sing-box started (%1s)").arg(double(startedMs) / 1000.0, 0, 'f', 2);
    if (script.startStream != Script::Stream::stdoutOnly)
        EngineOutput::line(EngineOutput::Level::info, text, EngineOutput::Stream::err);
    if (script.startStream != Script::Stream::stderrOnly)
        EngineOutput::line(EngineOutput::Level::info, text, EngineOutput::Stream::out);
}

void printConnectionLines(int count) {
    // What the engine writes at info level for every connection: its destination.
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(1000000 + i);
        EngineOutput::line(EngineOutput::Level::info,
                           "[" + id + " 0ms] inbound/tun[0]: inbound connection to www.example.com:443");
        EngineOutput::line(EngineOutput::Level::info,
                           "[" + id +
                               " 2ms] outbound/vless[proxy]: outbound connection to www.example.com:443");
    }
    if (count > 0)
        EngineOutput::line(EngineOutput::Level::warn,
                           QStringLiteral("inbound/tun[0]: open interface take too much time to finish!"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::string_view(argv[1]) == "helper") return runHelper();

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3 || arguments[0] != QLatin1String("run") ||
        arguments[1] != QLatin1String("-c")) {
        std::fputs("usage: engine-standin run -c PATH\n", stderr);
        return 1;
    }
    QElapsedTimer clock;
    clock.start();

    QString scriptError;
    const Script script = Script::fromEnvironment(&scriptError);
    if (!scriptError.isEmpty()) return fatal("engine-standin: " + scriptError);
    appendPid(script.pidFile, QCoreApplication::applicationPid());

    QFile file(arguments[2]);
    if (!file.open(QIODevice::ReadOnly))
        return fatal("read config at " + arguments[2] + ": " + file.errorString());
    QString reason;
    const std::optional<AcceptedConfig> config = ConfigCheck::check(file.readAll(), &reason);
    if (!config) return fatal("decode config at " + arguments[2] + ": " + reason);

    if (!installStopSignals(app, script))
        return fatal(QStringLiteral("engine-standin: cannot install signal handlers"));

    if (script.exitBeforeStart) {
        EngineOutput::line(EngineOutput::Level::error,
                           QStringLiteral("start service: scripted exit before start"));
        return *script.exitBeforeStart;
    }

    ClashApiServer clashApi(config->clashSecret, config->proxyTags, script);
    QString bindError;
    if (script.refuseClashApi)
        bindError = "listen tcp " + config->clashHost + ":" + QString::number(config->clashPort) +
                    ": bind: address already in use";
    if (bindError.isEmpty()) clashApi.start(config->clashHost, config->clashPort, &bindError);
    if (!bindError.isEmpty()) return fatal("start service: start clash-server: " + bindError);

    if (script.spawnHelper) {
        const pid_t helper = spawnHelper();
        if (helper < 0) return fatal(QStringLiteral("engine-standin: cannot start the helper"));
        appendPid(script.pidFile, helper);
    }

    EngineOutput::line(EngineOutput::Level::info, "inbound/tun[0]: started at " + config->interfaceName);

    QTimer::singleShot(script.startDelayMs, &app, [&script, &clock] {
        if (script.neverStart) return;
        printStartLine(script, clock.elapsed());
        printConnectionLines(script.connectionLines);
        if (script.exitAfterStart) {
            QTimer::singleShot(script.exitAfterStartDelayMs, qApp, [code = *script.exitAfterStart] {
                EngineOutput::line(EngineOutput::Level::error, QStringLiteral("scripted exit after start"));
                QCoreApplication::exit(code);
            });
        }
    });
    return app.exec();
}

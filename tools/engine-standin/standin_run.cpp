#include "standin_run.h"

#include "clash_api_server.h"
#include "control_folder.h"
#include "engine_output.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine_standin {

namespace {

constexpr int kScriptPollMs = 25;

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

void appendPid(const QString& pidFile, qint64 pid) {
    if (pidFile.isEmpty()) return;
    QFile file(pidFile);
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write(QByteArray::number(pid) + '\n');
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

// The engine reads ENABLE_DEPRECATED_* with Go's ParseBool.
bool deprecationEnabled(const char* name) {
    static const QStringList yes{"1", "t", "T", "TRUE", "true", "True"};
    return yes.contains(qEnvironmentVariable(name));
}

} // namespace

StandinRun::StandinRun(QString configPath, QObject* parent)
    : QObject(parent)
    , m_configPath(std::move(configPath)) {
    m_startTimer.setSingleShot(true);
    m_dieTimer.setSingleShot(true);
    // A coarse timer may fire a little early; a scripted delay is a lower bound.
    m_startTimer.setTimerType(Qt::PreciseTimer);
    m_dieTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(kScriptPollMs);
    connect(&m_startTimer, &QTimer::timeout, this, &StandinRun::printStartLine);
    connect(&m_dieTimer, &QTimer::timeout, this, [this] {
        EngineOutput::line(EngineOutput::Level::error, QStringLiteral("scripted death"));
        finish(QStringLiteral("scripted death"), m_script.dieExitCode);
    });
    connect(&m_pollTimer, &QTimer::timeout, this, &StandinRun::pollScript);
}

StandinRun::~StandinRun() = default;

int StandinRun::exec() {
    // Taken first, so that no recorded time is less than a delay after it.
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    m_clock.start();
    if (const int code = setUp(); code >= 0) return code;
    return QCoreApplication::exec();
}

// A negative result: set up, the event loop may run.
int StandinRun::setUp() {
    QString error;
    m_environmentScript = Script::fromEnvironment(&error);
    QString controlError;
    m_control = ControlFolder::fromEnvironment(&controlError);
    if (!controlError.isEmpty()) return refuse(QLatin1String(), "engine-standin: " + controlError);
    if (m_control)
        m_launch = m_control->recordLaunch(QCoreApplication::applicationPid(), m_configPath, m_startedMs);
    if (!error.isEmpty()) return refuse(QLatin1String("bad script"), "engine-standin: " + error);
    m_script = m_environmentScript;
    if (m_control) {
        m_scriptText = m_control->script();
        if (!m_scriptText.isEmpty() && !m_script.applyControl(m_scriptText, m_launch, &error))
            return refuse(QLatin1String("bad script"), "engine-standin: " + error);
    }
    appendPid(m_script.pidFile, QCoreApplication::applicationPid());

    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QLatin1String("unreadable config"),
                      "read config at " + m_configPath + ": " + file.errorString());
    ConfigCheck::Options options;
    options.allowMissingDomainResolver = deprecationEnabled("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER");
    ConfigProblem problem;
    const std::optional<AcceptedConfig> config = ConfigCheck::check(file.readAll(), options, &problem);
    if (!config) {
        if (!problem.deprecatedEnv.isEmpty()) {
            EngineOutput::line(
                EngineOutput::Level::error,
                problem.message + " is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0");
            return refuse(QLatin1String("config refused"),
                          "to continue using this feature, set environment variable " +
                              problem.deprecatedEnv + "=true");
        }
        switch (problem.stage) {
        case ConfigProblem::Stage::decode:
            return refuse(QLatin1String("config refused"),
                          "decode config at " + m_configPath + ": " + problem.message);
        case ConfigProblem::Stage::create:
            return refuse(QLatin1String("config refused"), "create service: " + problem.message);
        case ConfigProblem::Stage::start:
            return refuse(QLatin1String("config refused"), "start service: " + problem.message);
        }
    }
    m_config = *config;
    for (const QString& warning : std::as_const(m_config.warnings))
        EngineOutput::line(EngineOutput::Level::warn, warning);

    if (!installStopSignals())
        return refuse(QLatin1String("stand-in failure"),
                      QStringLiteral("engine-standin: cannot install signal handlers"));

    if (m_script.exitBeforeStart) {
        EngineOutput::line(EngineOutput::Level::error,
                           QStringLiteral("start service: scripted exit before start"));
        if (m_control)
            m_control->recordExit(QStringLiteral("scripted exit before start"), *m_script.exitBeforeStart);
        return *m_script.exitBeforeStart;
    }

    auto observer = [this](const QString& call, bool unauthorized) {
        if (m_control) m_control->recordRequest(call, unauthorized);
    };
    m_clashApi =
        std::make_unique<ClashApiServer>(m_config.clashSecret, m_config.proxyTags, m_script, observer);
    QString bindError;
    if (m_script.refuseClashApi)
        bindError = "listen tcp " + m_config.clashHost + ":" + QString::number(m_config.clashPort) +
                    ": bind: address already in use";
    else if (!m_script.clashApiClosed)
        m_clashApi->start(m_config.clashHost, m_config.clashPort, &bindError);
    if (!bindError.isEmpty())
        return refuse(QLatin1String("clash api listen failed"),
                      "start service: start clash-server: " + bindError);

    if (m_script.spawnHelper) {
        const pid_t helper = spawnHelper();
        if (helper < 0)
            return refuse(QLatin1String("stand-in failure"),
                          QStringLiteral("engine-standin: cannot start the helper"));
        appendPid(m_script.pidFile, helper);
    }

    EngineOutput::line(EngineOutput::Level::info, "inbound/tun[0]: started at " + m_config.interfaceName);
    armStartLine();
    if (m_script.dieAfterMs) m_dieTimer.start(*m_script.dieAfterMs);
    if (m_control) m_pollTimer.start();
    return -1;
}

bool StandinRun::installStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        EngineOutput::line(EngineOutput::Level::info, QStringLiteral("sing-box closed"));
        finish(QStringLiteral("stop signal"), m_script.stopExitCode);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0) return false;
    if (m_script.ignoreSigterm) return std::signal(SIGTERM, SIG_IGN) != SIG_ERR;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void StandinRun::pollScript() {
    const QByteArray text = m_control->script();
    if (text == m_scriptText) return;
    m_scriptText = text;
    Script next = m_environmentScript;
    QString error;
    if (!text.isEmpty() && !next.applyControl(text, m_launch, &error)) {
        // Possibly a half-written file; the next complete one is read at the next poll.
        EngineOutput::line(EngineOutput::Level::warn, "engine-standin: " + error + " (script kept)");
        return;
    }
    followScript(next);
}

void StandinRun::followScript(const Script& next) {
    const Script previous = m_script;
    m_script = next;
    m_clashApi->setScript(next);
    if (next.clashApiClosed != previous.clashApiClosed) {
        if (next.clashApiClosed) {
            m_clashApi->stop();
        } else {
            QString error;
            if (!m_clashApi->start(m_config.clashHost, m_config.clashPort, &error))
                EngineOutput::line(EngineOutput::Level::error, "start clash-server: " + error);
        }
    }
    if (next.neverStart != previous.neverStart || next.startDelayMs != previous.startDelayMs) armStartLine();
    if (next.dieAfterMs != previous.dieAfterMs) {
        if (next.dieAfterMs)
            m_dieTimer.start(*next.dieAfterMs);
        else
            m_dieTimer.stop();
    }
}

// The start line is due start_delay_ms after the launch.
void StandinRun::armStartLine() {
    if (m_started) return;
    if (m_script.neverStart) {
        m_startTimer.stop();
        return;
    }
    m_startTimer.start(int(std::max<qint64>(0, m_script.startDelayMs - m_clock.elapsed())));
}

void StandinRun::printStartLine() {
    m_started = true;
    const QString text =
        QStringLiteral("sing-box started (%1s)").arg(double(m_clock.elapsed()) / 1000.0, 0, 'f', 2);
    if (m_script.startStream != Script::Stream::stdoutOnly)
        EngineOutput::line(EngineOutput::Level::info, text, EngineOutput::Stream::err);
    if (m_script.startStream != Script::Stream::stderrOnly)
        EngineOutput::line(EngineOutput::Level::info, text, EngineOutput::Stream::out);
    if (m_control) m_control->recordStartLine();
    printConnectionLines(m_script.connectionLines);
    if (m_script.exitAfterStart) {
        QTimer::singleShot(m_script.exitAfterStartDelayMs, this, [this, code = *m_script.exitAfterStart] {
            EngineOutput::line(EngineOutput::Level::error, QStringLiteral("scripted exit after start"));
            finish(QStringLiteral("scripted exit after start"), code);
        });
    }
}

void StandinRun::finish(const QString& reason, int code) {
    if (m_finished) return;
    m_finished = true;
    m_pollTimer.stop();
    if (m_control) m_control->recordExit(reason, code);
    QCoreApplication::exit(code);
}

int StandinRun::refuse(QLatin1String reason, const QString& message, int code) {
    EngineOutput::line(EngineOutput::Level::fatal, message);
    if (m_control && m_launch > 0) m_control->recordExit(QString(reason), code);
    return code;
}

} // namespace engine_standin

#include "services/tunnel/singbox_vpn_adapter.h"

#include "core/async/detach.h"
#include "core/async/with_timeout.h"
#include "core/logging/app_logger.h"
#include "platform/engine_locator.h"
#include "platform/engine_run_record.h"
#include "platform/platform.h"
#include "platform/process_group.h"
#include "services/tunnel/adapter_error.h"
#include "services/tunnel/engine_launch.h"
#include "services/tunnel/engine_log_line.h"
#include "services/tunnel/process_exit.h"
#include "services/tunnel/singbox_config.h"
#include "services/tunnel/singbox_config_file.h"

#include "links/link_format_error.h"
#include "links/unsupported_by_engine_exception.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

namespace {

QString engineErrorText(const std::exception& error) {
    if (const auto* format = dynamic_cast<const links::LinkFormatError*>(&error))
        return QString::fromStdString(format->toString());
    if (const auto* unsupported = dynamic_cast<const links::UnsupportedByEngineException*>(&error))
        return QString::fromStdString(unsupported->toString());
    return QString::fromUtf8(error.what());
}

// Ends the engine's whole process group: SIGTERM, SIGKILL after `grace`. Touches no
// adapter: the adapter may be gone by the time the engine is.
QCoro::Task<> stopProcessTree(QPointer<QProcess> process, qint64 pid, std::chrono::milliseconds grace) {
    co_await ProcessExit::waitUntilStarted(process);
    if (pid <= 0 && process) pid = process->processId();
    if (process && process->state() != QProcess::NotRunning) {
        if (!ProcessGroup::terminate(pid)) process->terminate();
        const bool ended = co_await ProcessExit::wait(process, grace);
        if (!ended) {
            if (!ProcessGroup::kill(pid)) process->kill();
            // A kill can't be refused; waiting for it keeps its exit from landing in a later launch.
            co_await ProcessExit::wait(process, grace);
        }
    }
    // Whatever the engine started and left behind in its group goes too.
    ProcessGroup::kill(pid);
}

} // namespace

namespace {

constexpr char kGuardCannotRun[] = "halcyrene-engine-guard: cannot run ";

EngineRunRecord runRecord() {
    return EngineRunRecord(Platform::instance().temporaryDirectory() + QStringLiteral("/engines"));
}

} // namespace

SingBoxVpnAdapter::SingBoxVpnAdapter()
    : SingBoxVpnAdapter(Settings{}) {}

SingBoxVpnAdapter::SingBoxVpnAdapter(Settings settings, QObject* parent)
    : VpnAdapter(parent)
    , m_settings(std::move(settings)) {
    m_clashApi.controller = m_settings.clashApiController;
    TunnelResilience::Settings resilience = m_settings.resilience;
    resilience.attemptLimit = attemptLimitFor(m_settings);
    m_resilience =
        std::make_unique<TunnelResilience>(static_cast<TunnelControl&>(*this), std::move(resilience),
                                           m_settings.connectivity, m_settings.resume);
}

std::chrono::milliseconds SingBoxVpnAdapter::attemptLimitFor(const Settings& settings) {
    const TunnelResilience::Settings& resilience = settings.resilience;
    // A little room for the steps that have no limit of their own (writing the document).
    constexpr std::chrono::milliseconds margin{2000};
    return settings.reloadLimit + resilience.reloadSettle + settings.probeLimit + 2 * settings.stopGrace +
           settings.readyTimeout + resilience.restartGrace + settings.probeLimit + margin;
}

void SingBoxVpnAdapter::stopLeftoverEngines(std::chrono::milliseconds grace) {
    for (const EngineRunRecord::Leftover& leftover : runRecord().stopLeftovers(grace)) {
        AppLogger::warn(
            QStringLiteral("Stopped a tunnel engine left running by an earlier client (process group ") +
            QString::number(leftover.leaderPid) +
            (leftover.killed ? QStringLiteral(", killed after the grace period)") : QStringLiteral(")")));
    }
}

SingBoxVpnAdapter::~SingBoxVpnAdapter() {
    m_closed = true;
    // Nothing may outlive the client: end every engine tree, waiting here because no
    // event loop turn is left for it.
    for (const QPointer<QProcess>& process : std::as_const(m_liveProcesses)) {
        if (!process) continue;
        process->disconnect(this);
        const qint64 pid = process->processId();
        const int grace = int(m_settings.stopGrace.count());
        if (process->state() == QProcess::Starting) process->waitForStarted(grace);
        if (!ProcessGroup::terminate(pid)) process->terminate();
        if (!process->waitForFinished(grace)) {
            if (!ProcessGroup::kill(pid)) process->kill();
            process->waitForFinished(grace);
        }
        ProcessGroup::kill(pid);
        runRecord().remove(pid);
    }
}

QCoro::Task<ConnectResult> SingBoxVpnAdapter::connect(ConnectionProfile profile) {
    QPointer<SingBoxVpnAdapter> self(this);
    const int generation = ++m_generation;
    co_await stopEverything();
    // Give up the event loop once even when nothing had to stop, so that a connect made
    // right after this one overtakes it before it publishes anything.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || m_generation != generation) co_return ConnectResult::overtaken;

    const QString url = profile.shareLink.trimmed();
    if (url.isEmpty()) {
        emitFor(generation, VpnNativeState::failed);
        throw AdapterError(QStringLiteral("profile has no usable share link"));
    }

    std::optional<links::ShareLink> link;
    try {
        links::ShareLink parsed = links::ShareLink::parse(url.toStdString());
        if (auto reason = parsed.unsupportedReason(links::TunnelEngine::singBox))
            throw links::UnsupportedByEngineException(parsed.protocol(), links::TunnelEngine::singBox,
                                                      std::move(reason));
        link = std::move(parsed);
    } catch (const std::exception& error) {
        AppLogger::warn(QStringLiteral("Could not parse share link for sing-box: ") + engineErrorText(error));
        emitFor(generation, VpnNativeState::failed);
        throw AdapterError(QStringLiteral("unsupported share link"));
    }

    emitFor(generation, VpnNativeState::connecting);

    const EngineLocator::Result engine = co_await singBoxPath();
    if (!self || m_generation != generation) co_return ConnectResult::overtaken;
    if (!engine.path) {
        emitFor(generation, VpnNativeState::failed);
        throw AdapterError(engine.notFoundText());
    }

    const QString configPath = co_await writeConfig(*link);
    if (!self || m_generation != generation) co_return ConnectResult::overtaken;
    m_currentLink = *link;

    const bool ready = co_await launchAndAwaitReady(*engine.path, configPath, generation);
    co_return ready ? ConnectResult::connected : ConnectResult::overtaken;
}

QCoro::Task<> SingBoxVpnAdapter::disconnect() {
    QPointer<SingBoxVpnAdapter> self(this);
    // Raising the generation makes every connect in flight give up at its next step,
    // including one that has written its configuration but not started the engine yet.
    ++m_generation;
    co_await stopEverything();
    if (!self) co_return;
    // The end of a running engine was published by its exit; a connect that never got
    // that far, or a recovery between engines, still ends here.
    if (m_state != VpnNativeState::idle && m_state != VpnNativeState::failed) emitState(VpnNativeState::idle);
}

QCoro::Task<std::optional<int>> SingBoxVpnAdapter::pingMs() {
    co_return std::nullopt;
}

bool SingBoxVpnAdapter::isProcessRunning() const {
    return m_launch && m_launch->process;
}

qint64 SingBoxVpnAdapter::enginePid() const {
    return isProcessRunning() ? m_launch->pid : 0;
}

QCoro::Task<std::optional<int>> SingBoxVpnAdapter::measureTunnelLatency() {
    if (!isProcessRunning()) co_return std::nullopt;
    co_return co_await clashTunnelLatency(m_clashApi, m_settings.probeLimit);
}

QCoro::Task<std::optional<int>> SingBoxVpnAdapter::probe() {
    return measureTunnelLatency();
}

QCoro::Task<bool> SingBoxVpnAdapter::reload() {
    if (!isProcessRunning()) co_return false;
    co_return co_await clashApiReload(m_clashApi, m_settings.reloadLimit);
}

QCoro::Task<bool> SingBoxVpnAdapter::restart() {
    QPointer<SingBoxVpnAdapter> self(this);
    if (!m_currentLink) co_return false;
    // The old engine's end is the restart's doing: nobody reports it as idle or failed,
    // and its exit handler belongs to an older generation.
    const int generation = ++m_generation;
    if (m_launch) m_launch->abandoned = true;
    co_await killProcessOnly();
    // A connect or a disconnect raised the generation meanwhile: no engine may start.
    const auto overtaken = [&] { return !self || m_generation != generation; };
    if (overtaken()) co_return false;
    const EngineLocator::Result engine = co_await singBoxPath();
    if (overtaken()) co_return false;
    if (!engine.path) {
        AppLogger::error(QStringLiteral("The tunnel engine was not found during automatic recovery"));
        co_return false;
    }
    QString configPath;
    try {
        configPath = co_await writeConfig(*m_currentLink);
    } catch (const std::exception& error) {
        if (self)
            AppLogger::error(QStringLiteral("Failed to rewrite sing-box config during recovery: ") +
                             QString::fromUtf8(error.what()));
        co_return false;
    }
    if (overtaken()) co_return false;
    try {
        const bool ready = co_await launchAndAwaitReady(*engine.path, configPath, generation, true);
        co_return ready && !overtaken();
    } catch (const std::exception& error) {
        AppLogger::warn(QStringLiteral("Recovery restart failed to relaunch sing-box: ") +
                        QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<> SingBoxVpnAdapter::stepAside() {
    QPointer<SingBoxVpnAdapter> self(this);
    // The engine's end is not reported on its own: the step aside ends on idle, once.
    if (m_launch) m_launch->abandoned = true;
    co_await disconnect();
    if (self && m_state != VpnNativeState::idle) emitState(VpnNativeState::idle);
}

void SingBoxVpnAdapter::dispose() {
    hc::detach(disconnect(), QStringLiteral("Stopping the engine at disposal"));
    if (!m_closed) {
        m_closed = true;
        emit statesClosed();
    }
}

QCoro::Task<QString> SingBoxVpnAdapter::writeConfig(links::ShareLink link) {
    ClashApiEndpoint clashApi = m_clashApi;
    clashApi.secret = ClashApiEndpoint::generateSecret();
    const nlohmann::ordered_json document = singBoxConfigFor(link, clashApi);
    const QString path = SingBoxConfigFile::write(Platform::instance().temporaryDirectory(), document);
    // The engine started next reads this file, so its secret is the one to send.
    m_clashApi.secret = clashApi.secret;
    co_return path;
}

QCoro::Task<EngineLocator::Result> SingBoxVpnAdapter::singBoxPath() {
    if (!m_settings.enginePath.isEmpty()) {
        EngineLocator::Result given;
        given.searched << m_settings.enginePath;
        if (QFileInfo(m_settings.enginePath).isFile()) given.path = m_settings.enginePath;
        co_return given;
    }
    const QString& installed = m_settings.installedEnginePath;
    if (m_foundEngine) {
        // The search is not repeated, but its checks are (a few lstat calls): they are
        // what makes the program that gets CAP_NET_ADMIN one nobody else could have
        // replaced, and a file or folder may have changed since. A copy installed
        // meanwhile is preferred, as a new search would.
        const bool installedAppeared =
            !installed.isEmpty() && *m_foundEngine != installed && QFileInfo::exists(installed);
        if (!installedAppeared && EngineLocator::stillUsable(*m_foundEngine)) {
            EngineLocator::Result reused;
            reused.searched << *m_foundEngine;
            reused.path = m_foundEngine;
            co_return reused;
        }
        m_foundEngine.reset();
    }
    EngineLocator::Result found = EngineLocator::find(Platform::instance().executableDirectory(),
                                                      EngineLocator::systemSearchPath(), installed);
    for (const QString& skipped : std::as_const(found.skipped))
        AppLogger::warn(QStringLiteral("Engine candidate skipped: ") + skipped);
    m_foundEngine = found.path;
    co_return found;
}

QCoro::Task<QString> SingBoxVpnAdapter::engineVersion() {
    QPointer<SingBoxVpnAdapter> self(this);
    const EngineLocator::Result engine = co_await singBoxPath();
    if (!self || !engine.path) co_return QString();
    // Owned by the frame, so an adapter deleted meanwhile leaves nothing behind.
    QProcess process;
    process.setProgram(*engine.path);
    process.setArguments({QStringLiteral("version")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
    if (process.state() == QProcess::NotRunning) co_return QString();
    const bool finished = co_await qCoro(process).waitForFinished(kVersionLimit);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return QString();
    }
    co_return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
QCoro::Task<bool> SingBoxVpnAdapter::launchAndAwaitReady(QString executable, QString configPath,
                                                         int generation, bool quiet) {
    QPointer<SingBoxVpnAdapter> self(this);
    auto launch = std::make_shared<EngineLaunch>(generation);
    launch->quiet = quiet;

    QPointer<QProcess> process = new QProcess(this);
    // The guard runs the engine and ends it when the pipe on its input closes, which
    // happens when this process ends, however it ends. The pipe is never written to.
    const QString guard =
        m_settings.guardPath.isEmpty()
            ? QDir(Platform::instance().executableDirectory()).filePath(QLatin1String(kGuardName))
            : m_settings.guardPath;
    process->setProgram(guard);
    process->setArguments({QStringLiteral("--grace-ms"), QString::number(m_settings.stopGrace.count()),
                           QStringLiteral("--"), executable, QStringLiteral("run"), QStringLiteral("-c"),
                           configPath});
    process->setWorkingDirectory(QFileInfo(executable).absolutePath());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    ProcessGroup::prepare(*process);
    m_liveProcesses.append(process);
    QObject::connect(process, &QProcess::finished, this, [this, process] {
        m_liveProcesses.removeAll(process);
        runRecord().remove(process->processId());
        process->deleteLater();
    });

    process->start(QIODevice::ReadWrite);
    // Not qCoro(process).start(): it waits its full time-out for a program that can't start.
    co_await ProcessExit::waitUntilStarted(process);
    if (!self || !process) co_return false;
    if (process->state() != QProcess::Running && process->error() == QProcess::FailedToStart) {
        const QString error = process->errorString();
        m_liveProcesses.removeAll(process);
        process->deleteLater();
        if (!quiet) emitFor(generation, VpnNativeState::failed);
        throw AdapterError(QStringLiteral("failed to launch sing-box: ") + error);
    }
    const qint64 pid = process->processId();
    if (!runRecord().add(pid))
        AppLogger::warn(
            QStringLiteral("Could not record the running tunnel engine; a crash may leave it running"));
    if (m_generation != generation) {
        // Overtaken while the engine was starting: it must not bring a tunnel up.
        co_await stopProcessTree(process, pid, m_settings.stopGrace);
        co_return false;
    }

    launch->process = process;
    launch->pid = pid;
    m_launch = launch;
    m_outputSubscriptions = {
        QObject::connect(process, &QProcess::readyReadStandardOutput, this,
                         [this, launch] { onOutput(launch, QProcess::StandardOutput, false); }),
        QObject::connect(process, &QProcess::readyReadStandardError, this,
                         [this, launch] { onOutput(launch, QProcess::StandardError, false); }),
    };
    QObject::connect(
        process, &QProcess::finished, this,
        [this, launch](int exitCode, QProcess::ExitStatus status) { onExit(launch, exitCode, status); });
    // Output, or even the end, may have come before these subscriptions did.
    if (process->state() == QProcess::NotRunning) {
        onExit(launch, process->exitCode(), process->exitStatus());
    } else {
        onOutput(launch, QProcess::StandardOutput, false);
        onOutput(launch, QProcess::StandardError, false);
    }

    const auto waitReady = [](std::shared_ptr<EngineLaunch> waited) -> QCoro::Task<> {
        if (!waited->isReadyComplete()) co_await qCoro(waited.get(), &EngineLaunch::readyCompleted);
    };
    const bool inTime = co_await hc::withTimeout(waitReady(launch), m_settings.readyTimeout);
    if (!self || m_generation != generation) co_return false;
    if (!inTime) {
        launch->abandoned = true;
        co_await killProcessOnly();
        if (!self) co_return false;
        if (!quiet) emitFor(generation, VpnNativeState::failed);
        throw AdapterError(QStringLiteral("sing-box did not report ready in time"));
    }
    if (launch->readyError()) throw AdapterError(*launch->readyError());
    co_return true;
}

void SingBoxVpnAdapter::onOutput(const std::shared_ptr<EngineLaunch>& launch,
                                 QProcess::ProcessChannel channel, bool flush) {
    QProcess* process = launch->process;
    if (!process) return;
    const bool fromStderr = channel == QProcess::StandardError;
    QByteArray& tail = fromStderr ? launch->stderrTail : launch->stdoutTail;
    tail += fromStderr ? process->readAllStandardError() : process->readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = tail.indexOf('\n'); end >= 0; end = tail.indexOf('\n', start)) {
        QByteArray line = tail.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        start = end + 1;
        onLine(launch, QString::fromUtf8(line), fromStderr);
    }
    tail.remove(0, start);
    if (flush && !tail.isEmpty()) {
        const QByteArray rest = std::exchange(tail, {});
        onLine(launch, QString::fromUtf8(rest), fromStderr);
    }
}

void SingBoxVpnAdapter::onLine(const std::shared_ptr<EngineLaunch>& launch, const QString& line,
                               bool fromStderr) {
    // The guard's own word that the engine could not be started at all.
    if (line.startsWith(QLatin1String(kGuardCannotRun)) && !launch->launchError)
        launch->launchError = line.section(QStringLiteral(": "), -1);
    const EngineLogLine engineLine(line);
    if (engineLine.belongsInLog()) {
        const QString message = QStringLiteral("[sing-box] ") + engineLine.text();
        // The engine writes its whole log to stderr; its start line is news, not a warning.
        if (engineLine.isStartLine())
            AppLogger::info(message);
        else if (fromStderr)
            AppLogger::warn(message);
        else
            AppLogger::debug(message);
    }
    if (m_generation != launch->generation || launch->settled) return;
    if (engineLine.isStartLine()) {
        launch->settled = true;
        if (!launch->quiet) emitState(VpnNativeState::connected);
        m_resilience->startRivalWatch();
        m_resilience->start();
        launch->completeReady();
    }
}

void SingBoxVpnAdapter::onExit(const std::shared_ptr<EngineLaunch>& launch, int exitCode,
                               QProcess::ExitStatus status) {
    // Whatever the engine started goes with it, however it ended.
    ProcessGroup::kill(launch->pid);
    // Lines still buffered belong before the exit, as long as they are still wanted.
    if (m_launch == launch) {
        if (!m_outputSubscriptions.isEmpty()) {
            onOutput(launch, QProcess::StandardOutput, true);
            onOutput(launch, QProcess::StandardError, true);
        }
        // The process is gone: forget it.
        cancelOutputSubscriptions();
        m_launch.reset();
    }
    const bool current = m_generation == launch->generation;
    const bool cleanExit = status == QProcess::NormalExit && exitCode == 0;

    if (!launch->settled) {
        launch->settled = true;
        if (current && !launch->abandoned && !launch->quiet) emitState(VpnNativeState::failed);
        launch->completeReady(launch->launchError
                                  ? QStringLiteral("failed to launch sing-box: ") + *launch->launchError
                                  : QStringLiteral("sing-box exited early (code ") +
                                        QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    if (launch->abandoned) return;
    if (launch->expectedExit) {
        // The client stopped a running tunnel: a disconnect, a new connect or a restart.
        // That end is reported even when the stop came with a newer generation.
        emitState(cleanExit ? VpnNativeState::idle : VpnNativeState::failed);
        return;
    }
    if (!current) return;
    AppLogger::warn(QStringLiteral("sing-box exited unexpectedly while connected (code ") +
                    QString::number(exitCode) + QLatin1Char(')'));
    m_resilience->engineExited();
}

void SingBoxVpnAdapter::cancelOutputSubscriptions() {
    for (const QMetaObject::Connection& subscription : std::as_const(m_outputSubscriptions))
        QObject::disconnect(subscription);
    m_outputSubscriptions.clear();
}

QCoro::Task<> SingBoxVpnAdapter::killProcessOnly() {
    cancelOutputSubscriptions();
    const std::shared_ptr<EngineLaunch> launch = std::exchange(m_launch, nullptr);
    if (!launch || !launch->process) co_return;
    launch->expectedExit = true;
    co_await stopProcessTree(launch->process, launch->pid, m_settings.stopGrace);
}

QCoro::Task<> SingBoxVpnAdapter::stopEverything() {
    QPointer<SingBoxVpnAdapter> self(this);
    const std::chrono::milliseconds grace = m_settings.stopGrace;
    m_resilience->stopRivalWatch();
    m_resilience->stop();
    m_resilience->abortRecovery();
    // Nothing runs or starts (a first connect, or one after a failure): nothing to wait for.
    if (!m_launch && m_liveProcesses.isEmpty()) co_return;
    co_await killProcessOnly();
    if (!self) co_return;
    // An engine still starting for an overtaken connect is ended by that connect; wait
    // for it too, so that no two engines ever hold the tunnel at once.
    const QList<QPointer<QProcess>> others = m_liveProcesses;
    for (const QPointer<QProcess>& other : others) {
        if (other) co_await stopProcessTree(other, other->processId(), grace);
    }
}

void SingBoxVpnAdapter::emitState(VpnNativeState state) {
    // The states alone: a link, a host or a credential never goes into this line.
    AppLogger::debug(QStringLiteral("[tunnel] ") + toString(m_state) + QStringLiteral(" -> ") +
                     toString(state));
    m_state = state;
    if (!m_closed) emit states(state);
}

void SingBoxVpnAdapter::emitFor(int generation, VpnNativeState state) {
    if (m_generation == generation) emitState(state);
}

#include "control_folder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace engine_standin {

namespace {

// Holds an exclusive lock on the folder's state.lock while it lives.
class StateLock {
public:
    explicit StateLock(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder + "/state.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0600)) {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~StateLock() {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int m_fd;
};

void count(QJsonObject& holder, const char* name, const QString& call) {
    QJsonObject counts = holder.value(QLatin1String(name)).toObject();
    counts[call] = counts.value(call).toInt() + 1;
    holder[QLatin1String(name)] = counts;
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

std::unique_ptr<ControlFolder> ControlFolder::fromEnvironment(QString* error) {
    if (!qEnvironmentVariableIsSet("ENGINE_STANDIN_CONTROL")) return nullptr;
    const QString path = qEnvironmentVariable("ENGINE_STANDIN_CONTROL");
    if (!QFileInfo(path).isDir()) {
        *error = "ENGINE_STANDIN_CONTROL names no folder: " + path;
        return nullptr;
    }
    return std::make_unique<ControlFolder>(path);
}

ControlFolder::ControlFolder(QString path)
    : m_path(std::move(path)) {}

int ControlFolder::recordLaunch(qint64 pid, const QString& configPath, qint64 startedMs) {
    updateState([&](QJsonObject& state, QJsonObject&) {
        QJsonArray launches = state.value(QLatin1String("launches")).toArray();
        m_launch = int(launches.size()) + 1;
        launches.append(QJsonObject{
            {"launch", m_launch},
            {"pid", pid},
            {"config", configPath},
            {"started_ms", startedMs},
            {"start_line_ms", QJsonValue::Null},
            {"ended_ms", QJsonValue::Null},
            {"exit_code", QJsonValue::Null},
            {"exit_reason", QJsonValue::Null},
            {"requests", QJsonObject()},
            {"unauthorized", QJsonObject()},
        });
        state[QLatin1String("launches")] = launches;
    });
    return m_launch;
}

QByteArray ControlFolder::script() const {
    QFile file(m_path + "/script.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void ControlFolder::recordRequest(const QString& call, bool unauthorized) {
    updateState([&](QJsonObject& state, QJsonObject& launch) {
        for (QJsonObject* holder : {&state, &launch}) {
            count(*holder, "requests", call);
            if (unauthorized) count(*holder, "unauthorized", call);
        }
    });
}

void ControlFolder::recordStartLine() {
    updateState([](QJsonObject&, QJsonObject& launch) { launch[QLatin1String("start_line_ms")] = nowMs(); });
}

void ControlFolder::recordExit(const QString& reason, int exitCode) {
    updateState([&](QJsonObject&, QJsonObject& launch) {
        launch[QLatin1String("ended_ms")] = nowMs();
        launch[QLatin1String("exit_code")] = exitCode;
        launch[QLatin1String("exit_reason")] = reason;
    });
}

void ControlFolder::updateState(const std::function<void(QJsonObject& state, QJsonObject& launch)>& edit) {
    const StateLock lock(m_path);
    const QString statePath = m_path + "/state.json";
    QJsonObject state;
    QFile current(statePath);
    if (current.open(QIODevice::ReadOnly)) state = QJsonDocument::fromJson(current.readAll()).object();
    if (!state.contains(QLatin1String("requests"))) state[QLatin1String("requests")] = QJsonObject();
    if (!state.contains(QLatin1String("unauthorized"))) state[QLatin1String("unauthorized")] = QJsonObject();

    QJsonArray launches = state.value(QLatin1String("launches")).toArray();
    const qsizetype index = m_launch - 1;
    QJsonObject launch = index >= 0 && index < launches.size() ? launches[index].toObject() : QJsonObject();
    edit(state, launch);
    if (index >= 0 && index < launches.size()) {
        launches = state.value(QLatin1String("launches")).toArray();
        launches[index] = launch;
        state[QLatin1String("launches")] = launches;
    }

    QSaveFile file(statePath);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    file.commit();
}

} // namespace engine_standin

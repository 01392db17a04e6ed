#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QJsonObject;

namespace engine_standin {

// The folder named by ENGINE_STANDIN_CONTROL, shared by every launch of the stand-in in a
// test: the test writes script.json there, each launch records itself and the Clash API
// requests it got in state.json. Launches can overlap (an old process ending while the
// next starts), so every change to state.json is made under a lock on state.lock and
// lands by rename: a reader never sees half a file. See README.md for the formats.
class ControlFolder {
public:
    // None when ENGINE_STANDIN_CONTROL is unset; an error message when it names no folder.
    static std::unique_ptr<ControlFolder> fromEnvironment(QString* error);

    explicit ControlFolder(QString path);

    // Adds this process to the launches; the launch number counts from 1.
    int recordLaunch(qint64 pid, const QString& configPath, qint64 startedMs);
    // The bytes of script.json; empty when there is none.
    QByteArray script() const;

    // `call` is the method and the path ("PUT /configs"); `unauthorized` when it got 401.
    void recordRequest(const QString& call, bool unauthorized);
    void recordStartLine();
    void recordExit(const QString& reason, int exitCode);

private:
    void updateState(const std::function<void(QJsonObject& state, QJsonObject& launch)>& edit);

    QString m_path;
    int m_launch = 0;
};

} // namespace engine_standin

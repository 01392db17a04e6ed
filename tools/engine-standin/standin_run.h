#pragma once

#include "config_check.h"
#include "standin_script.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace engine_standin {

class ClashApiServer;
class ControlFolder;

// One launch of the stand-in for `run -c PATH`: checks the document, serves the Clash API,
// prints the start line, and follows its script until a stop signal or a scripted end.
// With a control folder it records itself there and re-reads script.json every 25 ms, so a
// test can change a running launch as well as the next one.
class StandinRun : public QObject {
    Q_OBJECT
public:
    explicit StandinRun(QString configPath, QObject* parent = nullptr);
    ~StandinRun() override;

    // Runs the event loop; the process's exit code.
    int exec();

private:
    int setUp();
    bool installStopSignals();
    void followScript(const Script& next);
    void pollScript();
    void armStartLine();
    void printStartLine();
    // Ends the run with `code`; the first ending counts.
    void finish(const QString& reason, int code);
    // Refuses to run: the engine's fatal line, the ending recorded, the exit code returned.
    int refuse(QLatin1String reason, const QString& message, int code = 1);

    QString m_configPath;
    QElapsedTimer m_clock; // since the launch
    qint64 m_startedMs = 0;
    Script m_environmentScript;
    Script m_script;
    std::unique_ptr<ControlFolder> m_control;
    int m_launch = 0;
    QByteArray m_scriptText;
    AcceptedConfig m_config;
    std::unique_ptr<ClashApiServer> m_clashApi;
    QTimer m_startTimer;
    QTimer m_dieTimer;
    QTimer m_pollTimer;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace engine_standin

#pragma once

// Drives the engine stand-in from a test through its control folder
// (tools/engine-standin/README.md): every stand-in started while an EngineStandinControl
// lives reads the script set here, at its launch and while it runs, and records its
// launches and Clash API calls for the test to read.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

class EngineStandinControl {
public:
    // Points ENGINE_STANDIN_CONTROL at a fresh folder for the stand-ins started from now on.
    EngineStandinControl() { qputenv("ENGINE_STANDIN_CONTROL", QFile::encodeName(m_dir.path())); }
    ~EngineStandinControl() { qunsetenv("ENGINE_STANDIN_CONTROL"); }
    EngineStandinControl(const EngineStandinControl&) = delete;
    EngineStandinControl& operator=(const EngineStandinControl&) = delete;

    QString path() const { return m_dir.path(); }

    // Replaces script.json in one step, so that no launch reads half of it. A running
    // stand-in follows within about 25 ms.
    bool setScript(const QJsonObject& script) const {
        QSaveFile file(m_dir.filePath(QStringLiteral("script.json")));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(script).toJson()) >= 0 &&
               file.commit();
    }

    QJsonObject state() const {
        QFile file(m_dir.filePath(QStringLiteral("state.json")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QJsonArray launches() const { return state().value(QLatin1String("launches")).toArray(); }

    // The launch with this number (from 1), or an empty object.
    QJsonObject launch(int number) const {
        const QJsonArray all = launches();
        return number >= 1 && number <= all.size() ? all[number - 1].toObject() : QJsonObject();
    }

    // How often `call` ("GET /proxies/proxy/delay") reached the Clash API: in total, or in
    // one launch; `counter` "unauthorized" counts the calls refused for a wrong secret.
    int requests(const QString& call, int launchNumber = 0, const char* counter = "requests") const {
        const QJsonObject holder = launchNumber == 0 ? state() : launch(launchNumber);
        return holder.value(QLatin1String(counter)).toObject().value(call).toInt();
    }

    // Waits until `count` launches have been recorded.
    bool waitForLaunches(int count, int ms = 5000) const {
        QDeadlineTimer deadline(ms);
        while (launches().size() < count) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(10);
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
};

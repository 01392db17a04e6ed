#pragma once

// The real program as a user runs it: `halcyrene --headless` as the instance and
// `halcyrene COMMAND` as separate processes, in private runtime, configuration and
// home folders, with English answers.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace cli_test {

const QString kProgram = QStringLiteral(HC_BIN_DIR) + QStringLiteral("/halcyrene");

// The value at a dotted path ("data.session.phase").
inline QJsonValue field(const QJsonObject& object, const QString& path) {
    QJsonValue value(object);
    for (const QString& key : path.split('.'))
        value = value.toObject().value(key);
    return value;
}

struct Run {
    int exit = -1;
    QString out;
    QString err;

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    QJsonValue at(const QString& path) const { return field(json(), path); }
};

class InstanceFixture {
public:
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess headless;
    // Instances seen, including those a command started in the background (not
    // this test's children): none may outlive the test.
    QSet<qint64> instancePids;

    QString runtimeDir() const { return root.filePath("run"); }
    QString controlDir() const { return runtimeDir() + "/halcyrene"; }
    QString socketPath() const { return controlDir() + "/control.sock"; }

    // The folders, English as the language, and `extra` over the test's own environment.
    bool prepare(const QProcessEnvironment& extra) {
        for (const char* folder : {"run", "config/halcyrene", "home", "work"}) {
            if (!QDir().mkpath(root.filePath(folder))) return false;
        }
        if (!QFile::setPermissions(runtimeDir(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        QFile preferences(root.filePath("config/halcyrene/preferences.json"));
        if (!preferences.open(QIODevice::WriteOnly)) return false;
        preferences.write("{\"language\": \"en\"}");
        preferences.close();

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtimeDir());
        environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
        environment.insert("HOME", root.filePath("home"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert(extra);
        return true;
    }

    // Starts the command; the caller waits for it.
    void begin(QProcess& process, const QStringList& arguments, const QString& folder = {}) const {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.isEmpty() ? root.path() : folder);
        process.start(kProgram, arguments);
    }

    // `waitMs` stays well under the test's own limit, so a stuck command fails its row
    // and the clean-up still runs.
    Run halcyrene(const QStringList& arguments, const QByteArray& input = {}, const QString& folder = {},
                  int waitMs = 20000) const {
        QProcess process;
        begin(process, arguments, folder);
        process.write(input);
        process.closeWriteChannel();
        Run run;
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            run.err = "did not finish";
            return run;
        }
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QJsonObject status() {
        const Run run = halcyrene({"status", "--json"});
        const QJsonObject data = run.exit == 0 ? run.json().value("data").toObject() : QJsonObject{};
        if (const qint64 pid = field(data, "instance.pid").toInteger()) instancePids.insert(pid);
        return data;
    }
    QString phase() { return status().value("session").toObject().value("phase").toString(); }

    // Starts the instance as this test's own child and waits until it answers; with
    // `window`, the program as a user starts it, its window on the offscreen platform.
    bool startHeadless(bool window = false) {
        headless.setProcessEnvironment(environment);
        headless.setProcessChannelMode(QProcess::MergedChannels);
        headless.start(kProgram, window ? QStringList{} : QStringList{"--headless"});
        if (!headless.waitForStarted()) return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (halcyrene({"status"}).exit == 0) return true;
            QTest::qWait(100);
        }
        return false;
    }

    // The instance's output, for a failed test's message.
    void showOutputOnFailure() {
        if (QTest::currentTestFailed() && headless.state() != QProcess::NotRunning) {
            headless.waitForReadyRead(200);
            qWarning().noquote() << "instance output:\n" << headless.readAll();
        }
    }

    // Whatever is still running stops here, however the tests ended.
    void stopAll() {
        halcyrene({"quit"});
        if (headless.state() != QProcess::NotRunning && !headless.waitForFinished(10000)) headless.kill();
        for (const qint64 pid : std::as_const(instancePids)) {
            if (::kill(pid_t(pid), 0) == 0) ::kill(pid_t(pid), SIGKILL);
        }
    }
};

} // namespace cli_test

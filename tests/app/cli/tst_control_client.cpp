// ctest-label: unit
#include "app/cli/control_client.h"
#include "core/async/wait_for.h"
#include "platform/instance_lock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;

// Reaching the instance from the command side: none running, one starting, one
// that never comes up, and the request/answer exchange itself.
class TestControlClient : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Reassigned in init() for every test function, so a lock or socket left by one test never
    // meets the next; rows of one data-driven function share the same folder.
    ControlPaths paths;

    // Writes an owner-only executable shell script into the temporary folder, with the body after
    // the shebang line, and returns its path for ControlClient to start; inside the body, `$0` is
    // that path, which lets a script leave marker files beside itself.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void init() {
        // The folder is named after the current test function and created before the test body
        // runs.
        paths = ControlPaths{dir.filePath(QString::fromLatin1(QTest::currentTestFunction()))};
        QVERIFY(QDir().mkpath(paths.directory));
    }

    // With no lock held, a status-style reach (false) must report noInstance at once, well inside
    // the 5 s limit, and must not start the program: had the script run, it would have created
    // "never-run.sh.ran".
    void noInstanceIsNotStartedForStatus() {
        ControlClient client(paths, script("never-run.sh", "touch \"$0.ran\"\n"), 5s);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(hc::waitFor(client.reach(false)), ControlClient::Reach::noInstance);
        QVERIFY(clock.elapsed() < 2000);
        // Gives a script that was wrongly started time to run before the marker check.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(dir.filePath("never-run.sh.ran")));
    }

    // Each row gives the script body, the start limit, and a window the elapsed time must fall in:
    // "ends at once" has a 5000 ms limit but must fail below 3000 ms, so the program's exit is
    // noticed instead of waited out; "runs but never listens" has a 300 ms limit and must take at
    // least 300 ms.
    void startThatNeverListensFails_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("belowMs");
        // The started program ends at once: no need to wait out the limit.
        QTest::newRow("ends at once") << QByteArray("exit 0\n") << 5000 << 0 << 3000;
        // The script records its pid in "$0.pid" and then execs sleep, so the same pid stays alive
        // for the kill at the end of the test.
        QTest::newRow("runs but never listens")
            << QByteArray("echo $$ > \"$0.pid\"\nexec sleep 5\n") << 300 << 300 << 3000;
    }
    void startThatNeverListensFails() {
        QFETCH(QByteArray, body);
        QFETCH(int, limitMs);
        const QString program =
            script(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".sh", body);
        ControlClient client(paths, program, std::chrono::milliseconds(limitMs));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(hc::waitFor(client.reach(true)), ControlClient::Reach::startFailed);
        QFETCH(int, atLeastMs);
        QFETCH(int, belowMs);
        QVERIFY2(clock.elapsed() >= atLeastMs && clock.elapsed() < belowMs,
                 qPrintable(QString::number(clock.elapsed())));
        QFile pid(program + ".pid");
        // Kills the sleeping process left by the second row; the first row writes no pid file, so
        // the open fails and nothing is killed.
        if (pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    }

    void waitsForAnInstanceThatIsStarting() {
        // The lock is held but the socket is not up yet: a status waits instead of
        // reporting that nothing runs.
        InstanceLock lock(paths.lock());
        // isHeld, read from outside, shows the lock is visible before the client looks.
        QVERIFY(lock.acquire());
        QVERIFY(InstanceLock::isHeld(paths.lock()));
        QLocalServer server;
        // The socket only comes up 300 ms later, so the client has to keep trying while the lock
        // is held; "/nonexistent" as the program shows that no start is involved.
        QTimer::singleShot(300, &server, [&] { server.listen(paths.socket()); });
        ControlClient client(paths, QStringLiteral("/nonexistent"), 5s);
        QCOMPARE(hc::waitFor(client.reach(false)), ControlClient::Reach::connected);
    }

    // Rows give the bytes the fake instance answers with, whether an answer is expected, and the
    // progress texts the callback should see.
    void exchangesOneRequest_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("progress, an unknown line, then the answer")
            << QByteArray("{\"v\":1,\"progress\":{},\"text\":\"one\"}\n{\"v\":1,\"later\":true}\n"
                          "{\"v\":1,\"ok\":true,\"exit\":0,\"data\":{\"k\":\"v\"},\"text\":\"done\"}\n")
            << true << QStringList{"one"};
        QTest::newRow("the instance goes before answering")
            << QByteArray("{\"v\":1,\"progress\":{},\"text\":\"one\"}\n{\"v\":1,\"ok\":tr") << false
            << QStringList{"one"};
    }
    void exchangesOneRequest() {
        QFETCH(QByteArray, reply);
        InstanceLock lock(paths.lock());
        QVERIFY(lock.acquire());
        QLocalServer server;
        QVERIFY(server.listen(paths.socket()));
        QByteArray received;
        // The fake instance collects bytes until a newline-ended request line, then writes the
        // whole reply and closes the connection.
        connect(&server, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* peer = server.nextPendingConnection();
            connect(peer, &QLocalSocket::readyRead, peer, [&, peer] {
                received += peer->readAll();
                // A partial read returns here until the request line is complete.
                if (!received.endsWith('\n')) return;
                peer->write(reply);
                peer->flush();
                peer->disconnectFromServer();
            });
        });

        ControlClient client(paths, QStringLiteral("/nonexistent"), 5s);
        QCOMPARE(hc::waitFor(client.reach(false)), ControlClient::Reach::connected);
        QStringList progress;
        const auto answer = hc::waitFor(client.send(
            {"status", {}}, [&progress](const ControlProtocol::Progress& p) { progress << p.text; }));
        // The request goes out as one compact JSON line ended by a newline, with keys in
        // alphabetical order and the protocol version "v" set to 1.
        QCOMPARE(received, QByteArray("{\"args\":{},\"command\":\"status\",\"v\":1}\n"));
        // In the second row the connection closes in the middle of the answer line, so no answer
        // comes back, yet the progress line read before it still reached the callback.
        QTEST(answer.has_value(), "answered");
        QTEST(progress, "progress");
        if (answer) {
            QCOMPARE(answer->exit, 0);
            QCOMPARE(answer->text, QStringLiteral("done"));
            QCOMPARE(answer->data.value("k").toString(), QStringLiteral("v"));
        }
    }

    void waitsUntilTheInstanceHasGone() {
        // The lock lives on the heap so the timer can release it after 200 ms; waitUntilGone has
        // to resolve true only once the lock is free.
        auto lock = std::make_unique<InstanceLock>(paths.lock());
        QVERIFY(lock->acquire());
        QTimer::singleShot(200, [&lock] { lock.reset(); });
        // Waiting for the end starts nothing, so an empty program is enough.
        ControlClient client(paths, QString(), 5s);
        QVERIFY(hc::waitFor(client.waitUntilGone()));
        QVERIFY(!InstanceLock::isHeld(paths.lock()));
    }
};

QTEST_GUILESS_MAIN(TestControlClient)
#include "tst_control_client.moc"

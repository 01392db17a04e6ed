// ctest-label: integration
// ctest-wrapper: keyring
#include "../../tools/core_standin_fixture.h"
#include "instance_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using standin_test::CoreStandin;

using cli_test::field;
using cli_test::Run;

// The real program against the Core API stand-in: `halcyrene --headless` as the
// instance and `halcyrene COMMAND` as separate processes, in private runtime,
// configuration and home folders. Runs inside a private keyring, so tokens are
// stored as on a desktop.
class TestHeadlessInstance : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // The fixture owns the temporary root, the headless process and the command runner; the
    // members below alias it or forward to it so the test bodies stay short.
    cli_test::InstanceFixture instance;
    // These references are bound after `instance` is constructed, because members are initialised
    // in declaration order.
    QTemporaryDir& root = instance.root;
    QProcess& headless = instance.headless;

    QString controlDir() const { return instance.controlDir(); }
    QString runtimeDir() const { return instance.runtimeDir(); }
    QString socketPath() const { return instance.socketPath(); }
    // The input bytes become the command's standard input, which is how login reads its password
    // in these tests.
    Run halcyrene(const QStringList& arguments, const QByteArray& input = {}, const QString& folder = {}) {
        return instance.halcyrene(arguments, input, folder);
    }
    QJsonObject status() { return instance.status(); }
    QString phase() { return instance.phase(); }
    bool startHeadless() { return instance.startHeadless(); }

    // One line to the control socket and the lines that come back until it closes
    // or `answers` answers arrived.
    QList<QJsonObject> rawRequest(const QByteArray& bytes, int answers = 1) {
        // Talks to the socket directly, so it can send lines the command-line side would never
        // produce.
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // An empty list when nothing accepts within 5 s; callers then fail on the reply count.
        if (!socket.waitForConnected(5000)) return {};
        socket.write(bytes);
        socket.flush();
        QList<QJsonObject> replies;
        QByteArray buffer;
        QElapsedTimer waited;
        waited.start();
        // Stops once enough replies have arrived, after 15 s in all, or when the instance closes
        // the connection.
        while (replies.size() < answers && waited.elapsed() < 15000) {
            // A 200 ms pause without data is fine while the connection stays open; only a closed
            // socket ends the loop early.
            if (!socket.waitForReadyRead(200) && socket.state() != QLocalSocket::ConnectedState) break;
            buffer += socket.readAll();
            qsizetype end;
            // Each complete line becomes one reply, and a line that is not a JSON object gives an
            // empty object; a partial trailing line stays in the buffer for the next read.
            while ((end = buffer.indexOf('\n')) >= 0) {
                replies << QJsonDocument::fromJson(buffer.left(end)).object();
                buffer.remove(0, end + 1);
            }
        }
        return replies;
    }

    // The request as the nobody user would send it: connects after setuid, so the
    // kernel records that user as the peer.
    QByteArray requestAsNobody(const QByteArray& line) {
        // The pipe carries the bytes the child reads from the socket back to the parent.
        int channel[2];
        if (::pipe(channel) != 0) return {};
        const QByteArray path = QFile::encodeName(socketPath());
        // Only the child changes its identity and talks to the socket; the parent just collects
        // the result.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            ::alarm(20);
            // Supplementary groups and the gid are dropped before the uid, since an unprivileged
            // process could no longer change them afterwards; exit code 10 reports that this step
            // failed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The address was zero-initialised and strncpy copies at most size - 1 bytes, so
            // sun_path always stays terminated.
            std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            // Exit code 11 keeps a failed connect apart from a failed identity change.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
            // The instance may refuse and close before the request is out: a failed
            // send is expected then, and its refusal is still there to read.
            (void)::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
            // Reads until end of file, which comes when the instance closes the connection;
            // everything read is forwarded to the pipe, and a short write exits with 13.
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
                if (::write(channel[1], buffer, size_t(got)) != got) ::_exit(13);
            }
            ::_exit(0);
        }
        ::close(channel[1]);
        // The parent already closed its copy of the write end, so this read sees end of file once
        // the child exits.
        QByteArray received;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, got);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that failed returns text instead of reply bytes; this text is not JSON, so the
        // caller's parse comes out empty and the message is printed.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "child failed with " + QByteArray::number(WEXITSTATUS(status));
        return received;
    }

    // Exports the instance's log into the root folder and returns its text, or an empty string
    // when the export fails.
    QString exportedLog() {
        const QString path = root.filePath("probe-log.txt");
        if (halcyrene({"logs", "export", path}).exit != 0) return {};
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        QProcessEnvironment core;
        core.insert("HALCYRENE_CORE_URLS", standin.primary.toString() + "," + standin.mirror.toString());
        core.insert("HALCYRENE_CORE_CA", standin.certPath());
        QVERIFY(instance.prepare(core));
    }

    void cleanupTestCase() { instance.stopAll(); }

    // Shows the processes' output only when the test just failed.
    void cleanup() { instance.showOutputOnFailure(); }

    // QtTest runs these slots in declaration order, so at this point no instance has been started
    // yet.
    void withoutAnInstance_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList{"status"};
        QTest::newRow("status --json") << QStringList{"status", "--json"};
        QTest::newRow("quit") << QStringList{"quit"};
        QTest::newRow("open") << QStringList{"open", "/home"};
    }
    // Exit code 3 means nothing is running; none of these commands may start an instance. With
    // --json the same code and ok = false also appear in the JSON body, and the default of true
    // makes a missing "ok" fail.
    void withoutAnInstance() {
        QFETCH(QStringList, arguments);
        const Run run = halcyrene(arguments);
        QCOMPARE(run.exit, 3);
        QCOMPARE(run.err.trimmed(), QStringLiteral("HALCYRENE is not running"));
        if (arguments.contains("--json")) {
            QCOMPARE(run.json().value("exit").toInt(), 3);
            QCOMPARE(run.json().value("ok").toBool(true), false);
        }
    }

    // Each row holds the arguments, the standard input and a fragment of the expected error.
    void usageErrorsStartNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"} << QByteArray() << "Unknown command: frobnicate";
        QTest::newRow("missing e-mail") << QStringList{"login"} << QByteArray() << "Missing argument: EMAIL";
        QTest::newRow("password as an argument")
            << QStringList{"login", "a@b.test", "secret"} << QByteArray() << "Unexpected argument: secret";
        QTest::newRow("no password on standard input")
            << QStringList{"login", "a@b.test"} << QByteArray() << "No password given";
        QTest::newRow("half a command")
            << QStringList{"logs"} << QByteArray() << "Usage: halcyrene logs export PATH";
    }
    // A usage error exits with 2; the status check afterwards still exits with 3, which shows the
    // bad command started no instance.
    void usageErrorsStartNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const Run run = halcyrene(arguments, input);
        QCOMPARE(run.exit, 2);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QCOMPARE(halcyrene({"status"}).exit, 3);
    }

    // These run without an instance; the expected version text joins a literal with the build's
    // HC_APP_VERSION.
    void helpAndVersion() {
        const Run help = halcyrene({"--help"});
        QCOMPARE(help.exit, 0);
        QVERIFY(help.out.contains("login EMAIL"));
        QVERIFY(help.out.contains("logs export PATH"));
        const Run commandHelp = halcyrene({"login", "--help"});
        QCOMPARE(commandHelp.exit, 0);
        QVERIFY(commandHelp.out.startsWith("Usage: halcyrene login EMAIL"));
        const Run version = halcyrene({"--version"});
        QCOMPARE(version.exit, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("halcyrene " HC_APP_VERSION));
    }

    // The mask clears the owner bits, so any group or other permission left on the control folder
    // makes the comparison fail.
    void headlessInstanceAnswers() {
        QVERIFY(startHeadless());
        const QJsonObject data = status();
        QCOMPARE(field(data, "session.phase").toString(), QStringLiteral("unauthenticated"));
        QCOMPARE(field(data, "session.email"), QJsonValue(QJsonValue::Null));
        QCOMPARE(field(data, "instance.pid").toInteger(), headless.processId());
        QCOMPARE(field(data, "instance.headless").toBool(), true);
        QCOMPARE(field(data, "instance.window").toBool(), false);
        QFileInfo folder(controlDir());
        QCOMPARE(folder.permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                 QFileDevice::Permissions());
    }

    // A second --headless exits with 1 and leaves the first instance running and answering.
    void secondHeadlessIsRefused() {
        const Run second = halcyrene({"--headless"});
        QCOMPARE(second.exit, 1);
        QCOMPARE(second.err.trimmed(), QStringLiteral("HALCYRENE is already running"));
        QCOMPARE(headless.state(), QProcess::Running);
        QCOMPARE(halcyrene({"status"}).exit, 0);
    }

    // The password arrives as a line on standard input; a wrong one exits with 1 and leaves the
    // session unauthenticated.
    void wrongPasswordFails() {
        const Run run = halcyrene({"login", standin.demoEmail}, "not the password\n");
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err.trimmed(), QStringLiteral("Incorrect email or password"));
        QCOMPARE(phase(), QStringLiteral("unauthenticated"));
    }

    void signsInWithTheDemoAccount() {
        const Run run = halcyrene({"login", standin.demoEmail}, standin.demoPassword.toUtf8() + "\n");
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out.trimmed(), "Signed in as " + standin.demoEmail);

        const Run json = halcyrene({"status", "--json"});
        QCOMPARE(json.exit, 0);
        const QJsonObject answer = json.json();
        QCOMPARE(field(answer, "ok").toBool(), true);
        QCOMPARE(field(answer, "exit").toInt(), 0);
        QCOMPARE(field(answer, "data.session.phase").toString(), QStringLiteral("authenticated"));
        QCOMPARE(field(answer, "data.session.email").toString(), standin.demoEmail);
        // Only the first and last lines of the human status text are checked; the lines in between
        // are not pinned.
        const QString status = halcyrene({"status"}).out.trimmed();
        QVERIFY2(status.startsWith("Session: Signed in\nAccount: " + standin.demoEmail + "\n"),
                 qPrintable(status));
        QVERIFY2(status.endsWith("\nTunnel: Not connected\nScreen: /home"), qPrintable(status));
        QCOMPARE(field(answer, "data.tunnel.state").toString(), QStringLiteral("idle"));
        QCOMPARE(field(answer, "data.route").toString(), QStringLiteral("/home"));

        // Signed in already: a second sign-in changes nothing.
        const Run again = halcyrene({"login", standin.demoEmail}, standin.demoPassword.toUtf8() + "\n");
        QCOMPARE(again.exit, 1);
        QCOMPARE(again.err.trimmed(), QStringLiteral("Sign out first"));
    }

    // The hidden developer command goes where a tap would, through the redirect.
    void openGoesToARoute_data() {
        // Each row holds the route asked for, the expected exit, the line printed (standard output
        // on success, standard error on failure) and the route shown afterwards; a refused or
        // unknown route leaves /home on screen.
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a shell screen") << "/settings/about" << 0 << "Screen: /settings/about"
                                        << "/settings/about";
        QTest::newRow("sent elsewhere by the session")
            << "/login" << 1 << "/login is not available now; showing /home"
            << "/home";
        QTest::newRow("no such route") << "/nowhere" << 1 << "No screen has the route /nowhere"
                                       << "/home";
    }
    void openGoesToARoute() {
        QFETCH(QString, route);
        QFETCH(int, exit);
        QFETCH(QString, line);
        const Run run = halcyrene({"open", route});
        QCOMPARE(run.exit, exit);
        QCOMPARE((exit == 0 ? run.out : run.err).trimmed(), line);
        QTEST(field(status(), "route").toString(), "shown");
    }

    // Relies on the earlier login tests: the log must record the successful login but neither the
    // demo password nor the wrong one typed before it.
    void exportsTheLogOwnerOnlyWithoutPasswords() {
        // A relative path is the caller's folder, not the instance's.
        const Run run = halcyrene({"logs", "export", "exported.txt", "--json"}, {}, root.filePath("work"));
        QCOMPARE(run.exit, 0);
        const QString path = root.filePath("work/exported.txt");
        QCOMPARE(field(run.json(), "data.path").toString(), path);
        QFile file(path);
        // The exported file may be read and written by its owner only.
        QCOMPARE(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        QVERIFY(log.startsWith("HALCYRENE diagnostic log"));
        QVERIFY(log.contains("event:login_success"));
        QVERIFY(!log.contains(standin.demoPassword));
        QVERIFY(!log.contains("not the password"));

        const Run human = halcyrene({"logs", "export", path});
        QCOMPARE(human.out.trimmed(), "Log saved: " + path);
        // A missing parent folder is not created; the export fails with exit 1.
        const Run nowhere = halcyrene({"logs", "export", root.filePath("missing/log.txt")});
        QCOMPARE(nowhere.exit, 1);
        QCOMPARE(nowhere.err.trimmed(), "Could not write the log to " + root.filePath("missing/log.txt"));
    }

    // Each row pairs raw request bytes with the error text; the 70000-byte line is over the
    // 65536-byte cap.
    void badRequestsChangeNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << QByteArray("status\n") << "malformed request: not a JSON object";
        QTest::newRow("no version") << QByteArray("{\"command\":\"logout\"}\n")
                                    << "malformed request: no protocol version \"v\"";
        QTest::newRow("a later version") << QByteArray("{\"v\":2,\"command\":\"logout\"}\n")
                                         << "unsupported protocol version 2 (this instance speaks 1)";
        QTest::newRow("unknown command")
            << QByteArray("{\"v\":1,\"command\":\"format disk\"}\n") << "unknown command: format disk";
        QTest::newRow("wrong argument type")
            << QByteArray("{\"v\":1,\"command\":\"logs export\",\"args\":{\"path\":7}}\n")
            << "argument \"path\" must be a string";
        QTest::newRow("line over the cap") << QByteArray(70000, 'x') + "\n"
                                           << "request line longer than 65536 bytes";
    }
    // Each bad line gets exactly one reply, with ok = false and exit 2, and the session stays
    // signed in, so the rows naming logout did not sign out.
    void badRequestsChangeNothing() {
        QFETCH(QByteArray, bytes);
        const QList<QJsonObject> replies = rawRequest(bytes);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(field(replies[0], "ok").toBool(true), false);
        QCOMPARE(field(replies[0], "exit").toInt(), 2);
        QTEST(field(replies[0], "error").toString(), "error");
        QCOMPARE(phase(), QStringLiteral("authenticated"));
    }

    // Three lines go out in one write: the nonsense line in the middle gets exit 2 without closing
    // the connection, and the replies arrive in request order.
    void requestsOnOneConnectionAreAnsweredInOrder() {
        const QList<QJsonObject> replies =
            rawRequest("{\"v\":1,\"command\":\"status\"}\nnonsense\n{\"v\":1,\"command\":\"status\"}\n", 3);
        QCOMPARE(replies.size(), 3);
        QCOMPARE(field(replies[0], "exit").toInt(), 0);
        QCOMPARE(field(replies[1], "exit").toInt(), 2);
        QCOMPARE(field(replies[2], "data.session.phase").toString(), QStringLiteral("authenticated"));
    }

    // Switching to another user needs root. The folders are opened for traversal and the socket
    // for everyone, so only the instance's check of the peer's user can refuse; the modes go back
    // to 0700 before any assertion, so a failed check does not leave them open.
    void anotherUserIsRefused() {
        if (::geteuid() != 0) QSKIP("needs root, to connect as another user (nobody) from a child process");
        // Open the folders up as a careless setup might: the peer check must hold alone.
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(runtimeDir()).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(controlDir()).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(socketPath()).constData(), 0777) == 0);
        const QByteArray answer = requestAsNobody("{\"v\":1,\"command\":\"logout\",\"args\":{}}\n");
        ::chmod(QFile::encodeName(socketPath()).constData(), 0700);
        ::chmod(QFile::encodeName(controlDir()).constData(), 0700);
        ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
        ::chmod(QFile::encodeName(root.path()).constData(), 0700);

        // The answer is trimmed before parsing; a child failure text parses to an empty object,
        // and the raw bytes are printed instead.
        const QJsonObject reply = QJsonDocument::fromJson(answer.trimmed()).object();
        QVERIFY2(!reply.isEmpty(), answer.constData());
        QCOMPARE(field(reply, "ok").toBool(true), false);
        QCOMPARE(field(reply, "error").toString(),
                 QStringLiteral("permission denied: another user's instance"));
        QCOMPARE(phase(), QStringLiteral("authenticated"));
        // The instance also logs the refusal together with the peer's uid.
        QVERIFY(exportedLog().contains("Control connection refused: peer user 65534"));
    }

    // With no arguments the program starts the window; since an instance is running, it exits with
    // 0 and the running instance opens its window instead.
    void windowStartRaisesTheRunningInstance() {
        const Run second = halcyrene({});
        QCOMPARE(second.exit, 0);
        QCOMPARE(headless.state(), QProcess::Running);
        // The headless instance opened its window (offscreen here).
        QCOMPARE(field(status(), "instance.window").toBool(), true);
    }

    // The short one-second wait relies on quit returning only after the instance has ended.
    void quitStopsTheInstance() {
        const Run run = halcyrene({"quit"});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("HALCYRENE stopped"));
        // quit returns once the instance has ended.
        QVERIFY(headless.waitForFinished(1000));
        QCOMPARE(headless.exitStatus(), QProcess::NormalExit);
        QCOMPARE(headless.exitCode(), 0);
        QCOMPARE(halcyrene({"status"}).exit, 3);
    }

    // The headless process quit in the test above, so the instance that answers here is a
    // different process.
    void aCommandStartsAnInstanceAndTheTokensPersist() {
        // No instance: this command starts one in the background and goes on.
        const QString path = root.filePath("after-restart.txt");
        const Run run = halcyrene({"logs", "export", path});
        QCOMPARE(run.exit, 0);
        QVERIFY(QFile::exists(path));
        const QJsonObject data = status();
        QVERIFY(field(data, "instance.pid").toInteger() != headless.processId());
        // The tokens came back from the keyring: still signed in after the restart.
        QCOMPARE(field(data, "session.phase").toString(), QStringLiteral("authenticated"));
        QCOMPARE(field(data, "session.email").toString(), standin.demoEmail);
    }

    // The last test: it signs out, tries guest mode, signs out again and quits, so no instance
    // remains afterwards.
    void signsOutAndUsesGuestMode() {
        const Run logout = halcyrene({"logout"});
        QCOMPARE(logout.exit, 0);
        QCOMPARE(logout.out.trimmed(), QStringLiteral("Signed out"));
        QCOMPARE(phase(), QStringLiteral("unauthenticated"));

        const Run guest = halcyrene({"guest", "--json"});
        QCOMPARE(guest.exit, 0);
        QCOMPARE(field(guest.json(), "data.session.phase").toString(), QStringLiteral("guest"));
        QVERIFY(halcyrene({"status"}).out.startsWith("Session: Guest\n"));
        QCOMPARE(halcyrene({"logout"}).exit, 0);
        QCOMPARE(phase(), QStringLiteral("unauthenticated"));
        QCOMPARE(halcyrene({"quit"}).exit, 0);
    }
};

QTEST_GUILESS_MAIN(TestHeadlessInstance)
#include "tst_headless_instance.moc"

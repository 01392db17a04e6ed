// ctest-label: integration
// The engine stand-in on its own: what it accepts, what it prints, how it ends and
// how its Clash API answers.
#include "engine_standin_control.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A document of the shape the client writes.
QByteArray document(quint16 port, const QString& secret = "s3cr3t") {
    return QStringLiteral(
               R"({"log":{"level":"info","timestamp":true},)"
               R"("dns":{"servers":[{"type":"https","tag":"remote","server":"1.1.1.1"}],"final":"remote","strategy":"prefer_ipv4"},)"
               R"("inbounds":[{"type":"tun","interface_name":"halcyrene","address":["172.19.0.1/30"],"mtu":1400,)"
               R"("auto_route":true,"strict_route":true,"stack":"system"}],)"
               R"("outbounds":[{"type":"trojan","tag":"proxy","server":"tr.example.com","server_port":443,"password":"p"},)"
               R"({"type":"direct","tag":"direct"}],)"
               R"("route":{"rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"}],"auto_detect_interface":true,"final":"proxy"},)"
               R"("experimental":{"clash_api":{"external_controller":"127.0.0.1:%1"%2}}})")
        .arg(port)
        .arg(secret.isEmpty() ? QString() : ",\"secret\":\"" + secret + '"')
        .toUtf8();
}

// The document after the DNS-leak mend: DNS over HTTPS through the proxy, and a server
// dialled directly that resolves the proxy's own host name.
QByteArray mendedDocument(quint16 port) {
    QByteArray text = document(port);
    text.replace(R"({"type":"https","tag":"remote","server":"1.1.1.1"})",
                 R"({"type":"https","tag":"remote","server":"1.1.1.1","detour":"proxy"},)"
                 R"({"type":"local","tag":"bootstrap"})");
    text.replace(R"("route":{)", R"("route":{"default_domain_resolver":"bootstrap",)");
    return text;
}

// Replaces each `edits[2i]` with `edits[2i + 1]`; false when one is not in the text.
bool applyEdits(QByteArray& text, const QStringList& edits) {
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
        if (!text.contains(edits[i].toUtf8())) return false;
        text.replace(edits[i].toUtf8(), edits[i + 1].toUtf8());
    }
    return true;
}

struct Reply {
    int status = 0; // 0: no answer in time; kRefused: the connection was refused
    QByteArray body;
};

constexpr int kRefused = -1;

Reply call(const QByteArray& method, quint16 port, const QString& path, const QByteArray& authorization,
           int waitMs = 5000) {
    QNetworkAccessManager http;
    http.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(port) + path));
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply =
        http.sendCustomRequest(request, method, method == "PUT" ? QByteArray("{}") : QByteArray());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    Reply result;
    if (reply->isFinished()) {
        result.status = reply->error() == QNetworkReply::ConnectionRefusedError
                            ? kRefused
                            : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
    }
    reply->abort();
    delete reply;
    return result;
}

class Standin {
public:
    explicit Standin(const QByteArray& documentText, const QStringList& environment = {}) {
        QFile file(m_dir.filePath("config.json"));
        file.open(QIODevice::WriteOnly);
        file.write(documentText);
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(HC_BIN_DIR) + "/engine-standin", {"run", "-c", file.fileName()});
        m_process.waitForStarted(5000);
        m_pid = m_process.processId();
    }

    ~Standin() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until stderr or stdout contains `text`.
    bool waitFor(const QByteArray& text, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!(err.contains(text) || out.contains(text))) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) break;
            m_process.waitForReadyRead(50);
            read();
        }
        read();
        return err.contains(text) || out.contains(text);
    }

    // Waits for the end; the exit code, or -1 when it did not end or crashed.
    int exitCode(int ms = 10000) {
        if (!m_process.waitForFinished(ms) && m_process.state() != QProcess::NotRunning) return -1;
        read();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString configPath() const { return m_dir.filePath("config.json"); }

    QByteArray err;
    QByteArray out;

private:
    void read() {
        err += m_process.readAllStandardError();
        out += m_process.readAllStandardOutput();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    qint64 m_pid = 0;
};

} // namespace

class TestEngineStandin : public QObject {
    Q_OBJECT
private slots:
    void refusesDocumentsTheEngineWouldRefuse_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("not JSON") << "{\"log\""
                                  << "{\"log\"{" << QByteArray("decode config");
        QTest::newRow("unknown top-level key")
            << R"({"log")"
            << R"({"ntp2":{},"log")" << QByteArray("unknown field \"ntp2\"");
        QTest::newRow("renamed route") << R"("route":)"
                                       << R"("route2":)" << QByteArray("unknown field \"route2\"");
        QTest::newRow("no TUN inbound")
            << R"("type":"tun")"
            << R"("type":"mixed")" << QByteArray("expected exactly one tun inbound");
        QTest::newRow("TUN without address") << R"("address":["172.19.0.1/30"],)"
                                             << "" << QByteArray("inbounds[tun]: missing address");
        QTest::newRow("final is not proxy")
            << R"("final":"proxy")"
            << R"("final":"direct")" << QByteArray("expected the tag \"proxy\"");
        QTest::newRow("final names nothing")
            << R"("final":"proxy")"
            << R"("final":"nowhere")" << QByteArray("outbound not found: nowhere");
        QTest::newRow("no proxy outbound") << R"("tag":"proxy")"
                                           << R"("tag":"relay")" << QByteArray("outbound not found: proxy");
        QTest::newRow("duplicate tag")
            << R"("tag":"direct")"
            << R"("tag":"proxy")" << QByteArray("duplicate outbound/endpoint tag: proxy");
        QTest::newRow("unknown rule action")
            << R"("action":"sniff")"
            << R"("action":"sniffle")" << QByteArray("unknown action sniffle");
        QTest::newRow("Clash API not on loopback")
            << "\"external_controller\":\"127.0.0.1:"
            << "\"external_controller\":\"0.0.0.0:" << QByteArray("not a loopback address");
        QTest::newRow("Clash API without port")
            << "\"external_controller\":\"127.0.0.1:"
            << "\"external_controller\":\"127.0.0.1-" << QByteArray("not host:port");
    }

    void refusesDocumentsTheEngineWouldRefuse() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, reason);
        QByteArray text = document(freePort());
        QVERIFY(text.contains(from.toUtf8()));
        text.replace(from.toUtf8(), to.toUtf8());
        Standin standin(text);
        QCOMPARE(standin.exitCode(), 1);
        QVERIFY2(standin.err.contains("FATAL"), standin.err.constData());
        QVERIFY2(standin.err.contains(reason), standin.err.constData());
        QVERIFY(!standin.err.contains("sing-box started"));
    }

    void refusesAMissingDocument() {
        QProcess process;
        process.start(QStringLiteral(HC_BIN_DIR) + "/engine-standin",
                      {"run", "-c", "/nonexistent/config.json"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("read config at /nonexistent/config.json"));
    }

    void printsTheStartLineAsTheEngineDoes() {
        Standin standin(document(freePort()));
        QVERIFY(standin.waitFor("sing-box started"));
        static const QRegularExpression shape(
            "^[+-]\\d{4} \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \x1b\\[36mINFO\x1b\\[0m sing-box started "
            "\\(\\d+\\.\\d\\ds\\)$",
            QRegularExpression::MultilineOption);
        QVERIFY2(shape.match(QString::fromUtf8(standin.err)).hasMatch(), standin.err.constData());
        QVERIFY(standin.out.isEmpty());
    }

    void endsWithZeroOnAStopSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void endsWithZeroOnAStopSignal() {
        QFETCH(int, signal);
        Standin standin(document(freePort()));
        QVERIFY(standin.waitFor("sing-box started"));
        standin.signal(signal);
        QCOMPARE(standin.exitCode(), 0);
    }

    void scriptedEndings_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("code");
        QTest::newRow("exit before start") << QStringList{"ENGINE_STANDIN_EXIT_BEFORE_START=7"} << false << 7;
        QTest::newRow("exit after start") << QStringList{"ENGINE_STANDIN_EXIT_AFTER_START=5"} << true << 5;
        QTest::newRow("Clash API port refused")
            << QStringList{"ENGINE_STANDIN_REFUSE_CLASH_API=1"} << false << 1;
        QTest::newRow("bad script") << QStringList{"ENGINE_STANDIN_START_DELAY_MS=soon"} << false << 1;
    }

    void scriptedEndings() {
        QFETCH(QStringList, environment);
        QFETCH(bool, started);
        QFETCH(int, code);
        Standin standin(document(freePort()), environment);
        QCOMPARE(standin.exitCode(), code);
        QCOMPARE(standin.err.contains("sing-box started"), started);
    }

    void aPortInUseEndsIt() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        Standin standin(document(holder.serverPort()));
        QCOMPARE(standin.exitCode(), 1);
        QVERIFY(standin.err.contains("start clash-server"));
    }

    void ignoresSigtermWhenScripted() {
        Standin standin(document(freePort()), {"ENGINE_STANDIN_IGNORE_SIGTERM=1"});
        QVERIFY(standin.waitFor("sing-box started"));
        standin.signal(SIGTERM);
        QCOMPARE(standin.exitCode(300), -1);
        standin.signal(SIGINT);
        QCOMPARE(standin.exitCode(), 0);
    }

    void startsOnStdoutWhenScripted() {
        Standin standin(document(freePort()),
                        {"ENGINE_STANDIN_START_STREAM=stdout", "ENGINE_STANDIN_START_DELAY_MS=200"});
        QVERIFY(standin.waitFor("sing-box started"));
        QVERIFY(standin.out.contains("sing-box started"));
        QVERIFY(!standin.err.contains("sing-box started"));
    }

    void clashApiAnswers_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("body");
        const QByteArray bearer = "Bearer s3cr3t";
        QTest::newRow("delay") << QStringList() << QByteArray("GET") << "/proxies/proxy/delay?timeout=5000"
                               << bearer << 200 << QByteArray(R"({"delay":42})");
        QTest::newRow("scripted delay")
            << QStringList{"ENGINE_STANDIN_DELAY_MS=120"} << QByteArray("GET")
            << "/proxies/proxy/delay?timeout=5000" << bearer << 200 << QByteArray(R"({"delay":120})");
        QTest::newRow("delay over the test's limit")
            << QStringList{"ENGINE_STANDIN_DELAY_MS=120"} << QByteArray("GET")
            << "/proxies/proxy/delay?timeout=100" << bearer << 504 << QByteArray(R"({"message":"Timeout"})");
        QTest::newRow("no secret") << QStringList() << QByteArray("GET")
                                   << "/proxies/proxy/delay?timeout=5000" << QByteArray() << 401
                                   << QByteArray(R"({"message":"Unauthorized"})");
        QTest::newRow("wrong secret")
            << QStringList() << QByteArray("PUT") << "/configs" << QByteArray("Bearer guess") << 401
            << QByteArray(R"({"message":"Unauthorized"})");
        QTest::newRow("reload") << QStringList() << QByteArray("PUT") << "/configs" << bearer << 204
                                << QByteArray();
        QTest::newRow("unknown proxy")
            << QStringList() << QByteArray("GET") << "/proxies/other/delay?timeout=5000" << bearer << 404
            << QByteArray(R"({"message":"Resource not found"})");
        QTest::newRow("no timeout") << QStringList() << QByteArray("GET") << "/proxies/proxy/delay" << bearer
                                    << 400 << QByteArray(R"({"message":"Body invalid"})");
        QTest::newRow("failing test: 503")
            << QStringList{"ENGINE_STANDIN_DELAY_FAILURE=503"} << QByteArray("GET")
            << "/proxies/proxy/delay?timeout=5000" << bearer << 503
            << QByteArray(R"({"message":"An error occurred in the delay test"})");
        QTest::newRow("failing test: 504")
            << QStringList{"ENGINE_STANDIN_DELAY_FAILURE=504"} << QByteArray("GET")
            << "/proxies/proxy/delay?timeout=5000" << bearer << 504 << QByteArray(R"({"message":"Timeout"})");
        QTest::newRow("failing test: stall")
            << QStringList{"ENGINE_STANDIN_DELAY_FAILURE=stall"} << QByteArray("GET")
            << "/proxies/proxy/delay?timeout=5000" << bearer << 0 << QByteArray();
        QTest::newRow("delay limit beyond 16 bits")
            << QStringList() << QByteArray("GET") << "/proxies/proxy/delay?timeout=32768" << bearer << 400
            << QByteArray(R"({"message":"Body invalid"})");
        QTest::newRow("delay limit of 0")
            << QStringList() << QByteArray("GET") << "/proxies/proxy/delay?timeout=0" << bearer << 504
            << QByteArray(R"({"message":"Timeout"})");
        QTest::newRow("close connections")
            << QStringList() << QByteArray("DELETE") << "/connections" << bearer << 204 << QByteArray();
        QTest::newRow("close connections without secret")
            << QStringList() << QByteArray("DELETE") << "/connections" << QByteArray() << 401
            << QByteArray(R"({"message":"Unauthorized"})");
        QTest::newRow("stall leaves the reload alone")
            << QStringList{"ENGINE_STANDIN_DELAY_FAILURE=stall"} << QByteArray("PUT") << "/configs" << bearer
            << 204 << QByteArray();
    }

    void clashApiAnswers() {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const quint16 port = freePort();
        Standin standin(document(port), environment);
        QVERIFY(standin.waitFor("sing-box started"));
        const Reply reply = call(method, port, path, authorization, status == 0 ? 500 : 5000);
        QCOMPARE(reply.status, status);
        QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(body));
    }

    void withoutSecretTheApiIsOpen() {
        const quint16 port = freePort();
        Standin standin(document(port, QString()));
        QVERIFY(standin.waitFor("sing-box started"));
        QCOMPARE(call("GET", port, "/proxies/proxy/delay?timeout=5000", {}).status, 200);
    }

    void writesConnectionLinesWhenScripted() {
        Standin standin(document(freePort()), {"ENGINE_STANDIN_CONNECTION_LINES=2"});
        QVERIFY(standin.waitFor("WARN"));
        QCOMPARE(standin.err.count("inbound connection to www.example.com:443"), 2);
    }

    void printsTheVersionText() {
        QProcess process;
        process.start(QStringLiteral(HC_BIN_DIR) + "/engine-standin", {"version"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("sing-box version 1.13.0-halcyrene-standin\n"
                                                             "\n"
                                                             "Environment: engine-standin\n"
                                                             "Tags: halcyrene_standin\n"));
    }

    void stagedClashApiAnswers_data() {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status"); // 0: no answer; kRefused: connection refused
        QTest::addColumn<QByteArray>("body");
        const QString delay = "/proxies/proxy/delay?timeout=5000";
        QTest::newRow("delay figure") << QJsonObject{{"delay_ms", 250}} << QByteArray("GET") << delay << 200
                                      << QByteArray(R"({"delay":250})");
        QTest::newRow("delay of 0 is a failed test")
            << QJsonObject{{"delay_ms", 0}} << QByteArray("GET") << delay << 503
            << QByteArray(R"({"message":"An error occurred in the delay test"})");
        QTest::newRow("delay: 503") << QJsonObject{{"delay_answer", 503}} << QByteArray("GET") << delay << 503
                                    << QByteArray(R"({"message":"An error occurred in the delay test"})");
        QTest::newRow("delay: 504") << QJsonObject{{"delay_answer", 504}} << QByteArray("GET") << delay << 504
                                    << QByteArray(R"({"message":"Timeout"})");
        QTest::newRow("delay: 400") << QJsonObject{{"delay_answer", 400}} << QByteArray("GET") << delay << 400
                                    << QByteArray(R"({"message":"Body invalid"})");
        QTest::newRow("delay: 404") << QJsonObject{{"delay_answer", 404}} << QByteArray("GET") << delay << 404
                                    << QByteArray(R"({"message":"Resource not found"})");
        QTest::newRow("delay: hang") << QJsonObject{{"delay_answer", "hang"}} << QByteArray("GET") << delay
                                     << 0 << QByteArray();
        QTest::newRow("reload: 503") << QJsonObject{{"configs_answer", 503}} << QByteArray("PUT")
                                     << "/configs" << 503
                                     << QByteArray(R"({"message":"An error occurred in the delay test"})");
        QTest::newRow("reload: hang") << QJsonObject{{"configs_answer", "hang"}} << QByteArray("PUT")
                                      << "/configs" << 0 << QByteArray();
        QTest::newRow("close connections: 404")
            << QJsonObject{{"connections_answer", 404}} << QByteArray("DELETE") << "/connections" << 404
            << QByteArray(R"({"message":"Resource not found"})");
        QTest::newRow("refused while the process lives")
            << QJsonObject{{"clash_api", "refuse"}} << QByteArray("GET") << delay << kRefused << QByteArray();
    }

    void stagedClashApiAnswers() {
        QFETCH(QJsonObject, script);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        EngineStandinControl control;
        QVERIFY(control.setScript(script));
        const quint16 port = freePort();
        Standin standin(document(port));
        QVERIFY(standin.waitFor("sing-box started"));
        const Reply reply = call(method, port, path, "Bearer s3cr3t", status == 0 ? 500 : 5000);
        QCOMPARE(reply.status, status);
        QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(body));
        QVERIFY(standin.running());
        // Answered or not, a call that arrived is counted.
        QCOMPARE(control.requests(QString::fromLatin1(method) + ' ' + QUrl(path).path(), 1),
                 status == kRefused ? 0 : 1);
    }

    void followsScriptChangesWhileRunning() {
        EngineStandinControl control;
        QVERIFY(control.setScript({{"delay_ms", 10}}));
        const quint16 port = freePort();
        Standin standin(document(port));
        QVERIFY(standin.waitFor("sing-box started"));
        const QString delay = "/proxies/proxy/delay?timeout=5000";
        const QByteArray bearer = "Bearer s3cr3t";
        QCOMPARE(call("GET", port, delay, bearer).body, QByteArray(R"({"delay":10})"));

        QVERIFY(control.setScript({{"delay_ms", 20}}));
        QTRY_COMPARE_WITH_TIMEOUT(call("GET", port, delay, bearer).body, QByteArray(R"({"delay":20})"), 2000);
        QVERIFY(control.setScript({{"clash_api", "refuse"}}));
        QTRY_COMPARE_WITH_TIMEOUT(call("GET", port, delay, bearer).status, kRefused, 2000);
        QVERIFY(control.setScript({{"delay_answer", 504}}));
        QTRY_COMPARE_WITH_TIMEOUT(call("GET", port, delay, bearer).status, 504, 2000);
        QVERIFY(standin.running());
        QCOMPARE(control.launches().size(), 1);
    }

    void refusingDropsOpenConnections() {
        EngineStandinControl control;
        QVERIFY(control.setScript({{"delay_answer", "hang"}}));
        const quint16 port = freePort();
        Standin standin(document(port));
        QVERIFY(standin.waitFor("sing-box started"));
        QNetworkAccessManager http;
        http.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(
            QUrl("http://127.0.0.1:" + QString::number(port) + "/proxies/proxy/delay?timeout=5000"));
        request.setRawHeader("Authorization", "Bearer s3cr3t");
        std::unique_ptr<QNetworkReply> reply(http.get(request));
        QTRY_COMPARE_WITH_TIMEOUT(control.requests("GET /proxies/proxy/delay"), 1, 2000);
        QVERIFY(!reply->isFinished());
        QVERIFY(control.setScript({{"clash_api", "refuse"}}));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 2000);
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }

    void keepsTheScriptWhenAChangeCannotBeRead() {
        EngineStandinControl control;
        QVERIFY(control.setScript({{"delay_ms", 10}}));
        const quint16 port = freePort();
        Standin standin(document(port));
        QVERIFY(standin.waitFor("sing-box started"));
        QFile script(control.path() + "/script.json");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(R"({"delay_ms": "soon"})");
        script.close();
        QVERIFY(standin.waitFor("script kept"));
        QVERIFY(standin.err.contains("script.json: delay_ms must be a whole number"));
        QCOMPARE(call("GET", port, "/proxies/proxy/delay?timeout=5000", "Bearer s3cr3t").body,
                 QByteArray(R"({"delay":10})"));
    }

    void readsTheCurrentScriptAtEachLaunch() {
        EngineStandinControl control;
        const quint16 port = freePort();
        const QString delay = "/proxies/proxy/delay?timeout=5000";
        QVERIFY(control.setScript({{"delay_ms", 11}}));
        {
            Standin first(document(port));
            QVERIFY(first.waitFor("sing-box started"));
            QCOMPARE(call("GET", port, delay, "Bearer s3cr3t").body, QByteArray(R"({"delay":11})"));
            first.signal(SIGTERM);
            QCOMPARE(first.exitCode(), 0);
        }
        QVERIFY(control.setScript({{"delay_ms", 22}}));
        Standin second(document(port));
        QVERIFY(second.waitFor("sing-box started"));
        QCOMPARE(call("GET", port, delay, "Bearer s3cr3t").body, QByteArray(R"({"delay":22})"));
        QCOMPARE(control.launches().size(), 2);
    }

    void scriptsEachLaunchOnItsOwn() {
        EngineStandinControl control;
        const QJsonArray perLaunch{
            QJsonObject{{"start_line", "never"}, {"die_after_ms", 20}, {"die_exit_code", 3}},
            QJsonObject{{"delay_ms", 6}}};
        QVERIFY(control.setScript({{"delay_ms", 5}, {"per_launch", perLaunch}}));
        const QString delay = "/proxies/proxy/delay?timeout=5000";
        Standin first(document(freePort()));
        QCOMPARE(first.exitCode(), 3);
        QVERIFY(!first.err.contains("sing-box started"));
        for (const QByteArray expected : {R"({"delay":6})", R"({"delay":5})"}) {
            const quint16 port = freePort();
            Standin next(document(port));
            QVERIFY(next.waitFor("sing-box started"));
            QCOMPARE(call("GET", port, delay, "Bearer s3cr3t").body, expected);
        }
    }

    void stagedDeath_data() {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("code");
        QTest::newRow("before the start line")
            << QJsonObject{{"start_delay_ms", 5000}, {"die_after_ms", 50}, {"die_exit_code", 9}} << false
            << 9;
        QTest::newRow("after the start line")
            << QJsonObject{{"die_after_ms", 150}, {"die_exit_code", 4}} << true << 4;
        QTest::newRow("with code 0") << QJsonObject{{"die_after_ms", 50}, {"die_exit_code", 0}} << true << 0;
    }

    void stagedDeath() {
        QFETCH(QJsonObject, script);
        QFETCH(bool, started);
        QFETCH(int, code);
        EngineStandinControl control;
        QVERIFY(control.setScript(script));
        Standin standin(document(freePort()));
        QCOMPARE(standin.exitCode(), code);
        QCOMPARE(standin.err.contains("sing-box started"), started);
        const QJsonObject launch = control.launch(1);
        QCOMPARE(launch["exit_reason"].toString(), "scripted death");
        QCOMPARE(launch["exit_code"].toInt(-1), code);
        QCOMPARE(launch["start_line_ms"].isNull(), !started);
    }

    void stagesDeathWhileRunning() {
        EngineStandinControl control;
        Standin standin(document(freePort()));
        QVERIFY(standin.waitFor("sing-box started"));
        QVERIFY(control.setScript({{"die_after_ms", 20}, {"die_exit_code", 6}}));
        QCOMPARE(standin.exitCode(), 6);
    }

    void holdsBackTheStartLineUntilTold() {
        EngineStandinControl control;
        QVERIFY(control.setScript({{"start_line", "never"}}));
        Standin standin(document(freePort()));
        QVERIFY(!standin.waitFor("sing-box started", 300));
        QVERIFY(standin.running());
        QVERIFY(control.setScript({{"start_line", "print"}}));
        QVERIFY(standin.waitFor("sing-box started"));
    }

    void delaysTheStartLine() {
        EngineStandinControl control;
        QVERIFY(control.setScript({{"start_delay_ms", 200}}));
        Standin standin(document(freePort()));
        QVERIFY(standin.waitFor("sing-box started"));
        const QJsonObject launch = control.launch(1);
        QVERIFY(launch["start_line_ms"].toInteger() - launch["started_ms"].toInteger() >= 200);
    }

    void countsTheCallsOfEachLaunch() {
        EngineStandinControl control;
        const quint16 port = freePort();
        const QString delay = "/proxies/proxy/delay?timeout=5000";
        const QByteArray bearer = "Bearer s3cr3t";
        {
            Standin first(document(port));
            QVERIFY(first.waitFor("sing-box started"));
            QCOMPARE(call("GET", port, delay, bearer).status, 200);
            QCOMPARE(call("GET", port, delay, bearer).status, 200);
            QCOMPARE(call("PUT", port, "/configs", bearer).status, 204);
            QCOMPARE(call("DELETE", port, "/connections", bearer).status, 204);
            QCOMPARE(call("PUT", port, "/configs", "Bearer guess").status, 401);
            first.signal(SIGTERM);
            QCOMPARE(first.exitCode(), 0);
            const QJsonObject launch = control.launch(1);
            QCOMPARE(launch["launch"].toInt(), 1);
            QCOMPARE(launch["pid"].toInteger(), first.pid());
            QCOMPARE(launch["config"].toString(), first.configPath());
            QVERIFY(launch["started_ms"].toInteger() <= launch["start_line_ms"].toInteger());
            QVERIFY(launch["start_line_ms"].toInteger() <= launch["ended_ms"].toInteger());
        }
        Standin second(document(port));
        QVERIFY(second.waitFor("sing-box started"));
        QCOMPARE(call("GET", port, delay, {}).status, 401);

        QCOMPARE(control.requests("GET /proxies/proxy/delay"), 3);
        QCOMPARE(control.requests("GET /proxies/proxy/delay", 1), 2);
        QCOMPARE(control.requests("GET /proxies/proxy/delay", 2), 1);
        QCOMPARE(control.requests("PUT /configs"), 2);
        QCOMPARE(control.requests("DELETE /connections", 1), 1);
        QCOMPARE(control.requests("PUT /configs", 1, "unauthorized"), 1);
        QCOMPARE(control.requests("GET /proxies/proxy/delay", 1, "unauthorized"), 0);
        QCOMPARE(control.requests("GET /proxies/proxy/delay", 0, "unauthorized"), 1);
        QCOMPARE(control.launch(2)["pid"].toInteger(), second.pid());
        QVERIFY(control.launch(2)["exit_reason"].isNull());
    }

    void recordsHowALaunchEnded_data() {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("code");
        QTest::newRow("stop signal") << QJsonObject() << QStringList() << QStringList() << "stop signal" << 0;
        QTest::newRow("stop signal, scripted code")
            << QJsonObject{{"stop_exit_code", 3}} << QStringList() << QStringList() << "stop signal" << 3;
        QTest::newRow("refused document")
            << QJsonObject() << QStringList() << QStringList{R"("type":"tun")", R"("type":"mixed")"}
            << "config refused" << 1;
        QTest::newRow("bad script") << QJsonObject{{"delay_answer", "soon"}} << QStringList() << QStringList()
                                    << "bad script" << 1;
        QTest::newRow("exit before start")
            << QJsonObject() << QStringList{"ENGINE_STANDIN_EXIT_BEFORE_START=7"} << QStringList()
            << "scripted exit before start" << 7;
        QTest::newRow("Clash API port refused")
            << QJsonObject() << QStringList{"ENGINE_STANDIN_REFUSE_CLASH_API=1"} << QStringList()
            << "clash api listen failed" << 1;
    }

    void recordsHowALaunchEnded() {
        QFETCH(QJsonObject, script);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, edits);
        QFETCH(QString, reason);
        QFETCH(int, code);
        EngineStandinControl control;
        QVERIFY(control.setScript(script));
        QByteArray text = document(freePort());
        QVERIFY(applyEdits(text, edits));
        Standin standin(text, environment);
        if (reason == QLatin1String("stop signal")) {
            QVERIFY(standin.waitFor("sing-box started"));
            standin.signal(SIGTERM);
        }
        QCOMPARE(standin.exitCode(), code);
        const QJsonObject launch = control.launch(1);
        QCOMPARE(launch["pid"].toInteger(), standin.pid());
        QCOMPARE(launch["exit_reason"].toString(), reason);
        QCOMPARE(launch["exit_code"].toInt(-1), code);
        QVERIFY(launch["ended_ms"].toInteger() >= launch["started_ms"].toInteger());
    }

    void refusesAControlItCannotRead_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("not JSON") << QByteArray("{") << QStringList() << QByteArray("script.json: ");
        QTest::newRow("unknown key") << QByteArray(R"({"dealy_ms": 5})") << QStringList()
                                     << QByteArray("script.json: unknown key dealy_ms");
        QTest::newRow("status out of range")
            << QByteArray(R"({"delay_answer": 302})") << QStringList()
            << QByteArray(R"(delay_answer must be "ok", "hang" or a status from 400 to 599)");
        QTest::newRow("unknown key for a later launch")
            << QByteArray(R"({"per_launch": [{}, {"die": 1}]})") << QStringList()
            << QByteArray("script.json: unknown key per_launch[1].die");
        QTest::newRow("no control folder")
            << QByteArray() << QStringList{"ENGINE_STANDIN_CONTROL=/nonexistent"}
            << QByteArray("ENGINE_STANDIN_CONTROL names no folder: /nonexistent");
    }

    void refusesAControlItCannotRead() {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, reason);
        EngineStandinControl control;
        QFile file(control.path() + "/script.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        Standin standin(document(freePort()), environment);
        QCOMPARE(standin.exitCode(), 1);
        QVERIFY2(standin.err.contains("FATAL"), standin.err.constData());
        QVERIFY2(standin.err.contains(reason), standin.err.constData());
    }

    void dnsRules_data() {
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("reason"); // empty: it starts
        const QString defaultResolver = R"("default_domain_resolver":"bootstrap",)";
        const QString bootstrap = R"({"type":"local","tag":"bootstrap"})";
        // Deprecated in 1.12 and fatal in 1.13 unless the engine's variable allows it.
        const QByteArray missingResolver =
            "missing `route.default_domain_resolver` or `domain_resolver` in dial fields is deprecated";
        QTest::newRow("mended shape") << QStringList() << QStringList() << QByteArray();
        QTest::newRow("UDP bootstrap")
            << QStringList{bootstrap, R"({"type":"udp","tag":"bootstrap","server":"9.9.9.9"})"}
            << QStringList() << QByteArray();
        QTest::newRow("default resolver as an object")
            << QStringList{R"("default_domain_resolver":"bootstrap")",
                           R"("default_domain_resolver":{"server":"bootstrap"})"}
            << QStringList() << QByteArray();
        QTest::newRow("a resolver on every outbound")
            << QStringList{defaultResolver,     "",
                           R"("password":"p")", R"("password":"p","domain_resolver":"bootstrap")",
                           R"("tag":"direct")", R"("tag":"direct","domain_resolver":"bootstrap")"}
            << QStringList() << QByteArray();
        QTest::newRow("two servers, no default resolver")
            << QStringList{defaultResolver, ""} << QStringList() << missingResolver;
        QTest::newRow("two servers, no default resolver, deprecation allowed")
            << QStringList{defaultResolver, ""}
            << QStringList{"ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER=true"} << QByteArray();
        QTest::newRow("a resolver on the proxy only")
            << QStringList{defaultResolver, "", R"("password":"p")",
                           R"("password":"p","domain_resolver":"bootstrap")"}
            << QStringList() << missingResolver;
        QTest::newRow("default resolver names nothing")
            << QStringList{R"("default_domain_resolver":"bootstrap")",
                           R"("default_domain_resolver":"nowhere")"}
            << QStringList() << QByteArray("create service: default domain resolver not found: nowhere");
        QTest::newRow("detour names nothing")
            << QStringList{R"("detour":"proxy")", R"("detour":"nowhere")"} << QStringList()
            << QByteArray("start service: outbound detour not found: nowhere");
        QTest::newRow("detour to the empty direct outbound")
            << QStringList{bootstrap, R"({"type":"local","tag":"bootstrap","detour":"direct"})"}
            << QStringList()
            << QByteArray("start service: detour to an empty direct outbound makes no sense");
        QTest::newRow("bootstrap by host name")
            << QStringList{bootstrap, R"({"type":"https","tag":"bootstrap","server":"dns.example"})"}
            << QStringList()
            << QByteArray("create service: missing domain resolver for domain server address");
        QTest::newRow("DNS final names nothing")
            << QStringList{R"("final":"remote")", R"("final":"nowhere")"} << QStringList()
            << QByteArray("start service: default DNS server not found: nowhere");
        QTest::newRow("unknown DNS server type")
            << QStringList{R"("type":"local")", R"("type":"doh")"} << QStringList()
            << QByteArray("unknown transport type: doh");
        QTest::newRow("unknown key in a DNS server")
            << QStringList{R"("tag":"bootstrap")", R"("tag":"bootstrap","adress":"9.9.9.9")"} << QStringList()
            << QByteArray("json: unknown field \"adress\"");
    }

    void dnsRules() {
        QFETCH(QStringList, edits);
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, reason);
        QByteArray text = mendedDocument(freePort());
        QVERIFY(applyEdits(text, edits));
        Standin standin(text, environment);
        if (reason.isEmpty()) {
            QVERIFY2(standin.waitFor("sing-box started"), standin.err.constData());
            QCOMPARE(standin.err.contains("is deprecated"), !environment.isEmpty());
            return;
        }
        QCOMPARE(standin.exitCode(), 1);
        QVERIFY2(standin.err.contains("FATAL"), standin.err.constData());
        QVERIFY2(standin.err.contains(reason), standin.err.constData());
        QVERIFY(!standin.err.contains("sing-box started"));
    }
};

QTEST_GUILESS_MAIN(TestEngineStandin)
#include "tst_engine_standin.moc"

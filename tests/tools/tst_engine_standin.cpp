// ctest-label: integration
// The engine stand-in on its own: what it accepts, what it prints, how it ends and
// how its Clash API answers.
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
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

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A document of the shape the client writes, with `edit` applied to its text.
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

struct Reply {
    int status = 0;
    QByteArray body;
};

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
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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

    QByteArray err;
    QByteArray out;

private:
    void read() {
        err += m_process.readAllStandardError();
        out += m_process.readAllStandardOutput();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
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
};

QTEST_GUILESS_MAIN(TestEngineStandin)
#include "tst_engine_standin.moc"

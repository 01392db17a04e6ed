// ctest-label: integration
// The stand-in runs every document the client writes: `halcyrene-links config LINK`
// prints it, the stand-in reads it and reports started. Each is also run with the DNS
// section the client writes after a DNS-leak mend.
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(HC_BIN_DIR "/halcyrene-links"), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList keysOf(const QByteArray& json) {
    // In written order; QJsonObject would sort them.
    QStringList keys;
    const auto document = nlohmann::ordered_json::parse(json.constData(), json.constData() + json.size());
    for (auto it = document.begin(); it != document.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// DNS over HTTPS through the proxy, and a server dialled directly that resolves the
// proxy's own host name.
QByteArray withMendedDns(const QByteArray& json) {
    auto document = nlohmann::ordered_json::parse(json.constData(), json.constData() + json.size());
    document["dns"]["servers"] = nlohmann::ordered_json::array({
        {{"type", "https"}, {"tag", "remote"}, {"server", "1.1.1.1"}, {"detour", "proxy"}},
        {{"type", "local"}, {"tag", "bootstrap"}},
    });
    document["route"]["default_domain_resolver"] = "bootstrap";
    return QByteArray::fromStdString(document.dump());
}

struct Engine {
    bool started = false;
    int exitCode = -1;
    QByteArray errors;
};

// Runs the stand-in on `document` until it reports started or ends, then stops it.
Engine runStandin(QByteArray document) {
    // Tests run side by side: each stand-in gets its own port.
    document.replace("\"127.0.0.1:47983\"", "\"127.0.0.1:" + QByteArray::number(freePort()) + '"');
    QTemporaryDir dir;
    QFile file(dir.filePath("halcyrene_singbox.json"));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(document);
    file.close();
    QProcess engine;
    engine.start(QStringLiteral(HC_BIN_DIR "/engine-standin"), {"run", "-c", file.fileName()});
    Engine result;
    QDeadlineTimer deadline(10000);
    while (!result.errors.contains("sing-box started") && engine.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        engine.waitForReadyRead(50);
        result.errors += engine.readAllStandardError();
    }
    result.started = result.errors.contains("sing-box started");
    engine.terminate();
    engine.waitForFinished(5000);
    result.errors += engine.readAllStandardError();
    result.exitCode = engine.exitStatus() == QProcess::NormalExit ? engine.exitCode() : -1;
    return result;
}

const QStringList kPlainKeys{"log", "dns", "inbounds", "outbounds", "route", "experimental"};
const QStringList kEndpointKeys{"log", "dns", "inbounds", "endpoints", "outbounds", "route", "experimental"};

} // namespace

class TestEngineStandinDocuments : public QObject {
    Q_OBJECT
private slots:
    void runsTheClientsDocument_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("vless reality")
            << "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@203.0.113.10:443?type=tcp&security=reality"
               "&pbk=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&sid=6ba85179e30d4fc2&fp=chrome&sni=www."
               "example.com"
               "&flow=xtls-rprx-vision#DE"
            << kPlainKeys;
        QTest::newRow("vless grpc")
            << "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@grpc.example.com:443?type=grpc"
               "&serviceName=svc&security=tls"
            << kPlainKeys;
        QTest::newRow("trojan ws")
            << "trojan://p%40ss@tr.example.com:443?sni=tr.example.com&type=ws&path=/t#T" << kPlainKeys;
        QTest::newRow("shadowsocks") << "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.4:8388#SS" << kPlainKeys;
        QTest::newRow("hysteria2") << "hysteria2://pw@hy.example.com:443?sni=hy.example.com&obfs=salamander"
                                      "&obfs-password=ob#HY2"
                                   << kPlainKeys;
        QTest::newRow("tuic") << "tuic://6ba7b810-9dad-11d1-80b4-00c04fd430c8:pw@tuic.example.com:443?sni=t"
                                 "&congestion_control=bbr&alpn=h3"
                              << kPlainKeys;
        QTest::newRow("socks") << "socks5://dXNlcjpwYXNz@127.0.0.1:1080" << kPlainKeys;
        QTest::newRow("http") << "https://u:p@proxy.example.com" << kPlainKeys;
        QTest::newRow("wireguard")
            << "wireguard://AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8@162.159.192.1:2408"
               "?publickey=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&address=172.16.0.2"
               "&mtu=1280#WARP"
            << kEndpointKeys;
    }

    void runsTheClientsDocument() {
        QFETCH(QString, link);
        QFETCH(QStringList, keys);
        const Run tool = runTool({"config", link});
        QCOMPARE(tool.exitCode, 0);
        QVERIFY(tool.err.isEmpty());
        const QByteArray document = tool.out.trimmed();
        QCOMPARE(keysOf(document), keys);
        const QJsonObject clash = QJsonDocument::fromJson(document)["experimental"]["clash_api"].toObject();
        QCOMPARE(clash["external_controller"].toString(), "127.0.0.1:47983");
        QCOMPARE(clash["secret"].toString().size(), 64);

        for (const QByteArray& variant : {document, withMendedDns(document)}) {
            const Engine engine = runStandin(variant);
            QVERIFY2(engine.started, engine.errors.constData());
            QCOMPARE(engine.exitCode, 0);
        }
    }

    // With two DNS servers the engine needs to be told which one resolves the proxy's name.
    void refusesTheMendedDnsWithoutItsResolver() {
        const Run tool = runTool({"config", "trojan://p%40ss@tr.example.com:443?sni=tr.example.com#T"});
        QCOMPARE(tool.exitCode, 0);
        QByteArray document = withMendedDns(tool.out.trimmed());
        QVERIFY(document.contains(R"("default_domain_resolver":"bootstrap")"));
        document.replace(R"(,"default_domain_resolver":"bootstrap")", "");
        const Engine engine = runStandin(document);
        QVERIFY(!engine.started);
        QCOMPARE(engine.exitCode, 1);
        QVERIFY2(engine.errors.contains("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER=true"),
                 engine.errors.constData());
    }

    void refusesWhatTheEngineCannotRun() {
        const Run tool =
            runTool({"config", "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@h.example:443?type=xhttp"});
        QCOMPARE(tool.exitCode, 2);
        QVERIFY(tool.out.isEmpty());
        QVERIFY(tool.err.contains("not supported by singBox"));
    }
};

QTEST_GUILESS_MAIN(TestEngineStandinDocuments)
#include "tst_engine_standin_documents.moc"

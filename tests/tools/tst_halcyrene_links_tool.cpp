// ctest-label: integration
// Runs the halcyrene-links executable the way scripts do.
#include <QProcess>
#include <QTest>

namespace {

struct Result {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

Result runTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(HC_BIN_DIR "/halcyrene-links"), arguments);
    if (!process.waitForStarted(10000)) return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

const QByteArray kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

} // namespace

class TestHalcyreneLinksTool : public QObject {
    Q_OBJECT
private slots:
    void commands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");

        QTest::newRow("parse")
            << QStringList{"parse", " trojan://pw@h:8443?sni=s#x "} << QByteArray() << 0
            << QByteArray(
                   R"({"protocol":"trojan","server":"h","serverPort":8443,"credential":"pw","network":"tcp",)"
                   R"("security":"tls","sni":"s","insecure":false,"alterId":0,"addresses":[]})"
                   "\n")
            << QByteArray();
        QTest::newRow("parse rejected") << QStringList{"parse", "example.com"} << QByteArray() << 2
                                        << QByteArray() << QByteArray("not a share link\n");
        QTest::newRow("parse unknown scheme")
            << QStringList{"parse", "Foo://x"} << QByteArray() << 2 << QByteArray()
            << QByteArray("unsupported share link scheme: foo\n");
        QTest::newRow("parse non-ASCII in the port")
            << QStringList{"parse", QString::fromLatin1("vless://id@h:1\xff")} << QByteArray() << 2
            << QByteArray() << QByteArray("malformed share link\n");
        QTest::newRow("outbound")
            << QStringList{"outbound", "vless://id@h?security=reality&pbk=" + kKey} << QByteArray() << 0
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
                          R"("reality":{"enabled":true,"public_key":")" +
                          kKey +
                          R"("}}})"
                          "\n")
            << QByteArray();
        QTest::newRow("outbound unsupported")
            << QStringList{"outbound", "vless://id@h?type=xhttp"} << QByteArray() << 2 << QByteArray()
            << QByteArray(
                   "UnsupportedByEngineException: vless (xhttp transport) is not supported by singBox\n");
        QTest::newRow("outbound rejected")
            << QStringList{"outbound", "vmess://!"} << QByteArray() << 2 << QByteArray()
            << QByteArray("could not decode vmess:// payload: invalid Base64\n");
        QTest::newRow("extract") << QStringList{"extract"}
                                 << QByteArray("vless://a@h\r\nhttps://x\n\n  trojan://b@h  \nnothing\n") << 0
                                 << QByteArray("vless://a@h\ntrojan://b@h\n") << QByteArray();
        QTest::newRow("extract Base64") << QStringList{"extract"} << QByteArray("wg://k@h\nss://x").toBase64()
                                        << 0 << QByteArray("wg://k@h\nss://x\n") << QByteArray();
        QTest::newRow("locations")
            << QStringList{"locations"}
            << QByteArray("vless://id@h1#%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%20Berlin\n"
                          "vless://id@h:bad\nhy2://p@h2\n")
            << 0
            << QByteArray(
                   R"({"id":"99ce37cf96b432fb4f60223867317f68","region":"DE","country":"Germany","city":"Berlin",)"
                   R"("online":true,"isAuto":false,"isCustom":true,)"
                   R"("link":"vless://id@h1#%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%20Berlin"})"
                   "\n") +
                   QByteArray(
                       R"({"id":"9bbf9da1d9795540879a3905bb4af638","region":"","country":"h2","city":"HY2","online":true,)"
                       R"("isAuto":false,"isCustom":true,"link":"hy2://p@h2"})"
                       "\n")
            << QByteArray();
        QTest::newRow("no command") << QStringList{} << QByteArray() << 1 << QByteArray()
                                    << QByteArray("usage");
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"} << QByteArray() << 1 << QByteArray() << QByteArray("usage");
        QTest::newRow("parse without link")
            << QStringList{"parse"} << QByteArray() << 1 << QByteArray() << QByteArray("usage");
        QTest::newRow("extract with an argument")
            << QStringList{"extract", "x"} << QByteArray() << 1 << QByteArray() << QByteArray("usage");
    }
    void commands() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Result result = runTool(arguments, input);
        QCOMPARE(result.status, QProcess::NormalExit);
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 1) {
            QVERIFY(result.err.startsWith(err));
            return;
        }
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, out);
    }

    void hostileInput_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("input");
        QByteArray binary;
        for (int i = 0; i < 1 << 16; ++i)
            binary.append(char((i * 7919) & 0xFF));
        QByteArray bigBody;
        for (int i = 0; i < 100000; ++i)
            bigBody += "vless://id@h" + QByteArray::number(i) + "#\xff\xfe%FF\n";
        QTest::newRow("extract binary") << "extract" << binary;
        QTest::newRow("locations binary") << "locations" << binary;
        QTest::newRow("locations broken UTF-8 lines") << "locations" << bigBody;
        QTest::newRow("extract 8 MB of one line") << "extract" << QByteArray(8 << 20, 'A');
    }
    void hostileInput() {
        QFETCH(QString, command);
        QFETCH(QByteArray, input);
        const Result result = runTool({command}, input);
        QCOMPARE(result.status, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestHalcyreneLinksTool)
#include "tst_halcyrene_links_tool.moc"

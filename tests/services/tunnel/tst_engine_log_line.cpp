// ctest-label: unit
#include "services/tunnel/engine_log_line.h"

#include <QTest>

class TestEngineLogLine : public QObject {
    Q_OBJECT
private slots:
    void decidesWhatTheLogKeeps_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("startLine");

        QTest::newRow("start line, coloured")
            << "+0000 2025-01-31 12:00:00 \x1b[36mINFO\x1b[0m sing-box started (0.21s)"
            << "+0000 2025-01-31 12:00:00 INFO sing-box started (0.21s)" << true << true;
        QTest::newRow("start line, bare") << "sing-box started"
                                          << "sing-box started" << true << true;
        QTest::newRow("connection line") << "-0500 2025-01-31 12:00:01 \x1b[36mINFO\x1b[0m [3312 0ms] "
                                            "inbound/tun[0]: inbound connection to "
                                            "www.example.com:443"
                                         << "-0500 2025-01-31 12:00:01 INFO [3312 0ms] inbound/tun[0]: "
                                            "inbound connection to <host>"
                                         << false << false;
        QTest::newRow("debug line")
            << "+0100 2025-01-31 12:00:01 \x1b[37mDEBUG\x1b[0m dns: exchange example.org"
            << "+0100 2025-01-31 12:00:01 DEBUG dns: exchange <host>" << false << false;
        QTest::newRow("warning") << "+0000 2025-01-31 12:00:02 \x1b[33mWARN\x1b[0m router: slow"
                                 << "+0000 2025-01-31 12:00:02 WARN router: slow" << true << false;
        QTest::newRow("error") << "+0000 2025-01-31 12:00:02 \x1b[31mERROR\x1b[0m connection: refused"
                               << "+0000 2025-01-31 12:00:02 ERROR connection: refused" << true << false;
        QTest::newRow("fatal without timestamp")
            << "FATAL[0000] decode config: unknown field"
            << "FATAL[0000] decode config: unknown field" << true << false;
        QTest::newRow("info without timestamp") << "INFO[0001] inbound connection to 10.0.0.1:53"
                                                << "INFO[0001] inbound connection to <ip>" << false << false;
        QTest::newRow("no level word") << "panic: runtime error"
                                       << "panic: runtime error" << true << false;
        QTest::newRow("level word inside message") << "something INFO else"
                                                   << "something INFO else" << true << false;
    }

    void decidesWhatTheLogKeeps() {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        QFETCH(bool, kept);
        QFETCH(bool, startLine);
        const EngineLogLine line(raw);
        QCOMPARE(line.text(), text);
        QCOMPARE(line.belongsInLog(), kept);
        QCOMPARE(line.isStartLine(), startLine);
    }

    // Kept lines name no destination, yet still say what went wrong.
    void keptLinesNameNoDestination_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        const QString at = QStringLiteral("+0000 2025-01-31 12:00:02 ");

        QTest::newRow("open connection, host name and address")
            << at +
                   "\x1b[31mERROR\x1b[0m [3312 5ms] connection: open connection to www.example.com:443 using "
                   "outbound/vless[proxy]: dial tcp 203.0.113.10:443: connect: connection refused"
            << at + "ERROR [3312 5ms] connection: open connection to <host> using outbound/vless[proxy]: "
                    "dial tcp <ip>: connect: connection refused";
        QTest::newRow("failed lookup")
            << at + "WARN dns: lookup api.example.org: exchange failed: context deadline exceeded"
            << at + "WARN dns: lookup <host>: exchange failed: context deadline exceeded";
        QTest::newRow("IPv6 with port") << at + "ERROR dial tcp [2001:db8::1]:443: i/o timeout"
                                        << at + "ERROR dial tcp <ip>: i/o timeout";
        QTest::newRow("bare IPv6 with zone")
            << at + "WARN route fe80::1%eth0 unreachable" << at + "WARN route <ip> unreachable";
        QTest::newRow("full IPv6") << at + "WARN to 2001:db8:0:0:0:0:0:1 failed"
                                   << at + "WARN to <ip> failed";
        QTest::newRow("address at the end of a sentence")
            << at + "ERROR no route to 198.51.100.7." << at + "ERROR no route to <ip>.";
        QTest::newRow("URL: the authority goes, the path stays")
            << at + "ERROR Head \"https://www.gstatic.com/generate_204\": EOF"
            << at + "ERROR Head \"https://<host>/generate_204\": EOF";
        QTest::newRow("punycode name")
            << at + "ERROR dial xn--80ak6aa92e.xn--p1ai:443 failed" << at + "ERROR dial <host> failed";
        QTest::newRow("link id") << at + "ERROR vless: user 6ba7b810-9dad-11d1-80b4-00c04fd430c8 refused"
                                 << at + "ERROR vless: user <id> refused";
        QTest::newRow("a time of day stays")
            << at + "WARN retry at 12:30:00" << at + "WARN retry at 12:30:00";
        QTest::newRow("a version stays")
            << at + "WARN sing-box 1.13.2 outdated" << at + "WARN sing-box 1.13.2 outdated";
        QTest::newRow("the configuration path stays")
            << "FATAL[0000] decode config at /run/user/1000/halcyrene/halcyrene_singbox.json: unknown field"
            << "FATAL[0000] decode config at /run/user/1000/halcyrene/halcyrene_singbox.json: unknown field";
        QTest::newRow("a crash report's frames stay")
            << "main.main()\t/usr/local/go/src/runtime/proc.go:250 +0x1d"
            << "main.main()\t/usr/local/go/src/runtime/proc.go:250 +0x1d";
        QTest::newRow("a crash report's destination goes") << "panic: dial tcp 10.1.2.3:8443: refused"
                                                           << "panic: dial tcp <ip>: refused";
    }

    void keptLinesNameNoDestination() {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        const EngineLogLine line(raw);
        QVERIFY(line.belongsInLog());
        QCOMPARE(line.text(), text);
    }
};

QTEST_GUILESS_MAIN(TestEngineLogLine)
#include "tst_engine_log_line.moc"

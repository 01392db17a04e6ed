// ctest-label: unit
#include "services/vpn/engine_log_line.h"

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
                                            "inbound connection to www.example.com:443"
                                         << false << false;
        QTest::newRow("debug line")
            << "+0100 2025-01-31 12:00:01 \x1b[37mDEBUG\x1b[0m dns: exchange example.org"
            << "+0100 2025-01-31 12:00:01 DEBUG dns: exchange example.org" << false << false;
        QTest::newRow("warning") << "+0000 2025-01-31 12:00:02 \x1b[33mWARN\x1b[0m router: slow"
                                 << "+0000 2025-01-31 12:00:02 WARN router: slow" << true << false;
        QTest::newRow("error") << "+0000 2025-01-31 12:00:02 \x1b[31mERROR\x1b[0m connection: refused"
                               << "+0000 2025-01-31 12:00:02 ERROR connection: refused" << true << false;
        QTest::newRow("fatal without timestamp")
            << "FATAL[0000] decode config: unknown field"
            << "FATAL[0000] decode config: unknown field" << true << false;
        QTest::newRow("info without timestamp")
            << "INFO[0001] inbound connection to 10.0.0.1:53"
            << "INFO[0001] inbound connection to 10.0.0.1:53" << false << false;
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
};

QTEST_GUILESS_MAIN(TestEngineLogLine)
#include "tst_engine_log_line.moc"

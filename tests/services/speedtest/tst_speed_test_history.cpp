// ctest-label: unit
#include "services/speedtest/speed_test_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The minute identifies the record; the date, location and 24 ms latency are the same for all.
SpeedTestRecord record(int minute, std::optional<double> down = 94.1) {
    return {.at = QDateTime(QDate(2026, 12, 17), QTime(10, minute), Qt::UTC),
            .locationId = "de-fra-1",
            .locationName = "Frankfurt",
            .countryCode = "DE",
            .latencyMs = 24,
            .downloadMbps = down,
            .uploadMbps = std::nullopt};
}

} // namespace

// Each file lives under a temporary directory created for the test case.
class TestSpeedTestHistory : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Neither directory exists before the first history writes. keepsTheLastTestsAcrossRuns then
    // finds it created with mode 0700.
    QString path(const QString& name) { return dir.filePath("cache/halcyrene/" + name); }

private slots:
    // Newest first, at most the capacity, and the same after reading the file back.
    void keepsTheLastTestsAcrossRuns() {
        const QString file = path("history.json");
        {
            // A capacity of 3 with five adds: minutes 4, 3 and 2 remain, newest first. changed is
            // emitted on every add, including those that drop the oldest.
            SpeedTestHistory history(file, 3);
            QSignalSpy changed(&history, &SpeedTestHistory::changed);
            for (int minute = 0; minute < 5; ++minute)
                history.add(record(minute, minute == 4 ? std::nullopt : std::optional(10.0 + minute)));
            QCOMPARE(changed.size(), 5);
            QCOMPARE(history.records().size(), 3);
            QCOMPARE(history.records().first().at.time().minute(), 4);
            QCOMPARE(history.records().last().at.time().minute(), 2);
        }
        // The first instance is gone by now, so this one sees only what reached the file.
        SpeedTestHistory reread(file, 3);
        QCOMPARE(reread.records().size(), 3);
        QCOMPARE(reread.records().first(), record(4, std::nullopt));
        QCOMPARE(reread.records()[1], record(3, 13.0));

        // Where the user connects is nobody else's business.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        // Masking with 0777 drops the file-type bits; 0600 is read and write for the owner only.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("cache/halcyrene")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);
    }

    void unreadableFileStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{{{");
        QTest::newRow("no list") << QByteArray(R"({"v": 1})");
        QTest::newRow("entries without a time") << QByteArray(R"({"v": 1, "tests": [{"download_mbps": 3}]})");
    }
    void unreadableFileStartsEmpty() {
        QFETCH(QByteArray, content);
        // The data tag with spaces replaced names the file, so each row writes its own file.
        const QString file = path(QString("bad-%1.json").arg(QTest::currentDataTag()).replace(' ', '-'));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        SpeedTestHistory history(file);
        QVERIFY(history.records().isEmpty());
        // After an unreadable file, an add writes a history that reads back with one record.
        history.add(record(1));
        QCOMPARE(SpeedTestHistory(file).records().size(), 1);
    }

    void figuresReadTolerantly() {
        // A text latency and a negative download are read as absent, while the valid upload is
        // kept. The time with Z is read as UTC.
        const auto read = SpeedTestRecord::fromJson(QJsonObject{{"at", "2026-12-17T10:30:00.000Z"},
                                                                {"latency_ms", "fast"},
                                                                {"download_mbps", -3},
                                                                {"upload_mbps", 12.5}});
        QVERIFY(read);
        QCOMPARE(read->latencyMs, std::optional<int>());
        QCOMPARE(read->downloadMbps, std::optional<double>());
        QCOMPARE(read->uploadMbps, std::optional<double>(12.5));
        QCOMPARE(read->at, QDateTime(QDate(2026, 12, 17), QTime(10, 30), Qt::UTC));
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestHistory)
#include "tst_speed_test_history.moc"

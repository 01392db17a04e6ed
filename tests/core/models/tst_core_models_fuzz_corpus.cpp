// ctest-label: unit
// Replays the seed corpus of the Core record fuzz target through the same entry
// function, so every normal run checks what the fuzzer checks.
#include "../../../fuzz/core_models/core_models_fuzz_entry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestCoreModelsFuzzCorpus : public QObject {
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestCoreModelsFuzzCorpus::replay_data() {
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(HC_SOURCE_DIR "/fuzz/core_models/corpus"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(files.size() >= 10, "seed corpus missing");
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << corpus.filePath(file);
}

void TestCoreModelsFuzzCorpus::replay() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(hc_core_models_fuzz::run(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())),
             0);
}

QTEST_GUILESS_MAIN(TestCoreModelsFuzzCorpus)
#include "tst_core_models_fuzz_corpus.moc"

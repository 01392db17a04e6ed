// ctest-label: unit
// ctest-libs: halcyrene_links_fuzz_entry
// Replays the fuzz seed corpus through the fuzz entry, compiled without the fuzzer:
// every seed must pass the same invariants the fuzzer checks.
#include "fuzz_entry.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestLinksFuzzCorpus : public QObject {
    Q_OBJECT
private slots:
    void replay_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(HC_SOURCE_DIR "/links/fuzz/corpus"));
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), "no seed corpus");
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
    void replay() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        links::fuzzLinksOne(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            std::size_t(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(TestLinksFuzzCorpus)
#include "tst_links_fuzz_corpus.moc"

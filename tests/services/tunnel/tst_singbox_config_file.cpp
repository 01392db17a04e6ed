// ctest-label: unit
#include "services/tunnel/singbox_config_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using nlohmann::ordered_json;

namespace {
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

const ordered_json kDocument = {{"log", {{"level", "info"}, {"timestamp", true}}}, {"name", "Zürich ✓"}};
} // namespace

class TestSingBoxConfigFile : public QObject {
    Q_OBJECT
private slots:
    void writesCompactUtf8PrivatelyUnderItsName() {
        QTemporaryDir dir;
        const QString path = SingBoxConfigFile::write(dir.path(), kDocument);
        QCOMPARE(path, QDir(dir.path()).filePath("halcyrene_singbox.json"));
        QCOMPARE(readFile(path),
                 QByteArray(R"({"log":{"level":"info","timestamp":true},"name":"Zürich ✓"})"));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QVERIFY(S_ISREG(modeOf(path)));
        // Nothing else is left in the folder (no temporary file).
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"halcyrene_singbox.json"});
    }

    void replacesTheEarlierDocument() {
        QTemporaryDir dir;
        SingBoxConfigFile::write(dir.path(), {{"first", 1}, {"padding", std::string(500, 'x')}});
        const QString path = SingBoxConfigFile::write(dir.path(), {{"second", 2}});
        QCOMPARE(readFile(path), QByteArray(R"({"second":2})"));
    }

    void replacesAPlantedLinkWithoutWritingThroughIt() {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString victim = QDir(elsewhere.path()).filePath("victim");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched");
        file.close();
        QVERIFY(QFile::link(victim, QDir(dir.path()).filePath("halcyrene_singbox.json")));

        const QString path = SingBoxConfigFile::write(dir.path(), kDocument);
        QVERIFY(S_ISREG(modeOf(path)));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QCOMPARE(readFile(victim), QByteArray("untouched"));
    }

    void makesAnOpenFolderPrivate() {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        SingBoxConfigFile::write(dir.path(), kDocument);
        QCOMPARE(modeOf(dir.path()) & 07777, mode_t(0700));
    }

    void refusesFoldersItCannotMakePrivate_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no folder") << "empty";
        QTest::newRow("folder is a link") << "link";
        QTest::newRow("below a file") << "file";
    }

    void refusesFoldersItCannotMakePrivate() {
        QFETCH(QString, kind);
        QTemporaryDir base;
        QString directory;
        if (kind == "link") {
            QVERIFY(QDir(base.path()).mkdir("real"));
            directory = QDir(base.path()).filePath("linked");
            QVERIFY(QFile::link(QDir(base.path()).filePath("real"), directory));
        } else if (kind == "file") {
            QFile file(QDir(base.path()).filePath("plain"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            directory = file.fileName() + "/below";
        }
        QVERIFY_THROWS_EXCEPTION(ConfigWriteError, SingBoxConfigFile::write(directory, kDocument));
        QVERIFY(!QFile::exists(QDir(base.path()).filePath("real/halcyrene_singbox.json")));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxConfigFile)
#include "tst_singbox_config_file.moc"

// ctest-label: unit
#include "platform/engine_locator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Creates `folder`/sing-box; executable or not.
QString plant(const QString& folder, bool executable) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("sing-box");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) permissions |= QFileDevice::ExeOwner;
    file.setPermissions(permissions);
    return path;
}
} // namespace

class TestEngineLocator : public QObject {
    Q_OBJECT
private slots:
    void namesTheLinuxExecutable() { QCOMPARE(EngineLocator::executableName(), "sing-box"); }

    void findsTheEngine_data() {
        QTest::addColumn<bool>("besideClient");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<bool>("onPathExecutable");
        QTest::addColumn<QString>("expected"); // "client", "path" or "none"
        QTest::newRow("next to the client") << true << false << false << "client";
        QTest::newRow("next to the client wins over PATH") << true << true << true << "client";
        QTest::newRow("on PATH only") << false << true << true << "path";
        QTest::newRow("on PATH but not executable") << false << true << false << "none";
        QTest::newRow("nowhere") << false << false << false << "none";
    }

    void findsTheEngine() {
        QFETCH(bool, besideClient);
        QFETCH(bool, onPath);
        QFETCH(bool, onPathExecutable);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString client = root.filePath("client");
        const QString emptyBin = root.filePath("empty-bin");
        const QString bin = root.filePath("bin");
        QDir().mkpath(client);
        QDir().mkpath(emptyBin);
        const QString besidePath = besideClient ? plant(client, false) : QString();
        const QString pathPath = onPath ? plant(bin, onPathExecutable) : QString();

        const std::optional<QString> found = EngineLocator::find(client, {emptyBin, bin});
        if (expected == "none")
            QVERIFY(!found);
        else
            QCOMPARE(found.value_or(QString()), expected == "client" ? besidePath : pathPath);
    }

    void ignoresAFolderNamedLikeTheEngine() {
        QTemporaryDir root;
        QDir(root.path()).mkpath("sing-box");
        QVERIFY(!EngineLocator::find(root.path(), {}));
    }

    void readsAbsoluteFoldersOfPath() {
        const QByteArray saved = qgetenv("PATH");
        qputenv("PATH", "/usr/local/bin::relative/bin:/usr/bin");
        const QStringList folders = EngineLocator::systemSearchPath();
        qputenv("PATH", saved);
        QCOMPARE(folders, (QStringList{"/usr/local/bin", "/usr/bin"}));
    }
};

QTEST_GUILESS_MAIN(TestEngineLocator)
#include "tst_engine_locator.moc"

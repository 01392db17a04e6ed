// ctest-label: unit
#include "platform/engine_locator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Creates `folder`/`name` with the given mode.
QString plant(const QString& folder, mode_t mode, const QString& name = QStringLiteral("sing-box")) {
    // Makes the folder first, since callers name folders that may not exist yet. The file holds
    // only a shebang line; the tests judge it only by its mode, place and owner.
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// A failed chmod is recorded by QVERIFY, which returns only from this helper, so the calling test
// runs on after the failure is recorded.
void setMode(const QString& path, mode_t mode) {
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}
} // namespace

class TestEngineLocator : public QObject {
    Q_OBJECT
private slots:
    // On Linux the executable name is the bare name, with no extension.
    void namesTheLinuxExecutable() { QCOMPARE(EngineLocator::executableName(), "sing-box"); }

    // Three places are tried in turn: the installed path, the client's folder, then the PATH
    // folders. A mode of 0 means nothing is planted there. In "installed but not executable here",
    // 0640 gives the owner (the test user) no execute bit, so the installed copy is passed over
    // and the client copy is taken. With 0750 the owner may execute it, and it wins.
    void findsTheEngine_data() {
        QTest::addColumn<mode_t>("installed"); // 0: absent
        QTest::addColumn<bool>("besideClient");
        QTest::addColumn<mode_t>("onPath");    // 0: absent
        QTest::addColumn<QString>("expected"); // "installed", "client", "path" or "none"
        QTest::newRow("installed copy wins") << mode_t(0750) << true << mode_t(0755) << "installed";
        QTest::newRow("installed but not executable here")
            << mode_t(0640) << true << mode_t(0755) << "client";
        QTest::newRow("next to the client") << mode_t(0) << true << mode_t(0) << "client";
        QTest::newRow("next to the client wins over PATH") << mode_t(0) << true << mode_t(0755) << "client";
        QTest::newRow("on PATH only") << mode_t(0) << false << mode_t(0755) << "path";
        // 0644 leaves the PATH file without any execute bit, and no other copy exists, so nothing
        // is found.
        QTest::newRow("on PATH but not executable") << mode_t(0) << false << mode_t(0644) << "none";
        QTest::newRow("nowhere") << mode_t(0) << false << mode_t(0) << "none";
    }

    void findsTheEngine() {
        QFETCH(mode_t, installed);
        QFETCH(bool, besideClient);
        QFETCH(mode_t, onPath);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString client = root.filePath("client");
        const QString emptyBin = root.filePath("empty-bin");
        const QString bin = root.filePath("bin");
        const QString lib = root.filePath("lib");
        QDir().mkpath(client);
        QDir().mkpath(emptyBin);
        // With nothing installed, a path under lib is still passed, so the installed path stays
        // first in the search order.
        const QString installedPath = installed ? plant(lib, installed) : lib + "/sing-box";
        // The file next to the client only has to exist.
        const QString besidePath = besideClient ? plant(client, 0644) : QString();
        // The PATH copy goes into bin, not emptyBin, so the PATH step must look past an empty
        // folder to find it.
        const QString pathPath = onPath ? plant(bin, onPath) : QString();

        // emptyBin is listed ahead of bin on purpose: the PATH step must step over a folder that
        // holds nothing.
        const EngineLocator::Result found = EngineLocator::find(client, {emptyBin, bin}, installedPath);
        // "none" is not a key here, so paths.value gives an empty QString, which equals
        // value_or(QString()) of an empty result.
        const QMap<QString, QString> paths{
            {"installed", installedPath}, {"client", besidePath}, {"path", pathPath}};
        QCOMPARE(found.path.value_or(QString()), paths.value(expected));
        // Looked at in order, up to the one taken.
        const QStringList order{installedPath, client + "/sing-box", "PATH"};
        // searched must be a prefix of the full order, with all PATH folders shown as the single
        // entry "PATH". A lookup that stops at the installed copy lists one entry; only when
        // nothing is found does the next line require all three.
        QCOMPARE(found.searched, order.mid(0, found.searched.size()));
        if (expected == "none") QCOMPARE(found.searched, order);
    }

    // The client folder and the only PATH folder are the same empty temporary folder, and the
    // installed path does not exist. The text lists every searched place, joined by ", " inside
    // parentheses.
    void namesWhatWasSearched() {
        QTemporaryDir root;
        const EngineLocator::Result found =
            EngineLocator::find(root.path(), {root.path()}, "/nonexistent/sing-box");
        QVERIFY(!found.path);
        QCOMPARE(found.notFoundText(),
                 "sing-box not found (searched /nonexistent/sing-box, " + root.path() + "/sing-box, PATH)");
    }

    // A folder carrying the engine's name in the client folder is not taken, and with no PATH
    // folders and no installed path nothing else is found.
    void ignoresAFolderNamedLikeTheEngine() {
        QTemporaryDir root;
        QDir(root.path()).mkpath("sing-box");
        QVERIFY(!EngineLocator::find(root.path(), {}, {}).path);
    }

    // An empty entry (the "::") and a relative folder are dropped, and the rest keep their order.
    // PATH is restored before the comparison, so a failing QCOMPARE cannot leave it changed.
    void readsAbsoluteFoldersOfPath() {
        const QByteArray saved = qgetenv("PATH");
        qputenv("PATH", "/usr/local/bin::relative/bin:/usr/bin");
        const QStringList folders = EngineLocator::systemSearchPath();
        qputenv("PATH", saved);
        QCOMPARE(folders, (QStringList{"/usr/local/bin", "/usr/bin"}));
    }

    // A program that gets CAP_NET_ADMIN must be one nobody else could have replaced.
    void skipsWhatOthersCouldReplace_data() {
        QTest::addColumn<mode_t>("fileMode");
        QTest::addColumn<mode_t>("folderMode");
        QTest::addColumn<mode_t>("parentMode");
        QTest::addColumn<QString>("reason"); // empty: taken; "%f" the file, "%d" the folder, "%p" the parent
        // A file is refused when the file, its folder or the folder above has the group or other
        // write bit set. For example, 0775 sets the group write bit on the file. A sticky folder
        // is accepted even when open to all.
        QTest::newRow("safe") << mode_t(0755) << mode_t(0755) << mode_t(0755) << "";
        QTest::newRow("file writable by group")
            << mode_t(0775) << mode_t(0755) << mode_t(0755) << "%f is writable by group or others";
        QTest::newRow("file writable by others")
            << mode_t(0757) << mode_t(0755) << mode_t(0755) << "%f is writable by group or others";
        QTest::newRow("folder writable by group")
            << mode_t(0755) << mode_t(0775) << mode_t(0755) << "%d is writable by group or others";
        QTest::newRow("folder above writable by others")
            << mode_t(0755) << mode_t(0755) << mode_t(0777) << "%p is writable by group or others";
        QTest::newRow("sticky folder above, as /tmp") << mode_t(0755) << mode_t(0755) << mode_t(01777) << "";
        QTest::newRow("sticky folder itself") << mode_t(0755) << mode_t(01777) << mode_t(0755) << "";
    }

    void skipsWhatOthersCouldReplace() {
        QFETCH(mode_t, fileMode);
        QFETCH(mode_t, folderMode);
        QFETCH(mode_t, parentMode);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const QString parent = root.filePath("parent");
        const QString folder = parent + "/bin";
        // plant makes parent and folder with default modes; the modes under test are set only
        // after the file exists.
        const QString file = plant(folder, fileMode);
        setMode(folder, folderMode);
        setMode(parent, parentMode);
        // The placeholders become the real paths, so the expected reason is the full text
        // unsafeReason returns.
        reason.replace("%f", file).replace("%d", folder).replace("%p", parent);

        QCOMPARE(EngineLocator::unsafeReason(file), reason);
        // With the folder as the only PATH entry, an unsafe file is not taken. It appears in
        // skipped as "<path>: <reason>".
        const EngineLocator::Result found = EngineLocator::find({}, {folder}, {});
        QCOMPARE(found.path.has_value(), reason.isEmpty());
        QCOMPARE(found.skipped, reason.isEmpty() ? QStringList() : QStringList{file + ": " + reason});
    }

    void skipsAFileOfAnotherUser() {
        // Only root can give a file to another uid, so the test is skipped for other users.
        if (::geteuid() != 0) QSKIP("needs root to give a file to another user");
        QTemporaryDir root;
        const QString file = plant(root.filePath("bin"), 0755);
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 12345, 12345), 0);
        QCOMPARE(EngineLocator::unsafeReason(file), file + " is owned by another user (uid 12345)");
        QVERIFY(!EngineLocator::find({}, {root.filePath("bin")}, {}).path);
        // The group-restricted copy is root's with the halcyrene group: that is fine.
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 0, 12345), 0);
        setMode(file, 0750);
        QCOMPARE(EngineLocator::unsafeReason(file), QString());
    }

    // A lookup is reused only while its engine passes every check again.
    void checksAFoundEngineAgain_data() {
        // change is "" for nothing, "remove", "file <octal mode>" or "folder <octal mode>",
        // applied after the first lookup.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("removed") << "remove" << false;
        QTest::newRow("no longer executable") << "file 0644" << false;
        QTest::newRow("file writable by others") << "file 0757" << false;
        QTest::newRow("folder writable by group") << "folder 0775" << false;
    }

    void checksAFoundEngineAgain() {
        QFETCH(QString, change);
        QFETCH(bool, usable);
        QTemporaryDir root;
        const QString folder = root.filePath("bin");
        const QString file = plant(folder, 0755);
        const EngineLocator::Result found = EngineLocator::find({}, {folder}, {});
        QCOMPARE(found.path.value_or(QString()), file);
        if (change == "remove") QVERIFY(QFile::remove(file));
        // mid(5) drops "file " and the rest is read as octal, so "file 0757" sets mode 0757.
        if (change.startsWith("file ")) setMode(file, mode_t(change.mid(5).toUInt(nullptr, 8)));
        // mid(7) drops "folder " before the octal mode is read.
        if (change.startsWith("folder ")) setMode(folder, mode_t(change.mid(7).toUInt(nullptr, 8)));
        // stillUsable judges the path from the earlier lookup against the file as it is now.
        QCOMPARE(EngineLocator::stillUsable(*found.path), usable);
    }

    void followsLinksBothWays_data() {
        // The link lives in bin and its target in opt. Each column opens one of the two folders to
        // everyone.
        QTest::addColumn<bool>("linkFolderOpen");
        QTest::addColumn<bool>("targetFolderOpen");
        QTest::newRow("both safe") << false << false;
        QTest::newRow("the link could be swapped") << true << false;
        QTest::newRow("the target could be swapped") << false << true;
    }

    void followsLinksBothWays() {
        QFETCH(bool, linkFolderOpen);
        QFETCH(bool, targetFolderOpen);
        QTemporaryDir root;
        const QString target = plant(root.filePath("opt"), 0755, "sing-box-1.13");
        QDir().mkpath(root.filePath("bin"));
        const QString link = root.filePath("bin/sing-box");
        // On Linux QFile::link makes a symbolic link from bin to the target in opt.
        QVERIFY(QFile::link(target, link));
        if (linkFolderOpen) setMode(root.filePath("bin"), 0777);
        if (targetFolderOpen) setMode(root.filePath("opt"), 0777);
        // Both the link's folder and the target's folder are checked, and the reason names
        // whichever folder is open. In every row at most one folder is open.
        const QString reason = EngineLocator::unsafeReason(link);
        if (!linkFolderOpen && !targetFolderOpen)
            QCOMPARE(reason, QString());
        else
            QCOMPARE(reason,
                     root.filePath(linkFolderOpen ? "bin" : "opt") + " is writable by group or others");
    }
};

QTEST_GUILESS_MAIN(TestEngineLocator)
#include "tst_engine_locator.moc"

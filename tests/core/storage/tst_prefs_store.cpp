/*
 * Exercises PrefsStore's static getters and setters against a PreferencesFile kept in a temporary
 * folder. It checks persistence across a reopen, deferred and batched saving, key removal, type
 * mismatches, recovery from a corrupt file, failed saves and file permissions. The fixture owns
 * the PreferencesFile and binds it into PrefsStore. reopen always unbinds and destroys the old
 * file before opening and binding a new one, so the new file is read back from disk. init clears
 * the logger and deletes any leftover file and its .corrupt copy, so each test starts with no
 * stored preferences. Setters return a pending result that the tests wait on with hc::waitFor.
 */
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/preferences_write_error.h"
#include "core/storage/prefs_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestPrefsStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The file PrefsStore is bound to; it is owned here so that the binding can be dropped before
    // the file is destroyed.
    std::unique_ptr<PreferencesFile> file;

    // The file sits in a config subfolder of the temporary dir; the corrupt-file test creates that
    // folder itself before writing there.
    QString path() const { return dir.path() + QStringLiteral("/config/preferences.json"); }
    void reopen() {
        // Unbinding comes first so PrefsStore never holds a pointer to a file that reset() has
        // just destroyed.
        PrefsStore::bind(nullptr);
        file.reset();
        file = PreferencesFile::open(path());
        PrefsStore::bind(file.get());
    }

private slots:
    // The console sink swallows output, while AppLogger::lines still records it for the warning
    // checks; removing both files stops state from an earlier test from leaking in.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".corrupt"));
        reopen();
    }
    void cleanup() {
        PrefsStore::bind(nullptr);
        file.reset();
    }

    // A missing key gives nullopt for string, int and double, but getBool returns its fallback,
    // which is false when none is passed.
    void absentValues() {
        QCOMPARE(PrefsStore::getString(QStringLiteral("k")), std::nullopt);
        QCOMPARE(PrefsStore::getInt(QStringLiteral("k")), std::nullopt);
        QCOMPARE(PrefsStore::getDouble(QStringLiteral("k")), std::nullopt);
        QCOMPARE(PrefsStore::getBool(QStringLiteral("k")), false);
        QCOMPARE(PrefsStore::getBool(QStringLiteral("k"), true), true);
    }

    // The quotes and non-ASCII text check escaping, and the whole-number double checks that 1.0
    // still reads back through getDouble after the reopen.
    void valuesSurviveAReopen() {
        hc::waitFor(PrefsStore::setString(QStringLiteral("s"), QStringLiteral("héllo \"quoted\"")));
        hc::waitFor(PrefsStore::setBool(QStringLiteral("b"), false));
        hc::waitFor(PrefsStore::setInt(QStringLiteral("i"), 42));
        hc::waitFor(PrefsStore::setDouble(QStringLiteral("d"), 1.15));
        hc::waitFor(PrefsStore::setDouble(QStringLiteral("whole"), 1.0));
        reopen();
        QCOMPARE(PrefsStore::getString(QStringLiteral("s")), QStringLiteral("héllo \"quoted\""));
        QCOMPARE(PrefsStore::getBool(QStringLiteral("b"), true), false);
        QCOMPARE(PrefsStore::getInt(QStringLiteral("i")), 42);
        QCOMPARE(PrefsStore::getDouble(QStringLiteral("d")), 1.15);
        QCOMPARE(PrefsStore::getDouble(QStringLiteral("whole")), 1.0);
    }

    // The in-memory value changes at once, but the save runs on a later turn of the event loop;
    // the file cannot exist yet because init deleted it.
    void readsSeeWritesAtOnce() {
        auto pending = PrefsStore::setString(QStringLiteral("s"), QStringLiteral("now"));
        QCOMPARE(PrefsStore::getString(QStringLiteral("s")), QStringLiteral("now"));
        QVERIFY(!QFile::exists(path())); // saved on a later turn of the loop
        hc::waitFor(std::move(pending));
        QVERIFY(QFile::exists(path()));
    }

    // Two setters made before the loop runs share one save, so saveFinished fires once and
    // completes both pending results.
    void writesInOneTurnAreSavedOnce() {
        QSignalSpy saved(file.get(), &PreferencesFile::saveFinished);
        auto a = PrefsStore::setInt(QStringLiteral("a"), 1);
        auto b = PrefsStore::setInt(QStringLiteral("b"), 2);
        hc::waitFor(std::move(a));
        hc::waitFor(std::move(b));
        QCOMPARE(saved.count(), 1);
    }

    void absentValueRemovesTheKey_data() {
        QTest::addColumn<bool>("asString");
        QTest::newRow("string") << true;
        QTest::newRow("int") << false;
    }
    // Setting nullopt removes the key from the file rather than storing an empty value; reopening
    // and calling file->contains checks what reached the disk.
    void absentValueRemovesTheKey() {
        QFETCH(bool, asString);
        const QString key = QStringLiteral("k");
        if (asString) {
            hc::waitFor(PrefsStore::setString(key, QStringLiteral("v")));
            hc::waitFor(PrefsStore::setString(key, std::nullopt));
        } else {
            hc::waitFor(PrefsStore::setInt(key, 7));
            hc::waitFor(PrefsStore::setInt(key, std::nullopt));
        }
        reopen();
        QVERIFY(!file->contains(key));
        QCOMPARE(PrefsStore::getString(key), std::nullopt);
        QCOMPARE(PrefsStore::getInt(key), std::nullopt);
    }

    // Values are not converted: the text "12" is not read as an int, 1.5 is not truncated to 1,
    // and getBool on text returns the fallback.
    void wrongTypesReadAsAbsent() {
        hc::waitFor(PrefsStore::setString(QStringLiteral("text"), QStringLiteral("12")));
        hc::waitFor(PrefsStore::setDouble(QStringLiteral("fraction"), 1.5));
        QCOMPARE(PrefsStore::getInt(QStringLiteral("text")), std::nullopt);
        QCOMPARE(PrefsStore::getBool(QStringLiteral("text"), true), true);
        QCOMPARE(PrefsStore::getInt(QStringLiteral("fraction")), std::nullopt);
    }

    void corruptFileStartsEmptyAndIsKeptUntilTheFirstWrite() {
        // The fixture's file is released first so that the broken bytes written below are what
        // reopen reads.
        PrefsStore::bind(nullptr);
        file.reset();
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile broken(path());
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Truncated JSON: an opening brace and one pair, then nothing after the trailing comma.
        broken.write("{\"language\": \"de\",");
        broken.close();

        reopen();
        QCOMPARE(PrefsStore::getString(QStringLiteral("language")), std::nullopt);
        // Reading the broken file logs a warning, leaves the store empty, keeps the original bytes
        // in place and writes a .corrupt copy.
        QVERIFY(AppLogger::lines().last().contains(QStringLiteral("[HC][warn] Preferences file unreadable")));
        QFile kept(path());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"language\": \"de\","));
        QVERIFY(QFile::exists(path() + QStringLiteral(".corrupt")));

        // The first write replaces the broken file with valid content that survives a reopen.
        hc::waitFor(PrefsStore::setString(QStringLiteral("language"), QStringLiteral("fr")));
        reopen();
        QCOMPARE(PrefsStore::getString(QStringLiteral("language")), QStringLiteral("fr"));
    }

    // A save that fails reaches every write waiting for it; the values stay in memory.
    void failedSaveFailsTheWaitingWrites_data() {
        // Two ways to make the save fail: a folder the owner cannot write into, or a plain file
        // where the folder should be.
        QTest::addColumn<QString>("blocker");
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("folder is a plain file") << "file";
    }
    void failedSaveFailsTheWaitingWrites() {
        QFETCH(QString, blocker);
        const QString folder = dir.path() + QStringLiteral("/blocked");
        if (blocker == "read-only") {
            // Root ignores permission bits, so the save would succeed and the test would prove
            // nothing.
            if (::geteuid() == 0) QSKIP("root writes into read-only folders");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // Opening a missing path in WriteOnly mode creates an empty plain file, so nothing can
            // later be created beneath that path.
            QFile plain(folder);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        auto blocked = PreferencesFile::open(folder + QStringLiteral("/preferences.json"));
        PrefsStore::bind(blocked.get());
        // Both writes are queued in the same turn, so they wait on one save and both receive its
        // error.
        auto first = PrefsStore::setString(QStringLiteral("a"), QStringLiteral("1"));
        auto second = PrefsStore::setBool(QStringLiteral("b"), true);
        QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, hc::waitFor(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, hc::waitFor(std::move(second)));
        QCOMPARE(PrefsStore::getString(QStringLiteral("a")), QStringLiteral("1"));
        QVERIFY(AppLogger::lines().last().contains(QStringLiteral("[HC][warn] Preferences write failed: ")));

        // The fixture's file is rebound before blocked is destroyed at the end of this method.
        // Write permission is restored so the temporary dir can delete the folder.
        PrefsStore::bind(file.get());
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // After a save, neither group nor others may read the file.
    void fileIsPrivateToTheUser() {
        hc::waitFor(PrefsStore::setBool(QStringLiteral("b"), true));
        QCOMPARE(QFile(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestPrefsStore)
#include "tst_prefs_store.moc"

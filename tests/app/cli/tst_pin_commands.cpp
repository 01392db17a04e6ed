// ctest-label: integration
// ctest-wrapper: keyring
#include "instance_fixture.h"

#include <QFile>

using cli_test::Run;

// The app lock's PIN through the real program: set, the commands it protects refused
// without it and run with it, the window locked and unlocked, wrong PINs leading to a wait
// that the refusal names, and the PIN removed. The commands that only show the connection
// never ask for it.
class TestPinCommands : public QObject {
    Q_OBJECT

    cli_test::InstanceFixture instance;

    // The input goes to the command's standard input; by default it is empty, so any PIN prompt
    // gets nothing.
    Run halcyrene(const QStringList& arguments, const QByteArray& input = {}) {
        return instance.halcyrene(arguments, input);
    }
    // The export target inside the fixture's root; later read back to check that the PIN is
    // absent.
    QString logPath() const { return instance.root.filePath("work/log.txt"); }
    // Raw bytes of the preferences file, or an empty array when it cannot be opened, which makes
    // every contains() check that expects text fail.
    QByteArray preferences() const {
        QFile file(instance.root.filePath("config/halcyrene/preferences.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase() {
        QProcessEnvironment hosts;
        // Nothing answers there: nothing here needs the Core API.
        hosts.insert("HALCYRENE_CORE_URLS", "https://127.0.0.1:9");
        QVERIFY(instance.prepare(hosts));
        QVERIFY(instance.startHeadless());
    }
    void cleanupTestCase() { instance.stopAll(); }
    void cleanup() { instance.showOutputOnFailure(); }

    // Slots run in declaration order and share one instance, so the PIN set in
    // setThenProtectedCommandsNeedIt carries through to removeNeedsThePin.
    void withoutAPinNothingAsks() {
        QCOMPARE(halcyrene({"logs", "export", logPath()}).exit, 0);
        const Run lock = halcyrene({"lock"});
        QCOMPARE(lock.exit, 1);
        QCOMPARE(lock.err.trimmed(), QStringLiteral("No PIN is set"));
    }

    // pin set reads two lines, the PIN and its confirmation; no input at all is reported as "No
    // PIN given".
    void setRefusesBadEntries_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QByteArray() << "No PIN given";
        QTest::newRow("three digits") << QByteArray("123\n123\n") << "A PIN has 4 to 6 digits";
        QTest::newRow("letters") << QByteArray("12ab\n12ab\n") << "A PIN has 4 to 6 digits";
        QTest::newRow("two different") << QByteArray("1234\n4321\n") << "PINs don't match — try again";
    }
    void setRefusesBadEntries() {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const Run run = halcyrene({"pin", "set"}, input);
        // Exit 2 marks a rejected entry, as opposed to the 1 that a wrong PIN gives below.
        QCOMPARE(run.exit, 2);
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    }

    void setThenProtectedCommandsNeedIt() {
        const Run set = halcyrene({"pin", "set", "--json"}, "4826\n4826\n");
        QCOMPARE(set.exit, 0);
        QCOMPARE(set.at("data.pin_enabled").toBool(), true);
        // Neither the PIN nor a digest of it in the preferences.
        const QByteArray prefs = preferences();
        // Matches the exact spelling "key": value, including the space after the colon.
        QVERIFY(prefs.contains("\"pin_enabled\": true"));
        QVERIFY(!prefs.contains("4826") && !prefs.contains("pin_hash") && !prefs.contains("pin_salt"));

        // Three outcomes: no PIN given exits 2, a wrong PIN exits 1, the right PIN runs the
        // export.
        const Run without = halcyrene({"logs", "export", logPath()});
        QCOMPARE(without.exit, 2);
        QCOMPARE(without.err.trimmed(), QStringLiteral("No PIN given"));
        const Run wrong = halcyrene({"logs", "export", logPath()}, "0000\n");
        QCOMPARE(wrong.exit, 1);
        QCOMPARE(wrong.err.trimmed(), QStringLiteral("Incorrect PIN"));
        const Run right = halcyrene({"logs", "export", logPath()}, "4826\n");
        QCOMPARE(right.exit, 0);
        // The PIN never reaches the log.
        QFile log(logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("4826"));
    }

    void unprotectedCommandsDoNotAsk_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList{"status"};
        QTest::newRow("disconnect") << QStringList{"disconnect"};
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("version") << QStringList{"--version"};
    }
    void unprotectedCommandsDoNotAsk() {
        QFETCH(QStringList, arguments);
        // Nothing on standard input: a command that asked would fail with "No PIN given".
        QCOMPARE(halcyrene(arguments).exit, 0);
    }

    void lockAndUnlock() {
        // Locking needs no PIN; unlocking does, and a wrong one exits 1 and leaves the window
        // locked.
        QCOMPARE(halcyrene({"lock", "--json"}).at("data.locked").toBool(), true);
        QCOMPARE(halcyrene({"unlock"}, "1111\n").exit, 1);
        const Run unlocked = halcyrene({"unlock", "--json"}, "4826\n");
        QCOMPARE(unlocked.exit, 0);
        QCOMPARE(unlocked.at("data.locked").toBool(), false);
    }

    void changingThePinNeedsTheCurrentOne() {
        // Changing reads three lines: current PIN, new PIN, confirmation. A wrong current PIN
        // exits 1, so 4826 stays in force for the next line.
        QCOMPARE(halcyrene({"pin", "set"}, "0000\n5555\n5555\n").exit, 1);
        QCOMPARE(halcyrene({"pin", "set"}, "4826\n517293\n517293\n").exit, 0);
        // After the change the old PIN is refused and only 517293 works.
        QCOMPARE(halcyrene({"logs", "export", logPath()}, "4826\n").exit, 1);
        QCOMPARE(halcyrene({"logs", "export", logPath()}, "517293\n").exit, 0);
    }

    void removeNeedsThePin() {
        QCOMPARE(halcyrene({"pin", "remove"}, "4826\n").exit, 1);
        const Run removed = halcyrene({"pin", "remove"}, "517293\n");
        QCOMPARE(removed.exit, 0);
        QCOMPARE(removed.out.trimmed(), QStringLiteral("PIN removed"));
        // With the PIN removed, the export runs with nothing on standard input.
        QCOMPARE(halcyrene({"logs", "export", logPath()}).exit, 0);
        QVERIFY(preferences().contains("\"pin_enabled\": false"));
    }

    void fiveWrongPinsThenAWait() {
        // A new PIN is needed because removeNeedsThePin cleared the previous one.
        QCOMPARE(halcyrene({"pin", "set"}, "2580\n2580\n").exit, 0);
        for (int i = 1; i <= 4; ++i) {
            const Run wrong = halcyrene({"servers"}, "1111\n");
            QCOMPARE(wrong.exit, 1);
            QCOMPARE(wrong.err.trimmed(), QStringLiteral("Incorrect PIN"));
        }
        const Run fifth = halcyrene({"servers"}, "1111\n");
        QCOMPARE(fifth.exit, 1);
        QVERIFY2(fifth.err.contains("Too many wrong PINs. Try again in 0:30"), qPrintable(fifth.err));
        // The right PIN waits as well, and the refusal says how long.
        const Run refused = halcyrene({"servers"}, "2580\n");
        QCOMPARE(refused.exit, 1);
        // Only the prefix is checked because the remaining time counts down between the two
        // commands.
        QVERIFY2(refused.err.trimmed().startsWith("Too many wrong PINs. Try again in 0:"),
                 qPrintable(refused.err));
    }
};

QTEST_GUILESS_MAIN(TestPinCommands)
#include "tst_pin_commands.moc"

// ctest-label: unit
#include "platform/linux_platform.h"

#include <QTest>

// The name the user gave the machine, read from the machine-info file's text.
class TestLinuxPlatform : public QObject {
    Q_OBJECT

private slots:
    // Values may be double-quoted with backslash escapes, single-quoted or bare. Other keys are
    // skipped, and a key behind "#" is not read. An absent, commented or empty value gives an
    // empty name.
    void prettyHostName_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quoted")
            << QByteArray("PRETTY_HOSTNAME=\"Anna's Laptop\"\n") << "Anna's Laptop";
        QTest::newRow("single quoted") << QByteArray("PRETTY_HOSTNAME='Work PC'") << "Work PC";
        QTest::newRow("bare") << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME=Desk\n") << "Desk";
        QTest::newRow("escaped quote")
            << QByteArray("PRETTY_HOSTNAME=\"The \\\"big\\\" one\"") << "The \"big\" one";
        QTest::newRow("utf-8") << QByteArray("PRETTY_HOSTNAME=\"K\xc3\xbc\x63he\"")
                               << QString::fromUtf8("K\xc3\xbc\x63he");
        QTest::newRow("absent") << QByteArray("CHASSIS=desktop\n") << "";
        QTest::newRow("commented out") << QByteArray("# PRETTY_HOSTNAME=Old\n") << "";
        QTest::newRow("empty value") << QByteArray("PRETTY_HOSTNAME=\"\"\n") << "";
    }
    // QTEST compares the parsed name with the row's "name" column.
    void prettyHostName() {
        QFETCH(QByteArray, file);
        QTEST(LinuxPlatform::prettyHostName(file), "name");
    }
};

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "tst_linux_platform.moc"

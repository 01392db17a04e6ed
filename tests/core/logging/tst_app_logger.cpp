#include "../../support/fake_platform.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QStringList handedOn;
QtMessageHandler outerHandler = nullptr;

// Stands for whoever had the handler before (Qt's console output, a test's own check).
void earlierHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    handedOn << message;
}
} // namespace

class TestAppLogger : public QObject {
    Q_OBJECT

    QStringList console;
    QTemporaryDir dir;
    std::unique_ptr<Platform> previous;
    FakePlatform* platform = nullptr;

private slots:
    void initTestCase() {
        auto fake = std::make_unique<FakePlatform>();
        platform = fake.get();
        previous = Platform::setInstance(std::move(fake));
    }
    void cleanupTestCase() { Platform::setInstance(std::move(previous)); }

    void init() {
        AppLogger::resetForTests();
        console.clear();
        AppLogger::setConsoleSink([this](const QString& line) { console << line; });
        platform->tempDir = dir.path();
        platform->version = Platform::AppVersion{QStringLiteral("1.4.2"), QStringLiteral("57")};
    }

    void levelsAndEcho_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("afterInit");
        QTest::addColumn<QString>("prefixed");
        QTest::addColumn<bool>("echoed");
        QTest::newRow("debug before init") << "debug" << false << "[HC] m" << true;
        QTest::newRow("debug after init") << "debug" << true << "[HC] m" << false;
        QTest::newRow("info") << "info" << true << "[HC] m" << true;
        QTest::newRow("warn") << "warn" << true << "[HC][warn] m" << true;
        QTest::newRow("error") << "error" << true << "[HC][error] m" << true;
    }
    void levelsAndEcho() {
        QFETCH(QString, level);
        QFETCH(bool, afterInit);
        QFETCH(QString, prefixed);
        QFETCH(bool, echoed);
        if (afterInit) AppLogger::init();
        const QString message = QStringLiteral("m");
        if (level == "debug") AppLogger::debug(message);
        if (level == "info") AppLogger::info(message);
        if (level == "warn") AppLogger::warn(message);
        if (level == "error") AppLogger::error(message);

        QCOMPARE(AppLogger::lines().size(), 1);
        QVERIFY(AppLogger::lines().first().endsWith(QLatin1Char(' ') + prefixed));
        QCOMPARE(console, echoed ? QStringList{prefixed} : QStringList{});
    }

    void timestampFormat() {
        AppLogger::info(QStringLiteral("x"));
        static const QRegularExpression form(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.(\d{3}|\d{6}) \[HC\] x$)"));
        QVERIFY2(form.match(AppLogger::lines().first()).hasMatch(), qPrintable(AppLogger::lines().first()));
        // Six fractional digits only when the microseconds are not zero.
        const QString fraction =
            AppLogger::lines().first().section(QLatin1Char('.'), 1).section(QLatin1Char(' '), 0, 0);
        if (fraction.size() == 6) QVERIFY(!fraction.endsWith(QStringLiteral("000")));
    }

    void keepsTheLastThousandLines() {
        for (int i = 0; i <= AppLogger::kCapacity; ++i)
            AppLogger::debug(QStringLiteral("line %1").arg(i));
        const QStringList lines = AppLogger::lines();
        QCOMPARE(lines.size(), AppLogger::kCapacity);
        QVERIFY(lines.first().endsWith(QStringLiteral("[HC] line 1")));
        QVERIFY(lines.last().endsWith(QStringLiteral("[HC] line 1000")));
    }

    void multiLineMessagesAreKept() {
        AppLogger::warn(QStringLiteral("first\nsecond"));
        QVERIFY(AppLogger::lines().first().endsWith(QStringLiteral("[HC][warn] first\nsecond")));
    }

    void exportHeader_data() {
        QTest::addColumn<bool>("versionKnown");
        QTest::addColumn<QString>("versionText");
        QTest::newRow("known") << true << "1.4.2+57";
        QTest::newRow("unknown") << false << "unknown";
    }
    void exportHeader() {
        QFETCH(bool, versionKnown);
        QFETCH(QString, versionText);
        if (!versionKnown) platform->version.reset();

        const QString target = dir.filePath(QStringLiteral("support/log.txt"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("support"))));
        const QString path = hc::waitFor(AppLogger::exportToFile(target));
        QCOMPARE(path, target);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        const QStringList lines = content.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4); // three header lines, then nothing after the final line feed
        QVERIFY(lines[0].startsWith(QStringLiteral("HALCYRENE diagnostic log — exported ")));
        QCOMPARE(lines[1], QStringLiteral("App version: ") + versionText + QStringLiteral(" (production)"));
        QCOMPARE(lines[2], QString(60, QLatin1Char('-')));
        QCOMPARE(lines[3], QString());
        QCOMPARE(file.permissions(), kOwnerOnly);
    }

    void exportCarriesTheBufferWithoutTrailingNewline() {
        AppLogger::debug(QStringLiteral("one"));
        AppLogger::error(QStringLiteral("two"));
        // A readable file already at the place is replaced whole, owner-only.
        const QString target = dir.filePath(QStringLiteral("log.txt"));
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier, longer file that the export must not keep any of");
        earlier.close();
        QVERIFY(
            earlier.setPermissions(earlier.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        const QString path = hc::waitFor(AppLogger::exportToFile(target));
        QFile file(path);
        QCOMPARE(file.permissions(), kOwnerOnly);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[3].endsWith(QStringLiteral("[HC] one")));
        QVERIFY(lines[4].endsWith(QStringLiteral("[HC][error] two")));
    }

    // Qt's and QML's warnings reach the buffer (so an export has them) and still reach
    // the handler installed before; debug output stays out.
    void qtMessagesAreKept() {
        outerHandler = qInstallMessageHandler(earlierHandler);
        AppLogger::captureQtMessages();
        AppLogger::captureQtMessages(); // a second call changes nothing
        qWarning("native warning");
        qDebug("native chatter");
        qCritical("native error");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject { Component.onCompleted: console.warn('qml warning') }",
                          QUrl(QStringLiteral("qrc:/Check.qml")));
        std::unique_ptr<QObject> created(component.create());
        QVERIFY(created);
        qInstallMessageHandler(outerHandler);

        const QString log = AppLogger::lines().join('\n');
        QVERIFY2(log.contains(QStringLiteral("[HC][warn] Qt: native warning")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("[HC][error] Qt: native error")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("qml warning")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("native chatter")));
        QVERIFY(handedOn.contains(QStringLiteral("native warning")));
        QVERIFY(handedOn.contains(QStringLiteral("native chatter")));
        QVERIFY(std::any_of(handedOn.begin(), handedOn.end(),
                            [](const QString& m) { return m.contains(QStringLiteral("qml warning")); }));
        QVERIFY(console.isEmpty()); // the earlier handler prints them; no second echo
    }

    void exportFailsWhenTheFileCannotBeWritten() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, hc::waitFor(AppLogger::exportToFile(
                                                         dir.filePath(QStringLiteral("missing/log.txt")))));
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"

// ctest-label: integration
// The desktop session locking, against a fake logind and screensaver on a private bus:
// this session's Lock and the screensaver turning on count; another session's Lock and
// the screensaver turning off do not.
#include "../support/private_bus.h"
#include "platform/session_lock_source.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

namespace {

// The path the fake logind returns for any PID, so the source takes this as its own session and
// reacts only to signals on this path.
const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/_31");

// Only GetSessionByPID is served; the source uses its answer to tell its own session's Lock from
// another session's.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kOwnSession); }
};

} // namespace

// Each row sends one D-Bus signal and checks whether the source emits locked because of it.
class TestSessionLockSource : public QObject {
    Q_OBJECT
private slots:
    void lockSignals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<bool>("locks");
        QTest::newRow("this session locks") << kOwnSession << "org.freedesktop.login1.Session"
                                            << "Lock" << QVariantList() << true;
        // Differs from the first row only in its path, so only the session path keeps another
        // session's Lock from counting.
        QTest::newRow("another session locks") << "/org/freedesktop/login1/session/_32"
                                               << "org.freedesktop.login1.Session"
                                               << "Lock" << QVariantList() << false;
        QTest::newRow("this session unlocks") << kOwnSession << "org.freedesktop.login1.Session"
                                              << "Unlock" << QVariantList() << false;
        // ActiveChanged carries the screensaver's new state; true counts as a lock and false does
        // not.
        QTest::newRow("screensaver on") << "/org/freedesktop/ScreenSaver"
                                        << "org.freedesktop.ScreenSaver"
                                        << "ActiveChanged" << QVariantList{true} << true;
        QTest::newRow("screensaver off") << "/org/freedesktop/ScreenSaver"
                                         << "org.freedesktop.ScreenSaver"
                                         << "ActiveChanged" << QVariantList{false} << false;
        // A second screensaver path and interface are watched as well, with the same rule.
        QTest::newRow("GNOME's screensaver on") << "/org/gnome/ScreenSaver"
                                                << "org.gnome.ScreenSaver"
                                                << "ActiveChanged" << QVariantList{true} << true;
    }
    void lockSignals() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        QFETCH(bool, locks);
        PrivateBus bus;
        if (!bus.start()) QSKIP("dbus-daemon is not available");
        // This connection both serves the fake logind and sends the test's signal, for every row.
        QDBusConnection logindBus = bus.connect(QStringLiteral("logind"));
        FakeLogind logind;
        QVERIFY(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(logindBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                         QDBusConnection::ExportAllSlots));

        // Two connections to the same private bus, named system and session, take the place of the
        // two desktop buses.
        SessionLockSource source(bus.connect(QStringLiteral("system")),
                                 bus.connect(QStringLiteral("session")));
        QSignalSpy following(&source, &SessionLockSource::followingSession);
        // Waiting for followingSession makes sure the source knows its session path before any
        // signal is sent.
        QVERIFY(following.wait());
        QCOMPARE(source.sessionPath(), kOwnSession);

        QSignalSpy locked(&source, &SessionLockSource::locked);
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        QVERIFY(logindBus.send(signal));
        if (locks) {
            QVERIFY(locked.wait(3000));
        } else {
            // A row that should not lock waits 300 ms, time enough for a delivered signal to act,
            // and then expects no locked emission at all.
            QTest::qWait(300);
            QCOMPARE(locked.count(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionLockSource)
#include "tst_session_lock_source.moc"

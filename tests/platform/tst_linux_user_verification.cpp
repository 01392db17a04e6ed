// ctest-label: integration
// Biometrics on Linux against a fake fprintd on a private bus: what counts as available
// (a reader with an enrolled finger), how a verification ends (match, no match, a finger
// that never comes, a reader that goes away), and that the reader is released every time.
#include "../support/private_bus.h"
#include "core/async/wait_for.h"
#include "platform/linux_user_verification.h"

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// The object path that FakeManager hands out and that serve() exports FakeDevice under, so the
// client can reach the device only by way of the manager's answer.
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

// The manager side of the fake daemon; QDBusContext lets a slot answer with a D-Bus error instead
// of its return value.
class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    // False makes GetDefaultDevice fail, which the availability rows read as no reader, and so as
    // not supported.
    bool hasDevice = true;

public slots:
    QDBusObjectPath GetDefaultDevice() {
        if (!hasDevice) {
            // Once sendErrorReply has been called, the caller gets this error, and the empty path
            // returned below is not sent.
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("no devices"));
            return {};
        }
        return QDBusObjectPath(kDevicePath);
    }
};

// The device side of the fake daemon: it records every call it gets and tracks whether the reader
// is claimed.
class FakeDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    // The enrolled fingers; when the list is empty, ListEnrolledFingers answers with
    // NoEnrolledPrints instead.
    QStringList fingers;
    // What the reader says along the way, then at the end (none: it never ends).
    QStringList along;
    // The final status, sent with done set to true; an empty string sends none, so only the
    // client's own time limit can end the verification.
    QString answer = QStringLiteral("verify-match");
    // Claim errors while this is true; Release clears it, and every verification row checks that
    // it is false at the end.
    bool claimed = false;
    // Each call's name, followed by a colon and its argument, in the order received; the
    // verification rows compare the whole list.
    QStringList calls;

public slots:
    // The user is recorded as given, so an empty name shows up as "ListEnrolledFingers:".
    QStringList ListEnrolledFingers(const QString& user) {
        calls << QStringLiteral("ListEnrolledFingers:") + user;
        if (fingers.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("none"));
        return fingers;
    }
    void Claim(const QString& user) {
        calls << QStringLiteral("Claim:") + user;
        // A second Claim gets an error reply, but the flag still ends up true;
        // aReaderInUseIsAnError starts with the reader claimed to reach this branch.
        if (claimed)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
                           QStringLiteral("busy"));
        claimed = true;
    }
    void Release() {
        calls << QStringLiteral("Release");
        claimed = false;
    }
    void VerifyStart(const QString& finger) {
        calls << QStringLiteral("VerifyStart:") + finger;
        // The statuses go out 20 ms after VerifyStart returns, so its reply reaches the client
        // before the first VerifyStatus signal does.
        QTimer::singleShot(20, this, [this] {
            for (const QString& status : std::as_const(along))
                emit VerifyStatus(status, false);
            // Without a final answer no status with done set to true is sent, which is what the
            // "no finger comes" row relies on.
            if (!answer.isEmpty()) emit VerifyStatus(answer, true);
        });
    }
    void VerifyStop() { calls << QStringLiteral("VerifyStop"); }

signals:
    // Exported by serve() through ExportAllSignals; done marks the last status of a verification.
    void VerifyStatus(const QString& result, bool done);
};

} // namespace

// Each test gets a fresh private bus and fresh fakes from init(); the fake daemon and the client
// each have their own connection to that bus.
class TestLinuxUserVerification : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeManager> manager;
    std::unique_ptr<FakeDevice> device;
    // A counter that keeps every connection name on the private bus distinct across the serve()
    // and client() calls.
    int connections = 0;

    // fprintd on the bus, or not at all.
    void serve(bool running) {
        // With nothing registered, no one owns the daemon's name on the bus, which is the "no
        // fprintd" row.
        if (!running) return;
        QDBusConnection service = bus->connect(QStringLiteral("fprintd-%1").arg(++connections));
        // Takes the well-known name the client calls, so both fake objects below answer under it.
        QVERIFY(service.registerService(QStringLiteral("net.reactivated.Fprint")));
        QVERIFY(service.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), manager.get(),
                                       QDBusConnection::ExportAllSlots));
        // The device also exports its signals so that VerifyStatus reaches the client.
        QVERIFY(service.registerObject(kDevicePath, device.get(),
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }

    // The verification rows pass 300 ms here so that a reader which never answers ends the test
    // quickly; callLimit stays at 2 s for each plain call.
    FprintUserVerification client(std::chrono::milliseconds verifyLimit = 2s) {
        FprintSettings settings;
        settings.verifyLimit = verifyLimit;
        settings.callLimit = 2s;
        return FprintUserVerification(bus->connect(QStringLiteral("client-%1").arg(++connections)), settings);
    }

private slots:
    void init() {
        bus = std::make_unique<PrivateBus>();
        // Skips the test rather than failing it where no dbus-daemon can be started.
        if (!bus->start()) QSKIP("dbus-daemon is not available");
        manager = std::make_unique<FakeManager>();
        device = std::make_unique<FakeDevice>();
    }
    void cleanup() {
        // The bus is torn down before the fakes it exported are destroyed.
        bus.reset();
        device.reset();
        manager.reset();
    }

    void availability_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("reader");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("canCheck");
        // Supported follows from whether a reader is reported at all; canCheck also needs at least
        // one enrolled finger, as the last two rows show.
        QTest::newRow("no fprintd") << false << false << QStringList() << false << false;
        QTest::newRow("no reader") << true << false << QStringList() << false << false;
        QTest::newRow("no enrolled finger") << true << true << QStringList() << true << false;
        QTest::newRow("an enrolled finger")
            << true << true << QStringList{"right-index-finger"} << true << true;
    }
    void availability() {
        QFETCH(bool, running);
        QFETCH(bool, reader);
        QFETCH(QStringList, fingers);
        QFETCH(bool, supported);
        QFETCH(bool, canCheck);
        manager->hasDevice = reader;
        device->fingers = fingers;
        serve(running);
        FprintUserVerification fprint = client();
        // hc::waitFor runs each task to its end before the result is compared.
        QCOMPARE(hc::waitFor(fprint.isDeviceSupported()), supported);
        QCOMPARE(hc::waitFor(fprint.canCheckBiometrics()), canCheck);
        // The caller's own fingers: fprintd reads an empty name as the calling user.
        if (reader && running) QVERIFY(device->calls.contains("ListEnrolledFingers:"));
    }

    void verification_data() {
        QTest::addColumn<QStringList>("along");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("match") << QStringList() << "verify-match"
                               << "verified";
        QTest::newRow("no match") << QStringList() << "verify-no-match"
                                  << "refused";
        // Retry statuses sent with done set to false do not end the verification; only the final
        // match that follows them does.
        QTest::newRow("a retry, then a match")
            << QStringList{"verify-retry-scan", "verify-swipe-too-short"} << "verify-match"
            << "verified";
        // With no final status, the 300 ms limit ends the wait, and that counts as a refusal, not
        // as an error.
        QTest::newRow("no finger comes") << QStringList() << ""
                                         << "refused";
        // A reader that disconnects surfaces as UserVerificationError rather than as a refusal.
        QTest::newRow("the reader goes away") << QStringList() << "verify-disconnected"
                                              << "error";
    }
    void verification() {
        QFETCH(QStringList, along);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        device->fingers = QStringList{"right-index-finger"};
        device->along = along;
        device->answer = answer;
        serve(true);
        FprintUserVerification fprint = client(300ms);
        QString outcome;
        try {
            // The argument is the reason text passed to authenticate; true maps to "verified" and
            // false to "refused".
            outcome =
                hc::waitFor(fprint.authenticate(QStringLiteral("Unlock HALCYRENE"))) ? "verified" : "refused";
        } catch (const UserVerificationError&) {
            outcome = "error";
        }
        QCOMPARE(outcome, expected);
        // Whatever the outcome, time-outs and errors included, the reader is claimed for the
        // calling user, verified with "any" finger, stopped and released, in that order.
        QCOMPARE(device->calls, (QStringList{"Claim:", "VerifyStart:any", "VerifyStop", "Release"}));
        QVERIFY(!device->claimed);
    }

    void aReaderInUseIsAnError() {
        device->fingers = QStringList{"left-thumb"};
        // The reader starts claimed, so the client's Claim gets AlreadyInUse.
        device->claimed = true;
        serve(true);
        FprintUserVerification fprint = client();
        // The refused claim surfaces as UserVerificationError, and no verification is started.
        QVERIFY_THROWS_EXCEPTION(UserVerificationError, hc::waitFor(fprint.authenticate(QString())));
        QVERIFY(!device->calls.contains("VerifyStart:any"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxUserVerification)
#include "tst_linux_user_verification.moc"

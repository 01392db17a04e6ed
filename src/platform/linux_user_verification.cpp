/*
 * Implements user verification through the fprintd service over D-Bus. Every step goes through
 * call, which sends one asynchronous method call with a time limit and suspends until the reply
 * comes. defaultDevice finds the reader's object path. isDeviceSupported and canCheckBiometrics
 * build on it. authenticate claims the reader, subscribes a VerifyListener to VerifyStatus, starts
 * verification, waits for a final status or verifyLimit, then stops, unsubscribes and releases
 * before it decides the result. Errors that arise after the claim are thrown only after the
 * release, so those paths still reach Release.
 */
#include "platform/linux_user_verification.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDevice = QStringLiteral("net.reactivated.Fprint.Device");
// fprintd reads an empty user name as the caller's own user.
const QString kThisUser;

// A timeout or failure comes back as an error reply, not an exception; callers tell the outcomes
// apart by the reply's type.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method,
                               QVariantList arguments, std::chrono::milliseconds limit) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, int(limit.count())));
    // A call already finished would not emit finished again, so awaiting it then would never
    // resume; the check skips the wait.
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// The final VerifyStatus of one verification, or none when the limit passed first.
class VerifyListener : public QObject {
    Q_OBJECT
public:
    // The final status received; empty until one arrives.
    QString result;
    // Both a received status and the limit timer emit settled; only onStatus sets done, which is
    // how the two are told apart.
    bool done = false;

public slots:
    void onStatus(const QString& status, bool finished) {
        // Intermediate results ("verify-retry-scan") ask for another touch; a match ends it.
        if (!finished && status != QLatin1String("verify-match")) return;
        result = status;
        done = true;
        emit settled();
    }

signals:
    void settled();
};

} // namespace

std::unique_ptr<UserVerification> UserVerification::create() {
    return std::make_unique<FprintUserVerification>();
}

FprintUserVerification::FprintUserVerification(QDBusConnection bus, Settings settings)
    : m_bus(std::move(bus))
    , m_settings(settings) {}

QCoro::Task<QString> FprintUserVerification::defaultDevice() {
    if (!m_bus.isConnected()) co_return QString();
    QCoro::Task<QDBusMessage> asking = call(m_bus, kManagerPath, kManager, QStringLiteral("GetDefaultDevice"),
                                            QVariantList(), m_settings.callLimit);
    const QDBusMessage reply = co_await std::move(asking);
    // An error reply, such as no fprintd on the bus or no reader, and a reply without arguments
    // both mean no device.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QString();
    co_return reply.arguments().constFirst().value<QDBusObjectPath>().path();
}

QCoro::Task<bool> FprintUserVerification::isDeviceSupported() {
    const QString device = co_await defaultDevice();
    co_return !device.isEmpty();
}

QCoro::Task<bool> FprintUserVerification::canCheckBiometrics() {
    const QString device = co_await defaultDevice();
    if (device.isEmpty()) co_return false;
    // kThisUser makes fprintd list the caller's own fingers; a non-empty list means at least one
    // finger is enrolled.
    QCoro::Task<QDBusMessage> listing = call(m_bus, device, kDevice, QStringLiteral("ListEnrolledFingers"),
                                             QVariantList{kThisUser}, m_settings.callLimit);
    const QDBusMessage reply = co_await std::move(listing);
    // NoEnrolledPrints comes as an error.
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        !reply.arguments().constFirst().toStringList().isEmpty();
}

QCoro::Task<bool> FprintUserVerification::authenticate(QString) {
    const QString device = co_await defaultDevice();
    if (device.isEmpty()) throw UserVerificationError("no fingerprint reader");
    const std::chrono::milliseconds limit = m_settings.callLimit;

    QCoro::Task<QDBusMessage> claiming =
        call(m_bus, device, kDevice, QStringLiteral("Claim"), QVariantList{kThisUser}, limit);
    const QDBusMessage claimed = co_await std::move(claiming);
    // A failed claim throws before anything is subscribed, and no Release follows since nothing
    // was claimed.
    if (claimed.type() != QDBusMessage::ReplyMessage)
        throw UserVerificationError("the fingerprint reader could not be claimed: " +
                                    claimed.errorName().toStdString());

    // Listening before the verification starts, so an early answer is not missed.
    auto listener = std::make_unique<VerifyListener>();
    m_bus.connect(kService, device, kDevice, QStringLiteral("VerifyStatus"), listener.get(),
                  SLOT(onStatus(QString, bool)));
    QCoro::Task<QDBusMessage> starting = call(m_bus, device, kDevice, QStringLiteral("VerifyStart"),
                                              QVariantList{QStringLiteral("any")}, limit);
    const QDBusMessage started = co_await std::move(starting);
    bool verified = false;
    QString failure;
    if (started.type() != QDBusMessage::ReplyMessage) {
        failure = QStringLiteral("the fingerprint reader did not start: ") + started.errorName();
    } else {
        // A status that arrived while VerifyStart's reply was awaited has already set done, and
        // settled will not fire again, so waiting then would run out the whole limit.
        if (!listener->done) {
            QTimer limitTimer;
            limitTimer.setSingleShot(true);
            // The timer ends the wait through the same settled signal without setting done, so a
            // timeout leaves done and verified false.
            QObject::connect(&limitTimer, &QTimer::timeout, listener.get(), &VerifyListener::settled);
            limitTimer.start(m_settings.verifyLimit);
            co_await qCoro(listener.get(), &VerifyListener::settled);
        }
        verified = listener->done && listener->result == QLatin1String("verify-match");
        QCoro::Task<QDBusMessage> stopping =
            call(m_bus, device, kDevice, QStringLiteral("VerifyStop"), QVariantList(), limit);
        // VerifyStop's reply is not checked; Release is sent either way.
        co_await std::move(stopping);
    }
    // Unsubscribing before Release keeps late VerifyStatus signals away from the listener, which
    // is deleted when the coroutine ends.
    m_bus.disconnect(kService, device, kDevice, QStringLiteral("VerifyStatus"), listener.get(),
                     SLOT(onStatus(QString, bool)));
    QCoro::Task<QDBusMessage> releasing =
        call(m_bus, device, kDevice, QStringLiteral("Release"), QVariantList(), limit);
    co_await std::move(releasing);
    // A VerifyStart failure is thrown only now, after the reader was released.
    if (!failure.isEmpty()) throw UserVerificationError(failure.toStdString());
    // verify-no-match is an ordinary refusal and returns false, as does a timeout, where done is
    // false. Any other final status throws.
    if (listener->done && listener->result != QLatin1String("verify-match") &&
        listener->result != QLatin1String("verify-no-match"))
        throw UserVerificationError("fingerprint verification failed: " + listener->result.toStdString());
    co_return verified;
}

#include "linux_user_verification.moc"

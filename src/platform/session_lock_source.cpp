#include "platform/session_lock_source.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <unistd.h>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

SessionLockSource::SessionLockSource(QDBusConnection system, QDBusConnection session, QObject* parent)
    : QObject(parent)
    , m_system(std::move(system))
    , m_session(std::move(session)) {
    if (m_session.isConnected()) {
        // Any sender: the screensaver's service name differs from desktop to desktop.
        m_session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                          this, SLOT(onScreenSaverActive(bool)));
        m_session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"),
                          QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaverActive(bool)));
    }
    if (m_system.isConnected()) findSession();
}

void SessionLockSource::findSession() {
    // Asked without waiting: a slow logind never holds the start-up up.
    QDBusMessage byProcess = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                            QStringLiteral("GetSessionByPID"));
    byProcess.setArguments({quint32(::getpid())});
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(byProcess), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            followSession(reply.arguments().constFirst().value<QDBusObjectPath>().path());
            return;
        }
        // Started outside the session (a service): the session the environment names.
        const QString id = qEnvironmentVariable("XDG_SESSION_ID");
        if (id.isEmpty()) return;
        QDBusMessage byId = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                           QStringLiteral("GetSession"));
        byId.setArguments({id});
        auto* named = new QDBusPendingCallWatcher(m_system.asyncCall(byId), this);
        connect(named, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* found) {
            found->deleteLater();
            const QDBusMessage answer = found->reply();
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
                followSession(answer.arguments().constFirst().value<QDBusObjectPath>().path());
        });
    });
}

void SessionLockSource::followSession(const QString& path) {
    if (path.isEmpty()) return;
    m_sessionPath = path;
    m_system.connect(kLogind, path, kLogindSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    emit followingSession();
}

void SessionLockSource::onSessionLock() {
    emit locked();
}

void SessionLockSource::onScreenSaverActive(bool active) {
    if (active) emit locked();
}

#pragma once

#include <QObject>

class OfflineFlag;
class SessionController;

// Whether the cached data values may ask the Core API: only while the session is
// authenticated (guests and signed-out users get fixed empty answers). The offline
// flag is only observed, not consulted: offline, a value still tries and falls back
// to its saved answer. `changed` follows every offline change and every change of
// the authenticated status, and every value recomputes on it. A sign-out closes the
// gate as it begins, before the account's saved data is cleared.
class CoreQueryGate : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoreQueryGate)
public:
    CoreQueryGate(OfflineFlag& offline, SessionController& session, QObject* parent = nullptr);

    bool canQueryCore() const { return m_authenticated; }
    // Raised whenever the authenticated status changes: work that began under another
    // account (or none) must not write its answers.
    quint64 accountEpoch() const { return m_epoch; }

signals:
    void changed();

private:
    void follow(bool authenticated);

    SessionController& m_session;
    bool m_authenticated;
    quint64 m_epoch = 0;
};

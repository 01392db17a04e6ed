#pragma once

#include "core/errors/app_error_kind.h"

#include <QObject>

#include <optional>

// Why the session was ended without the user asking: set just before such a
// sign-out, read and cleared by the sign-in screen to explain it.
class ForcedLogoutReason : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForcedLogoutReason)
public:
    ForcedLogoutReason() = default;

    std::optional<AppErrorKind> value() const { return m_value; }
    void set(AppErrorKind kind) {
        m_value = kind;
        emit changed();
    }
    // Gives the reason and forgets it, so it is explained once.
    std::optional<AppErrorKind> take() {
        const std::optional<AppErrorKind> taken = m_value;
        if (m_value) {
            m_value.reset();
            emit changed();
        }
        return taken;
    }

signals:
    void changed();

private:
    std::optional<AppErrorKind> m_value;
};

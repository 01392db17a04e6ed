#pragma once

#include "core/api/cancel_token.h"

#include <QtGlobal>

// One showing of a screen whose controller lives for the run. Work started during a
// visit asks `current(visit)` after each wait: once the screen has gone (or was shown
// anew) its answers change nothing, and its request has been cancelled.
class ScreenVisit {
public:
    // The screen is shown: a new visit, with nothing of the last one.
    quint64 open() {
        end();
        m_shown = true;
        return m_visit;
    }
    // The screen has gone: its request is cancelled, late answers are dropped.
    void close() {
        end();
        m_shown = false;
    }
    quint64 id() const { return m_visit; }
    bool shown() const { return m_shown; }
    bool current(quint64 visit) const { return m_shown && visit == m_visit; }
    // A token for the visit's next request; close() cancels it.
    CancelToken request() {
        m_cancel = CancelToken();
        return m_cancel;
    }

private:
    void end() {
        m_cancel.cancel(QStringLiteral("screen disposed"));
        ++m_visit;
    }

    bool m_shown = false;
    quint64 m_visit = 0;
    CancelToken m_cancel;
};

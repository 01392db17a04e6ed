/*
 * A ConnectionPort with no tunnel behind it. Connect, toggle and restart requests only log, and
 * disconnect just returns the status to idle. The location selection is stored in preferences and
 * reconciled against location lists as they arrive.
 */
#include "features/shared/detached_connection.h"

#include "core/async/detach.h"
#include "core/logging/app_logger.h"
#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"

DetachedConnection::DetachedConnection(QObject* parent)
    : ConnectionPort(parent) {
    // A missing stored id or "auto" restores the auto entry. Any other id becomes a placeholder
    // holding only that id, marked online, and hydrateLocations fills it in once a list contains
    // it.
    const std::optional<QString> last = PrefsStore::get(PrefKeys::lastLocationId);
    if (!last || *last == QLatin1String("auto")) {
        m_state.location = autoLocation();
    } else {
        m_state.location.id = *last;
        m_state.location.online = true;
    }
}

void DetachedConnection::setState(HomeConnectionState state) {
    m_state = std::move(state);
    emit stateChanged();
}

void DetachedConnection::toggle(bool) {
    AppLogger::info(QStringLiteral("Connect asked for; no connection manager in this build"));
}

void DetachedConnection::connectNow(bool subscriptionActive) {
    toggle(subscriptionActive);
}

QCoro::Task<> DetachedConnection::disconnectNow() {
    // Already idle: nothing changes and nothing is emitted.
    if (m_state.status != HomeStatus::idle) {
        m_state.status = HomeStatus::idle;
        m_state.connectedAt.reset();
        m_state.error.reset();
        emit stateChanged();
    }
    co_return;
}

void DetachedConnection::restart(bool subscriptionActive) {
    toggle(subscriptionActive);
}

void DetachedConnection::storeSelection() {
    // The preference write runs detached, so this returns before it finishes; its outcome is left
    // to hc::detach under this label.
    hc::detach(PrefsStore::set(PrefKeys::lastLocationId, m_state.location.id),
               QStringLiteral("Storing the selected location"));
}

void DetachedConnection::selectLocation(const LocationItem& location, bool) {
    m_state.location = location;
    storeSelection();
    emit stateChanged();
}

void DetachedConnection::hydrateLocations(const QList<LocationItem>& locations) {
    // A concrete selection is only refreshed from the list entry with the same id, and a signal is
    // emitted only if that entry differs. If no entry matches, the selection is kept as it is.
    if (!m_state.location.isAuto) {
        for (const LocationItem& location : locations) {
            if (location.id == m_state.location.id) {
                if (!(location == m_state.location)) {
                    m_state.location = location;
                    emit stateChanged();
                }
                return;
            }
        }
        return;
    }
    // For the auto entry, and only while idle, the first online non-auto location becomes the
    // selection and is stored. If none qualifies, auto stays selected.
    if (m_state.status != HomeStatus::idle) return;
    for (const LocationItem& location : locations) {
        if (location.online && !location.isAuto) {
            m_state.location = location;
            storeSelection();
            emit stateChanged();
            return;
        }
    }
}

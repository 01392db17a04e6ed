#pragma once

#include "core/async/single_flight.h"
#include "core/models/location_item.h"
#include "core/models/personal_access.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class CoreGateway;

// The account's personal access links as locations (link-derived, so the connection
// manager connects them without a grant), with the last answer kept in the secure
// store for offline use. The secure store is waited for at most the keyring limit:
// a locked keyring reads as no saved copy, and a write it does not take is skipped.
class PersonalLocations {
    Q_DISABLE_COPY_MOVE(PersonalLocations)
public:
    static constexpr std::chrono::milliseconds kFetchLimit{20000};
    static constexpr std::chrono::milliseconds kKeyringLimit{5000};

    explicit PersonalLocations(std::chrono::milliseconds fetchLimit = kFetchLimit,
                               std::chrono::milliseconds keyringLimit = kKeyringLimit);

    // Freshly fetched (a fetch in flight is joined) and saved; the saved copy when
    // Core cannot be reached; empty when there is neither. Never fails. The answer is
    // saved (or the copy deleted) only while `stillWanted` holds after the fetch, so
    // a caller overtaken meanwhile (a sign-out) leaves the secure store alone.
    QCoro::Task<QList<LocationItem>> load(CoreGateway& gateway, std::function<bool()> stillWanted = {});
    // The saved copy only; empty when there is none.
    QCoro::Task<QList<LocationItem>> saved();
    // Deletes the saved copy.
    QCoro::Task<> forget();
    // The next load sends its own request instead of joining the one in flight,
    // whose answer may belong to the account signed in before.
    void dropFetchInFlight() { m_fetch.forget(); }

    // One location per link that parses and that the engine can run, in order.
    static QList<LocationItem> parse(const PersonalAccess& access);

private:
    const std::chrono::milliseconds m_fetchLimit;
    const std::chrono::milliseconds m_keyringLimit;
    hc::SingleFlight<std::optional<PersonalAccess>> m_fetch;
};

/*
 * Fetches the account's personal access, keeps the last answer as compact JSON in the secure
 * store, and turns its links into locations. Each secure store read or write waits at most the
 * keyring limit, and its failures are only logged. Storage trouble therefore reads as no saved
 * copy or a skipped write. The network fetch goes through a single-flight runner, so concurrent
 * loads can share one request.
 */
#include "services/data/personal_locations.h"

#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"
#include "services/custom_servers/share_link_parsing.h"

#include "links/share_link.h"

#include <QJsonDocument>
#include <QStringList>

namespace {

using std::chrono::milliseconds;

// Missing, empty, malformed, non-object and fromJson-rejected text all decode to none.
std::optional<PersonalAccess> decode(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        return PersonalAccess::fromJson(document.object());
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<PersonalAccess>> readSaved(milliseconds limit) {
    try {
        // Any failure, including the wait running past the limit, is logged and then treated as no
        // saved copy.
        co_return decode(co_await hc::within(SecureStore::read(SecureKeys::personalAccess), limit));
    } catch (...) {
        AppLogger::warn(QStringLiteral("Saved personal access unreadable, treated as absent: ") +
                        describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

// An absent access deletes the saved copy.
QCoro::Task<> writeSaved(std::optional<PersonalAccess> access, milliseconds limit) {
    std::optional<QString> text;
    if (access) text = QString::fromUtf8(QJsonDocument(access->toJson()).toJson(QJsonDocument::Compact));
    try {
        co_await hc::within(SecureStore::write(SecureKeys::personalAccess, std::move(text)), limit);
    } catch (...) {
        AppLogger::warn(QStringLiteral("Saving personal access skipped: ") +
                        describeError(std::current_exception()));
    }
}

} // namespace

PersonalLocations::PersonalLocations(milliseconds fetchLimit, milliseconds keyringLimit)
    : m_fetchLimit(fetchLimit)
    , m_keyringLimit(keyringLimit) {}

QCoro::Task<QList<LocationItem>> PersonalLocations::load(CoreGateway& gateway,
                                                         std::function<bool()> stillWanted) {
    // Nothing of this object is touched after the first wait.
    const milliseconds keyringLimit = m_keyringLimit;
    const std::function<QCoro::Task<std::optional<PersonalAccess>>()> start = [&gateway] {
        return gateway.personalAccess();
    };
    std::optional<PersonalAccess> access;
    std::exception_ptr failure;
    try {
        // The fetch limit bounds this caller's wait; running out is caught like any other failure
        // and takes the saved-copy path.
        access = co_await hc::within(m_fetch.run(start), m_fetchLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // A null stillWanted counts as wanted. An absent access is written too, which deletes the
        // saved copy.
        if (!stillWanted || stillWanted()) co_await writeSaved(access, keyringLimit);
        // Core answering with no access gives an empty list; the saved copy is used only when the
        // fetch fails.
        co_return access ? parse(*access) : QList<LocationItem>();
    }
    const std::optional<PersonalAccess> copy = co_await readSaved(keyringLimit);
    if (!copy) {
        // Core's locations must not vanish because this list has no copy to fall back on.
        AppLogger::warn(QStringLiteral("Personal access unavailable and none saved: ") +
                        describeError(failure));
        co_return {};
    }
    AppLogger::warn(QStringLiteral("Personal access unavailable, using the saved one: ") +
                    describeError(failure));
    co_return parse(*copy);
}

QCoro::Task<QList<LocationItem>> PersonalLocations::saved() {
    const std::optional<PersonalAccess> copy = co_await readSaved(m_keyringLimit);
    co_return copy ? parse(*copy) : QList<LocationItem>();
}

QCoro::Task<> PersonalLocations::forget() {
    return writeSaved(std::nullopt, m_keyringLimit);
}

// Keeps only links that ShareLink parses and sing-box supports, then joins them one per line for
// parseSubscriptionBody, keeping the links' order.
QList<LocationItem> PersonalLocations::parse(const PersonalAccess& access) {
    QStringList runnable;
    for (const QString& link : access.links) {
        const QByteArray utf8 = link.toUtf8();
        const auto parsed = links::ShareLink::tryParse(std::string_view(utf8.constData(), utf8.size()));
        if (parsed && parsed->supportedBy(links::TunnelEngine::singBox)) runnable.append(link);
    }
    return parseSubscriptionBody(runnable.join(QLatin1Char('\n')));
}

#include "services/servers/custom_server_controller.h"

#include "core/async/detach.h"
#include "core/errors/app_exception.h"
#include "core/errors/describe_error.h"
#include "core/i18n/app_strings.h"
#include "core/logging/app_logger.h"
#include "services/core_api/core_gateway.h"
#include "services/custom_servers/share_link_parsing.h"
#include "services/servers/server_list_reader.h"
#include "services/session/device_service.h"

#include "links/text.h"
#include "links/uri.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <array>
#include <string_view>

#include <qcoro/qcorosignal.h>

namespace {

using Outcome = SubscriptionFetcher::Result::Outcome;

constexpr std::array<std::string_view, 11> kLinkSchemes{
    "vless", "vmess", "trojan", "ss", "hysteria2", "hy2", "tuic", "wireguard", "wg", "socks", "socks5"};

QString newGroupId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

ImportReport failure(ImportReport report, const char* code) {
    report.code = QString::fromLatin1(code);
    return report;
}

// The code for a refused redemption.
QString redeemCode(const AppException& error) {
    switch (error.kind()) {
    case AppErrorKind::deviceLimitReached:
        return QStringLiteral("share_limit");
    case AppErrorKind::shareInvalid:
        return QStringLiteral("share_invalid");
    case AppErrorKind::shareOwnSubscription:
        return QStringLiteral("share_own");
    default:
        break;
    }
    const int status = error.statusCode().value_or(0);
    return status == 404 || status == 422 ? QStringLiteral("share_inactive") : QStringLiteral("unreachable");
}

// Tells apart shared groups without a subscription URL; the code itself is a credential.
QString shareKeyOf(const QString& code) {
    return QString::fromLatin1(
        QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The host of a URL or link as the URI reader gives it; empty when it does not read.
QString uriHost(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const auto uri = links::readUri(std::string_view(utf8.constData(), utf8.size()));
    return uri ? QString::fromStdString(uri->host) : QString();
}

} // namespace

CustomServerController::CustomServerController(CoreGateway& gateway, QObject* parent)
    : CustomServerController(gateway, Settings{}, parent) {}

CustomServerController::CustomServerController(CoreGateway& gateway, Settings settings, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_settings(std::move(settings))
    , m_fetcher(m_settings.fetcher)
    , m_store(std::make_unique<CustomServerStore>(m_settings.secretStoreLimit)) {
    if (!m_settings.sharedGroupName)
        m_settings.sharedGroupName = [] {
            return AppStrings::of(AppLanguage::en).sharedGroupName.toString();
        };
    m_clock.start();
    if (!m_settings.now) m_settings.now = [this] { return m_clock.elapsed(); };
    if (!m_settings.connection.isIdle) m_settings.connection.isIdle = [] { return true; };
    if (!m_settings.connection.selectedLocationId)
        m_settings.connection.selectedLocationId = [] { return QString(); };
    if (!m_settings.connection.disconnect)
        m_settings.connection.disconnect = []() -> QCoro::Task<> { co_return; };
}

CustomServerController::~CustomServerController() = default;

QString CustomServerController::sharedName(const QString& planName) const {
    const QString name = planName.trimmed();
    if (name.isEmpty()) return m_settings.sharedGroupName();
    if (name.toUpper().startsWith(QLatin1String("HALCYRENE"))) return name;
    return QStringLiteral("HALCYRENE ") + name;
}

// ---- the stored list

QCoro::Task<> CustomServerController::build() {
    QPointer self(this);
    if (!m_loadStarted) {
        m_loadStarted = true;
        hc::detach(loadStored(), QStringLiteral("Reading custom servers"));
    }
    while (self && !m_loaded)
        co_await qCoro(this, &CustomServerController::loaded);
}

QCoro::Task<> CustomServerController::loadStored() {
    QPointer self(this);
    CustomServerStore::Loaded stored;
    try {
        stored = co_await m_store->load();
    } catch (...) {
        stored.problem = describeError(std::current_exception());
    }
    if (!self) co_return;
    if (!stored.problem.isEmpty())
        AppLogger::warn(QStringLiteral("Stored custom servers could not be read: ") + stored.problem);
    CustomSubscriptionGroup::Decoded decoded;
    if (!stored.json.isEmpty()) decoded = CustomSubscriptionGroup::decodeList(stored.json);
    for (const QString& reason : decoded.skipped)
        AppLogger::warn(QStringLiteral("Stored custom servers: left out ") + reason);
    m_groups = decoded.groups;
    m_loaded = true;
    noteStoreState();
    emit groupsChanged();
    emit loaded();
    if (stored.plain && decoded.isList) {
        co_await persist();
        if (self && !m_keptForRunOnly)
            AppLogger::info(QStringLiteral("Stored custom servers are sealed now"));
    }
}

void CustomServerController::setGroups(QList<CustomSubscriptionGroup> groups) {
    m_groups = std::move(groups);
    emit groupsChanged();
}

void CustomServerController::noteStoreState() {
    if (m_keptForRunOnly || !m_store->keptForRun()) return;
    m_keptForRunOnly = true;
    emit keptForRunOnlyChanged();
}

QCoro::Task<> CustomServerController::persist() {
    QPointer self(this);
    const quint64 wanted = ++m_changes;
    if (!m_saving) hc::detach(saveLoop(), QStringLiteral("Saving custom servers"));
    while (self && m_savedChanges < wanted)
        co_await qCoro(this, &CustomServerController::persisted);
}

QCoro::Task<> CustomServerController::saveLoop() {
    QPointer self(this);
    m_saving = true;
    while (m_savedChanges < m_changes) {
        const quint64 target = m_changes;
        try {
            co_await m_store->save(CustomSubscriptionGroup::encodeList(m_groups));
        } catch (...) {
            if (self)
                AppLogger::warn(QStringLiteral("Saving custom servers failed: ") +
                                describeError(std::current_exception()));
        }
        if (!self) co_return;
        noteStoreState();
        m_savedChanges = target;
        emit persisted();
    }
    m_saving = false;
}

// ---- adding

QCoro::Task<std::optional<QString>> CustomServerController::addFromLink(QString text) {
    const ImportReport report = co_await add(std::move(text));
    co_return report.code;
}

QCoro::Task<ImportReport> CustomServerController::add(QString text) {
    QPointer self(this);
    co_await build();
    if (!self) co_return ImportReport{};
    const QString trimmed = text.trimmed();
    if (const auto code = halcyreneShareToken(trimmed)) co_return co_await addShareCode(*code);

    ImportReport report;
    const QByteArray utf8 = trimmed.toUtf8();
    const auto uri = links::readUri(std::string_view(utf8.constData(), utf8.size()));
    if (!trimmed.contains(QLatin1String("://")) || !uri || uri->scheme.empty()) {
        ImportReport::Skipped skipped;
        skipped.reason = ImportReport::SkipReason::malformed;
        skipped.detail = QStringLiteral("not a link or an address");
        report.skipped.append(skipped);
        co_return failure(report, "invalid");
    }
    const QString scheme = QString::fromStdString(links::toLowerAscii(uri->scheme));
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        co_return co_await addSubscription(trimmed);
    const std::string lowerScheme = links::toLowerAscii(uri->scheme);
    if (std::find(kLinkSchemes.cbegin(), kLinkSchemes.cend(), lowerScheme) != kLinkSchemes.cend())
        co_return co_await addSingleLink(trimmed);
    ImportReport::Skipped skipped;
    skipped.scheme = scheme;
    skipped.reason = ImportReport::SkipReason::malformed;
    skipped.detail = QStringLiteral("not a share-link scheme");
    report.skipped.append(skipped);
    co_return failure(report, "invalid");
}

QCoro::Task<ImportReport> CustomServerController::addSingleLink(QString link) {
    QPointer self(this);
    ImportReport report;
    report.source = ImportReport::Source::link;
    const QByteArray utf8 = link.toUtf8();
    const std::string_view text(utf8.constData(), utf8.size());
    if (auto skipped = ServerListReader::screen(text, 0)) {
        report.skipped.append(std::move(*skipped));
        co_return failure(report, "invalid");
    }
    for (const CustomSubscriptionGroup& group : m_groups) {
        if (!group.shared && group.link == link) {
            // Already there: a second copy would repeat its server ids.
            report.groupId = group.id;
            report.skipped.append(
                ServerListReader::skipped(text, 0, ImportReport::SkipReason::duplicate, QString()));
            co_return report;
        }
    }
    const auto uri = links::readUri(text);
    const LocationItem location = locationFromUri(*uri, link);
    const QString upperScheme = QString::fromStdString(std::string(uri->scheme)).toUpper();
    QString name;
    if (!location.city.isEmpty() && location.city != upperScheme)
        name = location.country + QStringLiteral(" · ") + location.city;
    else if (!uri->host.empty())
        name = QString::fromStdString(uri->host);
    else
        name = location.country;

    CustomSubscriptionGroup group{newGroupId(), name, link, {location}, false, {}};
    report.groupId = group.id;
    report.added = 1;
    QList<CustomSubscriptionGroup> groups = m_groups;
    groups.append(std::move(group));
    setGroups(std::move(groups));
    co_await persist();
    co_return report;
}

QCoro::Task<std::pair<ImportReport, QList<LocationItem>>> CustomServerController::fetchServers(QString url) {
    QPointer self(this);
    ImportReport report;
    report.source = ImportReport::Source::subscription;
    const QString host = uriHost(url);
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid()) co_return std::pair{failure(report, "invalid"), QList<LocationItem>{}};

    const SubscriptionFetcher::Result fetched = co_await m_fetcher.fetch(address);
    report.unencrypted = fetched.unencrypted;
    if (fetched.outcome != Outcome::fetched) {
        // The log names the host only: paths and queries of subscription URLs hold tokens.
        AppLogger::warn(QStringLiteral("Subscription from ") + host + QStringLiteral(" not fetched: ") +
                        fetched.detail);
        switch (fetched.outcome) {
        case Outcome::blocked: {
            ImportReport::Skipped refused;
            refused.scheme = address.scheme().toLower();
            refused.host = host;
            refused.reason = ImportReport::SkipReason::refusedAddress;
            refused.detail = fetched.detail;
            report.skipped.append(refused);
            co_return std::pair{failure(report, "blocked"), QList<LocationItem>{}};
        }
        case Outcome::tooLarge:
            co_return std::pair{failure(report, "invalid"), QList<LocationItem>{}};
        default:
            co_return std::pair{failure(report, "unreachable"), QList<LocationItem>{}};
        }
    }
    ServerListReader::Read read = ServerListReader::read(fetched.body);
    report.skipped = read.skipped;
    report.added = int(read.servers.size());
    if (read.servers.isEmpty()) report.code = QStringLiteral("empty");
    co_return std::pair{report, read.servers};
}

QCoro::Task<ImportReport> CustomServerController::addSubscription(QString url) {
    QPointer self(this);
    auto [report, servers] = co_await fetchServers(url);
    if (!self || report.code) co_return report;
    CustomSubscriptionGroup group{newGroupId(), uriHost(url), url, servers, false, {}};
    report.groupId = group.id;
    QList<CustomSubscriptionGroup> groups = m_groups;
    groups.append(std::move(group));
    setGroups(std::move(groups));
    co_await persist();
    co_return report;
}

QCoro::Task<ImportReport> CustomServerController::addShareCode(QString code) {
    QPointer self(this);
    ImportReport report;
    report.source = ImportReport::Source::shareCode;
    SharedAccess access;
    try {
        const DeviceService::PlatformInfo device = co_await DeviceService(m_gateway).platformInfo();
        access = co_await m_gateway.redeemShare(code, device.name, device.platform);
    } catch (const AppException& error) {
        if (self) AppLogger::warn(QStringLiteral("Share code not redeemed: ") + error.toString());
        report.code = redeemCode(error);
        co_return report;
    } catch (...) {
        if (self)
            AppLogger::warn(QStringLiteral("Share code not redeemed: ") +
                            describeError(std::current_exception()));
        report.code = QStringLiteral("unreachable");
        co_return report;
    }
    if (!self) co_return report;

    ServerListReader::Read read = ServerListReader::read(access.links.join(QLatin1Char('\n')));
    report.skipped = read.skipped;
    report.added = int(read.servers.size());
    if (read.servers.isEmpty()) co_return failure(report, "empty");

    const QString url = access.subscriptionUrl.value_or(QString());
    // Without a URL, the code (by its digest) tells this share apart from every other one.
    const QString shareKey = url.isEmpty() ? shareKeyOf(code) : QString();
    QString id;
    for (const CustomSubscriptionGroup& group : m_groups) {
        if (group.shared && group.link == url && group.shareKey == shareKey) {
            id = group.id;
            break;
        }
    }
    const bool reused = !id.isEmpty();
    if (!reused) id = newGroupId();
    if (!url.isEmpty()) m_sharedAddedAt.insert(url, m_settings.now());

    const CustomSubscriptionGroup group{id, sharedName(access.planName), url, read.servers, true, shareKey};
    QList<CustomSubscriptionGroup> groups = m_groups;
    if (reused) {
        for (CustomSubscriptionGroup& existing : groups)
            if (existing.id == id) existing = group;
    } else {
        groups.append(group);
    }
    report.groupId = id;
    setGroups(std::move(groups));
    co_await persist();
    co_return report;
}

// ---- refreshing, removing, reconciling

QCoro::Task<std::optional<ImportReport>> CustomServerController::refreshGroup(QString id) {
    QPointer self(this);
    co_await build();
    if (!self) co_return std::nullopt;
    const auto found = std::find_if(m_groups.cbegin(), m_groups.cend(),
                                    [&id](const CustomSubscriptionGroup& group) { return group.id == id; });
    if (found == m_groups.cend()) co_return std::nullopt;
    const CustomSubscriptionGroup group = *found;

    if (group.shared) {
        ImportReport report;
        report.source = ImportReport::Source::shareCode;
        report.groupId = id;
        report.code = co_await syncFromCore();
        co_return report;
    }
    if (group.isSubscriptionUrl()) co_return co_await refreshSubscription(group);
    ImportReport report;
    report.source = ImportReport::Source::link;
    report.groupId = id;
    co_return report;
}

QCoro::Task<ImportReport> CustomServerController::refreshSubscription(CustomSubscriptionGroup group) {
    QPointer self(this);
    auto [report, servers] = co_await fetchServers(group.link);
    report.groupId = group.id;
    if (!self || report.code) co_return report;
    QList<CustomSubscriptionGroup> groups = m_groups;
    bool present = false;
    for (CustomSubscriptionGroup& existing : groups) {
        if (existing.id != group.id) continue;
        present = true;
        existing =
            CustomSubscriptionGroup{group.id, uriHost(group.link), group.link, servers, group.shared, {}};
    }
    // Removed while the fetch ran: nothing to refresh.
    if (!present) co_return report;
    setGroups(std::move(groups));
    co_await persist();
    co_return report;
}

QCoro::Task<std::optional<QString>> CustomServerController::syncFromCore() {
    QPointer self(this);
    try {
        SharingOverview overview = co_await m_gateway.sharing();
        if (!self) co_return std::nullopt;
        co_await syncShared(std::move(overview));
    } catch (...) {
        if (self)
            AppLogger::warn(QStringLiteral("Shared servers not refreshed: ") +
                            describeError(std::current_exception()));
        co_return QStringLiteral("unreachable");
    }
    co_return std::nullopt;
}

QCoro::Task<QList<ImportReport>> CustomServerController::refreshAll() {
    QPointer self(this);
    co_await build();
    QList<ImportReport> reports;
    if (!self) co_return reports;
    const QList<CustomSubscriptionGroup> groups = m_groups;
    std::optional<std::optional<QString>> sharedOutcome;
    for (const CustomSubscriptionGroup& group : groups) {
        if (group.shared) {
            if (!sharedOutcome) sharedOutcome = co_await syncFromCore();
            if (!self) co_return reports;
            ImportReport report;
            report.source = ImportReport::Source::shareCode;
            report.groupId = group.id;
            report.code = *sharedOutcome;
            reports.append(report);
        } else if (group.isSubscriptionUrl()) {
            reports.append(co_await refreshSubscription(group));
            if (!self) co_return reports;
        }
    }
    co_return reports;
}

QCoro::Task<bool> CustomServerController::removeGroup(QString id) {
    QPointer self(this);
    co_await build();
    if (!self) co_return false;
    QList<CustomSubscriptionGroup> groups = m_groups;
    const qsizetype removed =
        groups.removeIf([&id](const CustomSubscriptionGroup& group) { return group.id == id; });
    if (removed == 0) co_return false;
    setGroups(std::move(groups));
    co_await persist();
    co_return true;
}

QCoro::Task<> CustomServerController::syncShared(SharingOverview overview) {
    QPointer self(this);
    co_await build();
    if (!self) co_return;
    if (std::none_of(m_groups.cbegin(), m_groups.cend(), [](const auto& group) { return group.shared; }))
        co_return;

    const bool idle = m_settings.connection.isIdle();
    const QString selected = m_settings.connection.selectedLocationId();
    const qint64 now = m_settings.now();
    bool disconnectNeeded = false;
    QList<CustomSubscriptionGroup> groups;
    for (const CustomSubscriptionGroup& group : m_groups) {
        // A share without an address cannot be matched against the overview: keep it.
        if (!group.shared || group.link.isEmpty()) {
            groups.append(group);
            continue;
        }
        if (const auto received = overview.receivedFor(group.link)) {
            ServerListReader::Read read = ServerListReader::read(received->links.join(QLatin1Char('\n')));
            groups.append(CustomSubscriptionGroup{group.id, sharedName(received->planName), group.link,
                                                  read.servers.isEmpty() ? group.servers : read.servers, true,
                                                  group.shareKey});
            continue;
        }
        const auto redeemed = m_sharedAddedAt.constFind(group.link);
        if (redeemed != m_sharedAddedAt.cend() && now - *redeemed < m_settings.sharedGrace.count()) {
            groups.append(group);
            continue;
        }
        if (!idle && std::any_of(group.servers.cbegin(), group.servers.cend(),
                                 [&selected](const LocationItem& server) { return server.id == selected; }))
            disconnectNeeded = true;
    }
    setGroups(std::move(groups));
    co_await persist();
    if (!self) co_return;
    if (disconnectNeeded) co_await m_settings.connection.disconnect();
}

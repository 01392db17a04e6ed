// ctest-label: unit
#include "core/models/record_format_error.h"
#include "core/models/share_info.h"
#include "core/models/shared_access.h"
#include "core/models/sharing_overview.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Aborts the whole test run on malformed or non-object test JSON, so a typo in a data row cannot
// quietly become an empty object that happens to match the default expectation.
QJsonObject parse(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}

// Builds a whole-hour UTC instant with the hour defaulting to midnight, so utc(2025, 7, 1) is
// 2025-07-01T00:00:00Z.
QDateTime utc(int y, int mo, int d, int h = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC);
}

// Renders an unset limit as "none" so that a missing limit and a zero limit print differently in
// failure messages.
QString optional(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : u"none"_s;
}

// Fixed reference instant passed to every time-dependent check, so the results do not depend on
// the clock of the machine running the tests.
const QDateTime kNow = utc(2025, 6, 1, 12);

} // namespace

// QTest calls this overload to print both sides when a QCOMPARE on SharedSubscription fails; the
// buffer comes from qstrdup because QTest releases it with delete[].
char* toString(const SharedSubscription& shared) {
    const QString text = u"%1|%2|%3|%4|%5/%6|%7/%8|%9"_s.arg(
        shared.planName, shared.status,
        shared.expiresAt ? shared.expiresAt->toString(Qt::ISODateWithMs) : u"none"_s,
        shared.subscriptionUrl.value_or(u"none"_s), QString::number(shared.devicesUsed),
        optional(shared.deviceLimit), QString::number(shared.trafficUsedBytes),
        optional(shared.trafficLimitBytes), shared.links.join(u','));
    return qstrdup(text.toUtf8().constData());
}

// Has the same printing role for ShareInfo, in the form url|used/limit|used/limit.
char* toString(const ShareInfo& info) {
    const QString text =
        u"%1|%2/%3|%4/%5"_s.arg(info.shareUrl, QString::number(info.devicesUsed), optional(info.deviceLimit),
                                QString::number(info.trafficUsedBytes), optional(info.trafficLimitBytes));
    return qstrdup(text.toUtf8().constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestSharingOverview : public QObject {
    Q_OBJECT

private slots:
    void sharedSubscription_data();
    void sharedSubscription();
    void sharedSubscriptionState_data();
    void sharedSubscriptionState();
    void overview_data();
    void overview();
    void overviewWrongTypesFail_data();
    void overviewWrongTypesFail();
    void receivedFor();
    void shareInfo_data();
    void shareInfo();
    void sharedAccess_data();
    void sharedAccess();
};

void TestSharingOverview::sharedSubscription_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<SharedSubscription>("expected");
    // An empty object must parse without throwing and leave every field at its default.
    QTest::newRow("empty object gives defaults") << "{}"_ba << SharedSubscription{};
    // The empty string in links is expected to be dropped, and the nested limits object supplies
    // both the device and the traffic numbers.
    QTest::newRow("full entry") << R"({"plan_name": "Family", "status": "active",
        "expires_at": "2025-07-01T00:00:00Z", "subscription_url": "https://sub.example/s",
        "limits": {"device_limit": 5, "devices_used": 2, "traffic_limit_bytes": 1000, "traffic_used_bytes": 10},
        "links": ["vless://a", ""]})"_ba
                                << SharedSubscription{.planName = u"Family"_s,
                                                      .status = u"active"_s,
                                                      .expiresAt = utc(2025, 7, 1),
                                                      .subscriptionUrl = u"https://sub.example/s"_s,
                                                      .deviceLimit = 5,
                                                      .devicesUsed = 2,
                                                      .trafficLimitBytes = 1000,
                                                      .trafficUsedBytes = 10,
                                                      .links = {u"vless://a"_s}};
    // Fractions are cut toward zero (2.9 gives 2, 1.2 gives 1), and a value far beyond qint64,
    // 1e30, is expected to clamp to the largest qint64 rather than wrap.
    QTest::newRow("limits are numeric, fractions truncated")
        << R"({"limits": {"device_limit": 2.9, "devices_used": 1.2, "traffic_used_bytes": 1e30}})"_ba
        << SharedSubscription{
               .deviceLimit = 2, .devicesUsed = 1, .trafficUsedBytes = std::numeric_limits<qint64>::max()};
    // Quoted numbers inside limits are not converted, so the fields stay at their defaults and no
    // exception is raised.
    QTest::newRow("limits as text are unreadable")
        << R"({"limits": {"device_limit": "5", "devices_used": "2"}})"_ba << SharedSubscription{};
    // Limits are read only from the nested object: the top-level device_limit is ignored, and a
    // limits member that is not an object leaves the defaults.
    QTest::newRow("limits not an object")
        << R"({"limits": [5], "device_limit": 5})"_ba << SharedSubscription{};
    // A bare number 20250701 is expected to become midnight of 2025-07-01 in local time, not in
    // UTC.
    QTest::newRow("expiry from its textual form")
        << R"({"expires_at": 20250701})"_ba
        << SharedSubscription{.expiresAt = QDateTime(QDate(2025, 7, 1), QTime(0, 0), Qt::LocalTime)};
    // Unparsable expiry text leaves expiresAt unset rather than failing.
    QTest::newRow("unreadable expiry") << R"({"expires_at": "later"})"_ba << SharedSubscription{};
}

void TestSharingOverview::sharedSubscription() {
    QFETCH(QByteArray, json);
    QFETCH(SharedSubscription, expected);
    QCOMPARE(SharedSubscription::fromJson(parse(json)), expected);
}

void TestSharingOverview::sharedSubscriptionState_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QDateTime>("expiresAt");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QVariant>("days");
    // Without an end date, an exactly lowercase "active" status is enough to be active, and no day
    // count is reported.
    QTest::newRow("active without end") << u"active"_s << QDateTime() << true << QVariant();
    // The status comparison is case-sensitive for shared subscriptions, unlike
    // SubscriptionInfo::isActive in the other test.
    QTest::newRow("active in capitals is not active") << u"Active"_s << QDateTime() << false << QVariant();
    // These rows fix the expected day counts: 25 hours gives 2, exactly 24 hours gives 1, and 30
    // minutes gives 0.
    QTest::newRow("25 hours left is 2 days")
        << u"active"_s << kNow.addSecs(25 * 3600) << true << QVariant(qint64(2));
    QTest::newRow("24 hours left is 1 day")
        << u"active"_s << kNow.addSecs(24 * 3600) << true << QVariant(qint64(1));
    QTest::newRow("30 minutes left is 0 days")
        << u"active"_s << kNow.addSecs(1800) << true << QVariant(qint64(0));
    // Once the end has passed, the count stays at 0 instead of going negative.
    QTest::newRow("ended") << u"active"_s << kNow.addSecs(-1) << false << QVariant(qint64(0));
    // The end must lie strictly after now, so an end equal to kNow already counts as not active.
    QTest::newRow("ending now is not active") << u"active"_s << kNow << false << QVariant(qint64(0));
    // The day count is reported from the end date alone, even when the status makes the entry
    // inactive.
    QTest::newRow("expired status") << u"expired"_s << kNow.addDays(3) << false << QVariant(qint64(3));
}

void TestSharingOverview::sharedSubscriptionState() {
    QFETCH(QString, status);
    QFETCH(QDateTime, expiresAt);
    QFETCH(bool, active);
    QFETCH(QVariant, days);
    SharedSubscription shared{.status = status};
    // An invalid QDateTime in the row means "no end date", so expiresAt is left as an empty
    // optional.
    if (expiresAt.isValid()) shared.expiresAt = expiresAt;
    QCOMPARE(shared.isActive(kNow), active);
    const std::optional<qint64> remaining = shared.daysRemaining(kNow);
    // Wrapping the optional in a QVariant lets an unset result compare equal to the row's empty
    // QVariant.
    QCOMPARE(remaining ? QVariant(*remaining) : QVariant(), days);
}

void TestSharingOverview::overview_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("hasOwn");
    QTest::addColumn<QStringList>("receivedPlans");
    QTest::newRow("empty object") << "{}"_ba << false << QStringList();
    QTest::newRow("own and received")
        << R"({"own": {"plan_name": "Mine"}, "received": [{"plan_name": "A"}, {"plan_name": "B"}]})"_ba
        << true << QStringList{u"A"_s, u"B"_s};
    // Entries of received that are not objects are skipped silently, and the remaining objects
    // keep their order.
    QTest::newRow("non-objects skipped")
        << R"({"received": [null, 1, "x", [], {"plan_name": "A"}]})"_ba << false << QStringList{u"A"_s};
    // A non-object own yields no own entry, and a null received is accepted as an empty list.
    QTest::newRow("own not an object") << R"({"own": "mine", "received": null})"_ba << false << QStringList();
}

void TestSharingOverview::overview() {
    QFETCH(QByteArray, json);
    QFETCH(bool, hasOwn);
    QFETCH(QStringList, receivedPlans);
    const SharingOverview overview = SharingOverview::fromJson(parse(json));
    QCOMPARE(overview.own.has_value(), hasOwn);
    QStringList plans;
    for (const SharedSubscription& entry : overview.received)
        plans.append(entry.planName);
    QCOMPARE(plans, receivedPlans);
}

void TestSharingOverview::overviewWrongTypesFail_data() {
    QTest::addColumn<QByteArray>("json");
    // Unlike the skipped cases above, these shapes are expected to throw RecordFormatError: a
    // received that is an object rather than an array, and a subscription_url that is present but
    // not text, whether in own or in a received entry.
    QTest::newRow("received not an array") << R"({"received": {"plan_name": "A"}})"_ba;
    QTest::newRow("received entry with bad url") << R"({"received": [{"subscription_url": 1}]})"_ba;
    QTest::newRow("own with bad url") << R"({"own": {"subscription_url": []}})"_ba;
}

void TestSharingOverview::overviewWrongTypesFail() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, SharingOverview::fromJson(parse(json)));
}

void TestSharingOverview::receivedFor() {
    const SharingOverview overview = SharingOverview::fromJson(parse(R"({"received": [
        {"plan_name": "A", "subscription_url": "https://s/1"}, {"plan_name": "B"},
        {"plan_name": "C", "subscription_url": "https://s/2"}, {"plan_name": "D", "subscription_url": "https://s/2"}]})"));
    QCOMPARE(overview.receivedFor(u"https://s/2"_s)->planName, u"C"_s);
    QCOMPARE(overview.receivedFor(u"https://s/1"_s)->planName, u"A"_s);
    QVERIFY(!overview.receivedFor(u"https://s/3"_s));
    // An empty URL must not match entry B, whose URL is absent.
    QVERIFY(!overview.receivedFor(QString()));
}

void TestSharingOverview::shareInfo_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ShareInfo>("expected");
    QTest::newRow("empty object") << "{}"_ba << ShareInfo{};
    // The expires_at value is not part of the expected ShareInfo, and a null traffic_limit_bytes
    // leaves the traffic limit unset.
    QTest::newRow("full answer") << R"({"share_url": "https://s.example/v1/share/abc", "expires_at": "x",
        "limits": {"device_limit": 3, "devices_used": 1, "traffic_limit_bytes": null, "traffic_used_bytes": 7}})"_ba
                                 << ShareInfo{.shareUrl = u"https://s.example/v1/share/abc"_s,
                                              .deviceLimit = 3,
                                              .devicesUsed = 1,
                                              .trafficUsedBytes = 7};
    // As with SharedSubscription, a limits member that is not an object leaves every limit at its
    // default.
    QTest::newRow("limits not an object") << R"({"limits": "none"})"_ba << ShareInfo{};
}

void TestSharingOverview::shareInfo() {
    QFETCH(QByteArray, json);
    QFETCH(ShareInfo, expected);
    QCOMPARE(ShareInfo::fromJson(parse(json)), expected);
}

void TestSharingOverview::sharedAccess_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("planName");
    QTest::addColumn<QVariant>("subscriptionUrl");
    QTest::newRow("empty object") << "{}"_ba << QStringList() << QString() << QVariant();
    // Empty links are dropped, while the number 3 is expected to be kept as the text "3".
    QTest::newRow("full answer") << R"({"links": ["vless://a", "", 3], "plan_name": "Pro",
        "subscription_url": "https://s/1"})"_ba
                                 << QStringList{u"vless://a"_s, u"3"_s} << u"Pro"_s
                                 << QVariant(u"https://s/1"_s);
}

void TestSharingOverview::sharedAccess() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, links);
    QFETCH(QString, planName);
    QFETCH(QVariant, subscriptionUrl);
    const SharedAccess access = SharedAccess::fromJson(parse(json));
    QCOMPARE(access.links, links);
    QCOMPARE(access.planName, planName);
    // An unset subscriptionUrl maps to an empty QVariant so that it matches the empty-object row.
    QCOMPARE(access.subscriptionUrl ? QVariant(*access.subscriptionUrl) : QVariant(), subscriptionUrl);
    // A subscription_url that is present but numeric must throw, whatever the row data is.
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, SharedAccess::fromJson(parse(R"({"subscription_url": 5})")));
}

QTEST_GUILESS_MAIN(TestSharingOverview)
#include "tst_sharing_overview.moc"

// ctest-label: unit
#include "core/models/record_format_error.h"
#include "core/models/subscription_info.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Aborts the run on test JSON that is not an object, so a typo cannot pass itself off as an empty
// record.
QJsonObject parse(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}

// Builds a UTC instant with an optional hour and minute; for example, utc(2025, 6, 1, 11, 59) is
// one minute before kNow.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// Fixed "now" for isExpired and daysRemaining, so the time-dependent rows give the same result on
// any machine.
const QDateTime kNow = utc(2025, 6, 1, 12);

} // namespace

// Prints a SubscriptionInfo for QCOMPARE failure messages by reusing toJson in compact form; QTest
// frees the qstrdup buffer with delete[].
char* toString(const SubscriptionInfo& info) {
    return qstrdup(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestSubscriptionInfo : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void manageUrlMustBeText_data();
    void manageUrlMustBeText();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
    void status_data();
    void status();
    void daysRemaining_data();
    void daysRemaining();
    void withPlanName_data();
    void withPlanName();
};

void TestSubscriptionInfo::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<SubscriptionInfo>("expected");
    // An empty object must parse without throwing and leave every field at its default.
    QTest::newRow("empty object gives defaults") << "{}"_ba << SubscriptionInfo{};
    QTest::newRow("full answer") << R"({"id": "s1", "status": "active", "plan_id": "p1", "plan_name": "Pro",
        "current_period_end": "2025-07-01T00:00:00Z", "device_limit_snapshot": 5,
        "traffic_limit_bytes_snapshot": 1000, "manage_url": "https://pay.example/m",
        "grace_ends_at": "2025-07-08T00:00:00Z"})"_ba
                                 << SubscriptionInfo{.id = u"s1"_s,
                                                     .status = u"active"_s,
                                                     .planId = u"p1"_s,
                                                     .planName = u"Pro"_s,
                                                     .currentPeriodEnd = utc(2025, 7, 1),
                                                     .deviceLimitSnapshot = 5,
                                                     .trafficLimitBytesSnapshot = 1000,
                                                     .manageUrl = u"https://pay.example/m"_s,
                                                     .graceEndsAt = utc(2025, 7, 8)};
    // When subscription is an object, fields come only from it, so the outer status "x" is ignored
    // and "trialing" is read.
    QTest::newRow("wrapped in subscription")
        << R"({"subscription": {"status": "trialing"}, "status": "x"})"_ba
        << SubscriptionInfo{.status = u"trialing"_s};
    // A subscription member that is not an object is ignored, and the outer object is read
    // instead.
    QTest::newRow("subscription member not an object")
        << R"({"subscription": "s", "status": "active"})"_ba << SubscriptionInfo{.status = u"active"_s};
    // Numeric ids are expected to be turned into their decimal text.
    QTest::newRow("ids as numbers") << R"({"id": 7, "plan_id": 3})"_ba
                                    << SubscriptionInfo{.id = u"7"_s, .planId = u"3"_s};
    // plan is preferred over name, and the next row shows that a null plan_name also falls through
    // to name.
    QTest::newRow("plan name from plan")
        << R"({"plan": "Basic", "name": "N"})"_ba << SubscriptionInfo{.planName = u"Basic"_s};
    QTest::newRow("plan name from name")
        << R"({"plan_name": null, "name": "N"})"_ba << SubscriptionInfo{.planName = u"N"_s};
    // When current_period_end is absent, current_period_ends_at is taken before expires_at.
    QTest::newRow("period end alternatives") << R"({"current_period_ends_at": "2025-07-01T00:00:00Z",
        "expires_at": "2026-01-01T00:00:00Z"})"_ba
                                             << SubscriptionInfo{.currentPeriodEnd = utc(2025, 7, 1)};
    QTest::newRow("period end from expires_at") << R"({"expires_at": "2026-01-01T00:00:00Z"})"_ba
                                                << SubscriptionInfo{.currentPeriodEnd = utc(2026, 1, 1)};
    // The lookup stops at the first key present, so an unreadable current_period_end leaves the
    // date unset instead of falling back to expires_at.
    QTest::newRow("first present date wins even if unreadable")
        << R"({"current_period_end": "soon", "expires_at": "2026-01-01T00:00:00Z"})"_ba << SubscriptionInfo{};
    // The override is preferred over both the snapshot and the plain limit, and text such as "9"
    // is accepted as a number here, unlike in the shared subscription limits.
    QTest::newRow("override wins") << R"({"device_limit_override": "9", "device_limit_snapshot": 5,
        "device_limit": 3, "traffic_limit_override_bytes": 10, "traffic_limit_bytes": 20})"_ba
                                   << SubscriptionInfo{.deviceLimitSnapshot = 9,
                                                       .trafficLimitBytesSnapshot = 10};
    // Plain device_limit and traffic_limit_bytes are used only when no override or snapshot is
    // given, and the text "20" is still read as a number.
    QTest::newRow("plain limits last")
        << R"({"device_limit": 3, "traffic_limit_bytes": "20"})"_ba
        << SubscriptionInfo{.deviceLimitSnapshot = 3, .trafficLimitBytesSnapshot = 20};
    // A null manage_url reads as unset, while the manageUrlMustBeText rows show that other
    // non-text values throw.
    QTest::newRow("null manage url") << R"({"manage_url": null})"_ba << SubscriptionInfo{};
    // Dates of the wrong JSON type, such as a number or a boolean, are left unset without an
    // exception.
    QTest::newRow("dates of wrong type")
        << R"({"current_period_end": 1751328000, "grace_ends_at": true})"_ba << SubscriptionInfo{};
}

void TestSubscriptionInfo::read() {
    QFETCH(QByteArray, json);
    QFETCH(SubscriptionInfo, expected);
    QCOMPARE(SubscriptionInfo::fromJson(parse(json)), expected);
}

void TestSubscriptionInfo::manageUrlMustBeText_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("number") << R"({"manage_url": 1})"_ba;
    QTest::newRow("object") << R"({"manage_url": {}})"_ba;
    // The text check on manage_url also applies to fields read from the subscription wrapper.
    QTest::newRow("inside the wrapper") << R"({"subscription": {"manage_url": false}})"_ba;
}

void TestSubscriptionInfo::manageUrlMustBeText() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, SubscriptionInfo::fromJson(parse(json)));
}

void TestSubscriptionInfo::roundTrip_data() {
    QTest::addColumn<SubscriptionInfo>("info");
    QTest::newRow("defaults") << SubscriptionInfo{};
    // The 456 milliseconds check that sub-second precision survives the round trip, and the zero
    // traffic limit must come back set rather than unset.
    QTest::newRow("everything set") << SubscriptionInfo{
        .id = u"s1"_s,
        .status = u"past_due"_s,
        .planId = u"p1"_s,
        .planName = u"Pro"_s,
        .currentPeriodEnd = QDateTime(QDate(2025, 7, 1), QTime(1, 2, 3, 456), Qt::UTC),
        .deviceLimitSnapshot = 5,
        .trafficLimitBytesSnapshot = 0,
        .manageUrl = u"https://pay.example/m"_s,
        .graceEndsAt = utc(2025, 7, 8)};
    // Guards that a local-time date is not rewritten as UTC on the way back.
    QTest::newRow("local period end")
        << SubscriptionInfo{.currentPeriodEnd = QDateTime(QDate(2025, 7, 1), QTime(9, 0), Qt::LocalTime)};
    // Empty strings set on purpose must come back equal to the defaults after the round trip.
    QTest::newRow("empty texts") << SubscriptionInfo{.id = QString(),
                                                     .status = QString(),
                                                     .planId = QString(),
                                                     .planName = QString(),
                                                     .manageUrl = QString()};
}

void TestSubscriptionInfo::roundTrip() {
    QFETCH(SubscriptionInfo, info);
    const SubscriptionInfo back = SubscriptionInfo::fromJson(info.toJson());
    QCOMPARE(back, info);
    // QDateTime equality compares instants, so a local date turned into the same UTC instant would
    // still pass the line above; this line checks the time spec separately.
    QCOMPARE(back.currentPeriodEnd.has_value() && back.currentPeriodEnd->timeSpec() == Qt::LocalTime,
             info.currentPeriodEnd.has_value() && info.currentPeriodEnd->timeSpec() == Qt::LocalTime);
    // Repeats the round trip through serialized JSON text, so values must also survive
    // QJsonDocument's text form.
    QCOMPARE(SubscriptionInfo::fromJson(parse(QJsonDocument(info.toJson()).toJson())), info);
}

void TestSubscriptionInfo::writerKeys() {
    QStringList keys{u"id"_s,
                     u"status"_s,
                     u"plan_id"_s,
                     u"plan_name"_s,
                     u"current_period_end"_s,
                     u"device_limit_snapshot"_s,
                     u"traffic_limit_bytes_snapshot"_s,
                     u"manage_url"_s,
                     u"grace_ends_at"_s};
    // QJsonObject::keys returns its keys in sorted order, so the expected list is sorted to match.
    keys.sort();
    // The writer is expected to emit all nine keys, even for a default record whose fields are
    // unset.
    QCOMPARE(SubscriptionInfo{}.toJson().keys(), keys);
}

void TestSubscriptionInfo::status_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QDateTime>("periodEnd");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("pastDue");
    QTest::addColumn<bool>("expired");
    QTest::newRow("active") << u"active"_s << QDateTime() << true << false << false;
    // Status matching is case-insensitive here, and trialing counts as active.
    QTest::newRow("trialing in capitals") << u"TRIALING"_s << utc(2025, 6, 2) << true << false << false;
    QTest::newRow("Active mixed case") << u"Active"_s << QDateTime() << true << false << false;
    QTest::newRow("past due") << u"past_due"_s << QDateTime() << false << true << false;
    QTest::newRow("expired") << u"Expired"_s << QDateTime() << false << false << true;
    // Canceled counts as expired even when its period end lies in the future.
    QTest::newRow("canceled") << u"canceled"_s << utc(2026, 1, 1) << false << false << true;
    // isActive ignores the period end, so a passed end makes a record both active and expired.
    QTest::newRow("active with period end passed")
        << u"active"_s << utc(2025, 5, 31) << true << false << true;
    // A period end only one minute before kNow already counts as expired.
    QTest::newRow("period end one minute ago")
        << u"active"_s << utc(2025, 6, 1, 11, 59) << true << false << true;
    // Statuses outside the known set are neither active, past due nor expired.
    QTest::newRow("none") << u"none"_s << QDateTime() << false << false << false;
    QTest::newRow("unknown") << u"unknown"_s << QDateTime() << false << false << false;
}

void TestSubscriptionInfo::status() {
    QFETCH(QString, status);
    QFETCH(QDateTime, periodEnd);
    QFETCH(bool, active);
    QFETCH(bool, pastDue);
    QFETCH(bool, expired);
    SubscriptionInfo info{.status = status};
    if (periodEnd.isValid()) info.currentPeriodEnd = periodEnd;
    QCOMPARE(info.isActive(), active);
    QCOMPARE(info.isPastDue(), pastDue);
    QCOMPARE(info.isExpired(kNow), expired);
}

void TestSubscriptionInfo::daysRemaining_data() {
    QTest::addColumn<QDateTime>("periodEnd");
    QTest::addColumn<QVariant>("days");
    QTest::newRow("no period end") << QDateTime() << QVariant();
    // Days are whole days rounded down, so 25 hours gives 1 and 23 hours gives 0, whereas the
    // shared subscription count gives 2 for 25 hours.
    QTest::newRow("25 hours is one day") << kNow.addSecs(25 * 3600) << QVariant(qint64(1));
    QTest::newRow("23 hours is zero days") << kNow.addSecs(23 * 3600) << QVariant(qint64(0));
    QTest::newRow("exactly 30 days") << kNow.addDays(30) << QVariant(qint64(30));
    // A period end that has passed reports 0, not a negative count.
    QTest::newRow("passed is zero") << kNow.addDays(-3) << QVariant(qint64(0));
}

void TestSubscriptionInfo::daysRemaining() {
    QFETCH(QDateTime, periodEnd);
    QFETCH(QVariant, days);
    SubscriptionInfo info;
    if (periodEnd.isValid()) info.currentPeriodEnd = periodEnd;
    const std::optional<qint64> remaining = info.daysRemaining(kNow);
    QCOMPARE(remaining ? QVariant(*remaining) : QVariant(), days);
}

void TestSubscriptionInfo::withPlanName_data() {
    QTest::addColumn<SubscriptionInfo>("info");
    QTest::addColumn<QList<Plan>>("plans");
    QTest::addColumn<QString>("planName");
    // Two plans share the id "b" so that the first-match rule can be checked.
    const QList<Plan> plans{Plan{.id = u"a"_s, .name = u"Alpha"_s}, Plan{.id = u"b"_s, .name = u"Beta"_s},
                            Plan{.id = u"b"_s, .name = u"Beta 2"_s}};
    // A matching plan replaces a plan name that is already set.
    QTest::newRow("matching plan") << SubscriptionInfo{.planId = u"a"_s, .planName = u"x"_s} << plans
                                   << u"Alpha"_s;
    QTest::newRow("first of two matches") << SubscriptionInfo{.planId = u"b"_s} << plans << u"Beta"_s;
    QTest::newRow("no match keeps the name")
        << SubscriptionInfo{.planId = u"z"_s, .planName = u"Server"_s} << plans << u"Server"_s;
    QTest::newRow("no plan id keeps the name")
        << SubscriptionInfo{.planName = u"Server"_s} << plans << u"Server"_s;
    // With no plans and no name of its own, the expected result is the fixed default name given in
    // this row.
    QTest::newRow("no plans") << SubscriptionInfo{.planId = u"a"_s} << QList<Plan>() << u"HALCYRENE"_s;
}

void TestSubscriptionInfo::withPlanName() {
    QFETCH(SubscriptionInfo, info);
    QFETCH(QList<Plan>, plans);
    QFETCH(QString, planName);
    const SubscriptionInfo named = info.withPlanName(plans);
    QCOMPARE(named.planName, planName);
    // Restores the original name and compares the rest, so withPlanName must change nothing but
    // planName.
    SubscriptionInfo rest = named;
    rest.planName = info.planName;
    QCOMPARE(rest, info);
}

QTEST_GUILESS_MAIN(TestSubscriptionInfo)
#include "tst_subscription_info.moc"

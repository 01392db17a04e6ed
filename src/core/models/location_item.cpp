#include "core/models/location_item.h"

#include "core/models/record_json.h"

#include <limits>

QDebug operator<<(QDebug debug, const LocationItem& location) {
    const QDebugStateSaver saver(debug);
    debug.nospace() << "LocationItem(" << location.id << ", " << location.region << ", " << location.country
                    << ", " << location.city << ", online=" << location.online << ", auto=" << location.isAuto
                    << ", custom=" << location.isCustom << ", link=" << (location.link ? "set" : "none")
                    << ")";
    return debug;
}

namespace {

// A null member counts as absent, as everywhere in the records.
bool has(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    return !value.isNull() && !value.isUndefined();
}

bool statusOnline(const QJsonObject& json) {
    return RecordJson::text(json.value(u"status")).compare(u"online", Qt::CaseInsensitive) == 0;
}

} // namespace

LocationItem LocationItem::fromJson(const QJsonObject& json) {
    LocationItem location;
    if (has(json, u"node_code") || has(json, u"connection_test")) {
        location.region = RecordJson::text(json.value(u"region")).toUpper();
        location.id = RecordJson::text(RecordJson::firstPresent(json, {u"id", u"node_id"}));
        location.country = RecordJson::text(json.value(u"country"), location.region);
        location.city = RecordJson::text(RecordJson::firstPresent(json, {u"city", u"node_code"}));
        location.online = RecordJson::trueOnlyIfTrue(json.value(u"online")) || statusOnline(json);
        if (const QJsonValue test = json.value(u"connection_test"); test.isObject())
            location.connectionTest = ConnectionTest::fromJson(test.toObject());
    } else if (has(json, u"country") || has(json, u"city")) {
        location.country = RecordJson::text(json.value(u"country"));
        location.city = RecordJson::text(json.value(u"city"));
        const QString code = RecordJson::text(RecordJson::firstPresent(json, {u"country_code", u"code"}));
        location.region = code.toUpper();
        location.id = RecordJson::text(json.value(u"id"), code + u'-' + location.city);
        location.online = RecordJson::trueUnlessFalse(json.value(u"available"));
        // Only a JSON integer counts; one beyond the int range is no ping at all.
        if (const auto ping = RecordJson::wholeNumber(json.value(u"ping_ms"));
            ping && *ping >= std::numeric_limits<int>::min() && *ping <= std::numeric_limits<int>::max())
            location.pingMs = static_cast<int>(*ping);
    } else {
        location.region = RecordJson::text(json.value(u"region")).toUpper();
        const QString code = RecordJson::text(json.value(u"code"));
        location.id = RecordJson::text(json.value(u"id"), code);
        location.country = location.region;
        location.city = code;
        location.online = statusOnline(json);
    }
    return location;
}

QJsonObject LocationItem::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("node_id"), id},
        {QStringLiteral("node_code"), city},
        {QStringLiteral("region"), region},
        {QStringLiteral("country"), country},
        {QStringLiteral("city"), city},
        {QStringLiteral("online"), online},
        {QStringLiteral("connection_test"),
         connectionTest ? QJsonValue(connectionTest->toJson()) : QJsonValue()},
    };
}

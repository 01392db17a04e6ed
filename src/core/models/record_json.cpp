/*
 * Converts JSON members to and from the record fields used by the model readers and writers. Most
 * readers are lenient and return an empty optional or a fallback for a wrong type. optionalText,
 * checkedListOfTexts and checkedObject instead throw RecordFormatError naming the key. wholeNumber
 * underlies the integer readers and the text of numbers. parseDate and formatDate are paired so a
 * written date reads back: both use astronomical years through isoYear and allow signed six-digit
 * years, and parseDate refuses any result formatDate could not write.
 */
#include "core/models/record_json.h"

#include "core/models/record_format_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Both bounds are exact doubles; everything in [-2^63, 2^63) converts safely.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64High = 9223372036854775808.0;

// Years beyond six digits cannot be written in the expanded ISO 8601 form.
constexpr int kLargestYear = 999999;

// Astronomical numbering, as ISO 8601 has it (0 is 1 BC); QDate has no year 0.
int isoYear(const QDate& date) {
    // QDate counts 1 BC as -1, so negative years move up by one: -1 becomes 0 and -2 becomes -1.
    // Positive years are unchanged.
    return date.year() < 0 ? date.year() + 1 : date.year();
}

QString twoDigits(int value) {
    // Pads to at least two digits, so 7 becomes "07"; a wider value is kept whole, not cut.
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

std::optional<qint64> RecordJson::wholeNumber(const QJsonValue& value) {
    // Qt 6.4's toInteger answers the smallest integer for NaN, so rule it out first.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    // toInteger answers the default for anything that is not a whole 64-bit value;
    // two different defaults tell that case apart from a real match.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    // Example: 7.0 gives 7 both times and is kept, while 2.5 gives 0 and then 1 and is refused. A
    // real 0 gives 0 both times, so it is not mistaken for a failure.
    if (first != second) return std::nullopt;
    return first;
}

std::optional<qint64> RecordJson::asInt(const QJsonValue& value) {
    // Numbers go through wholeNumber, so 3.0 gives 3 while 3.5, or a number past 64 bits, gives
    // none.
    if (value.isDouble()) return wholeNumber(value);
    if (value.isString()) {
        bool ok = false;
        // Base-10 parse. A text that is not an integer or overflows 64 bits leaves ok false and
        // gives none; booleans, arrays, objects and null also give none.
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        if (ok) return parsed;
    }
    return std::nullopt;
}

std::optional<qint64> RecordJson::asNumericInt(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    if (const auto whole = wholeNumber(value)) return whole;
    const double number = value.toDouble();
    // Needed because an empty result from wholeNumber covers fractions as well as NaN and
    // infinity.
    if (!std::isfinite(number)) return std::nullopt;
    // Out-of-range values are clamped instead of reaching the cast: 1e19 gives the largest qint64
    // and -1e19 the smallest.
    if (number <= kInt64Low) return std::numeric_limits<qint64>::min();
    if (number >= kInt64High) return std::numeric_limits<qint64>::max();
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(std::trunc(number));
}

std::optional<QDateTime> RecordJson::parseDate(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return parseDate(value.toString());
}

std::optional<QDateTime> RecordJson::parseDate(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // Extended and basic forms; years may carry a sign and up to six digits, which
    // is also how formatDate writes years outside 0000..9999.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2}))"
                       R"((?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?)"
                       R"(( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?)")));
    // Groups: 1 year, 2 month, 3 day, 4 to 6 hour, minute and second, 7 fraction, 8 the whole
    // zone, 9 offset sign, 10 and 11 offset hours and minutes.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    // A group that took no part yields an empty view, which toInt reads as 0. A date alone
    // therefore means midnight, and an hour alone means zero minutes and seconds.
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const int year = number(1);
    // Inverse of isoYear: ISO year 0 becomes QDate year -1 and -1 becomes -2; positive years pass
    // unchanged.
    const QDate date(year <= 0 ? year - 1 : year, number(2), number(3));
    int milliseconds = 0;
    // Only the first three fraction digits count, padded on the right with no rounding: ".5" gives
    // 500 ms and ".12345" gives 123 ms.
    if (match.hasCaptured(7))
        milliseconds = match.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // Out-of-range fields, such as month 13, day 31 in a 30-day month or hour 24, fail here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    // Without a zone the text is wall-clock time. The QDateTime is invalid when that time does not
    // exist locally.
    if (!match.hasCaptured(8)) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;
        return local;
    }
    int offsetSeconds = 0;
    if (match.hasCaptured(9)) {
        const int hours = number(10);
        const int minutes = number(11);
        // The pattern limits offsets only to two digits each, so hours above 23 and minutes above
        // 59 are refused here.
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    // The clock values are taken as UTC and the offset is subtracted. For example, 10:00+05:30 has
    // an offset of 19800 seconds and becomes 04:30 UTC. A bare Z leaves the offset at 0.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    // An offset can push a six-digit year past what formatDate writes; refuse it
    // rather than hold a date that would not read back.
    if (!utc.isValid() || std::abs(isoYear(utc.date())) > kLargestYear) return std::nullopt;
    return utc;
}

QString RecordJson::formatDate(const QDateTime& date) {
    // Only LocalTime values keep their clock and get no suffix. Every other kind is converted to
    // UTC and marked Z, so parseDate returns the same instant.
    const bool local = date.timeSpec() == Qt::LocalTime;
    const QDateTime held = local ? date : date.toUTC();
    const QDate day = held.date();
    const QTime time = held.time();
    const int number = isoYear(day);
    // Years 0000 to 9999 use four digits. Other years use a sign and six digits: ISO year -1 gives
    // "-000001" and 12345 gives "+012345".
    const QString year = number >= 0 && number <= 9999
                             ? QString::number(number).rightJustified(4, u'0')
                             : (number < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                                   QString::number(std::abs(number)).rightJustified(6, u'0');
    // Milliseconds are always written as three digits, so parseDate reads the full precision back.
    return year + u'-' + twoDigits(day.month()) + u'-' + twoDigits(day.day()) + u'T' +
           twoDigits(time.hour()) + u':' + twoDigits(time.minute()) + u':' + twoDigits(time.second()) + u'.' +
           QString::number(time.msec()).rightJustified(3, u'0') + (local ? QString() : QStringLiteral("Z"));
}

QJsonValue RecordJson::writeDate(const std::optional<QDateTime>& date) {
    // An invalid date is written as null, the same as an absent one.
    if (!date || !date->isValid()) return QJsonValue::Null;
    return formatDate(*date);
}

std::optional<QString> RecordJson::textOf(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Whole numbers print without a fraction, so 42.0 gives "42". Other numbers use the
        // shortest text that reads back to the same double, such as "0.1".
        if (const auto whole = wholeNumber(value)) return QString::number(*whole);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

QString RecordJson::text(const QJsonValue& value, const QString& fallback) {
    return textOf(value).value_or(fallback);
}

QJsonValue RecordJson::firstPresent(const QJsonObject& json, std::initializer_list<QStringView> keys) {
    // Keys are tried in the order given, so the first is preferred; a key holding null falls
    // through to the next.
    for (const QStringView key : keys) {
        QJsonValue value = json.value(key);
        if (!value.isNull() && !value.isUndefined()) return value;
    }
    // Undefined rather than null, so callers see the same result as for a missing member.
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> RecordJson::optionalText(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    // The thrown error carries the key name. A number or boolean is refused, not converted.
    if (!value.isString()) throw RecordFormatError(key.toString());
    return value.toString();
}

QStringList RecordJson::listOfTexts(const QJsonValue& value) {
    QStringList texts;
    if (!value.isArray()) return texts;
    const QJsonArray array = value.toArray();
    texts.reserve(array.size());
    for (const QJsonValue element : array) {
        // Null elements give no text and are dropped. Numbers, booleans and nested arrays or
        // objects become their textual form.
        if (auto item = textOf(element)) texts.append(std::move(*item));
    }
    return texts;
}

QStringList RecordJson::checkedListOfTexts(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    // Absent or null is allowed and yields an empty list through listOfTexts.
    if (!value.isNull() && !value.isUndefined() && !value.isArray()) throw RecordFormatError(key.toString());
    return listOfTexts(value);
}

QStringList RecordJson::links(const QJsonValue& value) {
    QStringList texts = listOfTexts(value);
    // Example: ["", "a", null] gives ["a"].
    texts.removeIf([](const QString& link) { return link.isEmpty(); });
    return texts;
}

QJsonObject RecordJson::checkedObject(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    // An empty object lets callers read every nested member as absent.
    if (value.isNull() || value.isUndefined()) return {};
    if (!value.isObject()) throw RecordFormatError(key.toString());
    return value.toObject();
}

QJsonObject RecordJson::unwrap(const QJsonObject& json, QStringView key) {
    const QJsonValue inner = json.value(key);
    // Never throws. A member that is present but not an object is ignored, and the whole answer is
    // read instead.
    return inner.isObject() ? inner.toObject() : json;
}

QJsonValue RecordJson::write(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue RecordJson::write(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

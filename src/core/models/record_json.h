#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <optional>

// The member conventions every Core record reader and writer shares: tolerant
// conversions that never fail, and the few checks that do (they throw
// RecordFormatError). A member that is null counts as absent throughout.
class RecordJson {
public:
    // integer (lenient): a whole number as is, a text holding a decimal integer
    // (surrounding blanks allowed); anything else, fractions included, gives none.
    static std::optional<qint64> asInt(const QJsonValue& value);

    // integer (numeric): any finite number truncated toward zero (clamped to the
    // 64-bit range); texts and other values give none.
    static std::optional<qint64> asNumericInt(const QJsonValue& value);

    // A JSON number holding a whole value that fits in 64 bits; anything else none.
    static std::optional<qint64> wholeNumber(const QJsonValue& value);

    // date: a non-empty ISO 8601 text (date, optional time with fraction, optional
    // "Z" or numeric offset). With a zone the result is UTC, without it local time.
    // Anything else gives none: impossible dates, local times skipped by a clock
    // change, and years beyond six digits once an offset is applied.
    static std::optional<QDateTime> parseDate(const QJsonValue& value);
    static std::optional<QDateTime> parseDate(const QString& text);

    // ISO 8601 text of a held date ("Z" for UTC, no suffix for local time), which
    // parseDate reads back to the same instant and kind; null when absent.
    static QString formatDate(const QDateTime& date);
    static QJsonValue writeDate(const std::optional<QDateTime>& date);

    // text: the textual form of a present non-null value (42 becomes "42", an
    // array or object its compact JSON); none for null or absent.
    static std::optional<QString> textOf(const QJsonValue& value);
    static QString text(const QJsonValue& value, const QString& fallback = {});

    // The first member among `keys` that is present and not null; undefined if none.
    static QJsonValue firstPresent(const QJsonObject& json, std::initializer_list<QStringView> keys);

    // optional text: a text, or none when absent or null; any other type throws.
    static std::optional<QString> optionalText(const QJsonObject& json, QStringView key);

    // list of texts: each element's textual form (null elements skipped); a missing
    // or non-array value gives an empty list.
    static QStringList listOfTexts(const QJsonValue& value);
    // The same, for a member that must be an array when present (else throws).
    static QStringList checkedListOfTexts(const QJsonObject& json, QStringView key);
    // Share links: a list of texts without the empty ones.
    static QStringList links(const QJsonValue& value);

    // flag (true unless false) and flag (true only if true).
    static bool trueUnlessFalse(const QJsonValue& value) { return !(value.isBool() && !value.toBool()); }
    static bool trueOnlyIfTrue(const QJsonValue& value) { return value.isBool() && value.toBool(); }

    // The member when it is an object; an empty object when absent or null; any
    // other type throws.
    static QJsonObject checkedObject(const QJsonObject& json, QStringView key);
    // The member when it is an object, else the answer itself (wrapped answers).
    static QJsonObject unwrap(const QJsonObject& json, QStringView key);

    // Writers: absent optionals become null.
    static QJsonValue write(const std::optional<qint64>& value);
    static QJsonValue write(const std::optional<QString>& value);
};

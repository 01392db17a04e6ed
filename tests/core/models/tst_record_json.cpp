// ctest-label: unit
#include "core/models/record_format_error.h"
#include "core/models/record_json.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The value of member "v" in {"v": <text>}; undefined when text is empty.
QJsonValue member(const QByteArray& valueText) {
    // An empty text stands for a missing member. It gives an undefined value, which is what
    // QJsonObject::value returns for a missing key.
    if (valueText.isEmpty()) return QJsonValue(QJsonValue::Undefined);
    // Wrapping the text in {"v": ...} lets scalar texts such as 42 or null be parsed, because
    // QJsonDocument only parses an object or an array at the top level.
    const QJsonDocument doc = QJsonDocument::fromJson("{\"v\":" + valueText + "}");
    if (!doc.isObject()) qFatal("bad test JSON: %s", valueText.constData());
    return doc.object().value(u"v");
}

// Builds {"v": value} for the functions that read a key from an object. An empty text leaves "v"
// out entirely, to test the missing-key case.
QJsonObject object(const QByteArray& valueText) {
    QJsonObject json;
    if (!valueText.isEmpty()) json.insert(QStringLiteral("v"), member(valueText));
    return json;
}

// Turns an optional result into a QVariant, so one expected column can hold either a value or
// "none" (an invalid QVariant).
QVariant orNull(const std::optional<qint64>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}
QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}
// Stores a qint64, the same type that orNull produces for a present number.
QVariant some(qint64 value) {
    return QVariant::fromValue(value);
}

// The 64-bit bounds used by the largest, smallest and clamping rows.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Builds a UTC date-time with every time part down to the millisecond, so parseDate and formatDate
// rows can give exact expected values.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Builds a local date-time, which is read in the zone set by initTestCase.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestRecordJson : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void asInt_data();
    void asInt();
    void asNumericInt_data();
    void asNumericInt();
    void nonFiniteNumbersGiveNone();
    void parseDate_data();
    void parseDate();
    void localTimeUsesTheZone();
    void formatDate_data();
    void formatDate();
    void localTimesRoundTrip_data();
    void localTimesRoundTrip();
    void localTimeThatDoesNotExist();
    void writeDateAbsentIsNull();
    void textOf_data();
    void textOf();
    void optionalText_data();
    void optionalText();
    void listOfTexts_data();
    void listOfTexts();
    void flags_data();
    void flags();
    void firstPresentSkipsNull();
    void checkedObject_data();
    void checkedObject();
};

void TestRecordJson::initTestCase() {
    // A zone with summer time, so local dates are not silently UTC.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C runtime reread TZ. Without it, the local-time rows would use the zone that
    // was loaded at start-up.
    tzset();
}

// asInt accepts JSON integers across the full 64-bit range, and texts holding a plain decimal
// integer with an optional sign, surrounding blanks or leading zeros. Fractions, exponents, hex,
// other digit sets and every other type give none.
void TestRecordJson::asInt_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("integer") << "42"_ba << some(42);
    QTest::newRow("negative integer") << "-7"_ba << some(-7);
    QTest::newRow("largest") << "9223372036854775807"_ba << some(kMax);
    QTest::newRow("smallest") << "-9223372036854775808"_ba << some(kMin);
    QTest::newRow("text integer") << R"("1999")"_ba << some(1999);
    QTest::newRow("text with sign") << R"("+5")"_ba << some(5);
    QTest::newRow("text negative") << R"("-12")"_ba << some(-12);
    QTest::newRow("text with blanks") << R"(" 12 ")"_ba << some(12);
    QTest::newRow("text with leading zeros") << R"("007")"_ba << some(7);
    QTest::newRow("fraction") << "19.99"_ba << QVariant();
    // 99999999999999999999 is beyond kMax (9223372036854775807), and the text 9223372036854775808
    // is one above it. Both give none instead of wrapping around.
    QTest::newRow("too large for 64 bits") << "99999999999999999999"_ba << QVariant();
    QTest::newRow("text fraction") << R"("19.99")"_ba << QVariant();
    QTest::newRow("text trailing junk") << R"("12abc")"_ba << QVariant();
    QTest::newRow("text hexadecimal") << R"("0x1F")"_ba << QVariant();
    QTest::newRow("text exponent") << R"("1e3")"_ba << QVariant();
    QTest::newRow("text empty") << R"("")"_ba << QVariant();
    QTest::newRow("text overflow") << R"("9223372036854775808")"_ba << QVariant();
    // Non-ASCII digits are rejected, even though they are digits.
    QTest::newRow("text other digits") << R"("١٢")"_ba << QVariant();
    // Booleans, null, arrays, objects and a missing member all give none, never 0.
    QTest::newRow("boolean") << "true"_ba << QVariant();
    QTest::newRow("null") << "null"_ba << QVariant();
    QTest::newRow("array") << "[1]"_ba << QVariant();
    QTest::newRow("object") << R"({"v":1})"_ba << QVariant();
    QTest::newRow("absent") << ""_ba << QVariant();
}

// Converts each row's value with asInt and compares it, through orNull, with the expected
// QVariant.
void TestRecordJson::asInt() {
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    QCOMPARE(orNull(RecordJson::asInt(member(value))), expected);
}

// asNumericInt only takes JSON numbers. Fractions are truncated toward zero (19.99 gives 19,
// -19.99 gives -19), and values beyond 64 bits clamp to kMax or kMin. Texts, even "42", give none.
void TestRecordJson::asNumericInt_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("integer") << "42"_ba << some(42);
    QTest::newRow("fraction truncated") << "19.99"_ba << some(19);
    QTest::newRow("negative fraction toward zero") << "-19.99"_ba << some(-19);
    QTest::newRow("huge clamps high") << "1e300"_ba << some(kMax);
    QTest::newRow("huge clamps low") << "-1e300"_ba << some(kMin);
    QTest::newRow("text") << R"("42")"_ba << QVariant();
    QTest::newRow("boolean") << "false"_ba << QVariant();
    QTest::newRow("null") << "null"_ba << QVariant();
    QTest::newRow("absent") << ""_ba << QVariant();
}

void TestRecordJson::asNumericInt() {
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    QCOMPARE(orNull(RecordJson::asNumericInt(member(value))), expected);
}

// NaN and the infinities give none from both integer readers, while textOf still produces some
// text for them.
void TestRecordJson::nonFiniteNumbersGiveNone() {
    // Not producible by the JSON decoder, but a QJsonValue can hold them.
    for (const double number :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        QCOMPARE(orNull(RecordJson::asNumericInt(QJsonValue(number))), QVariant());
        QCOMPARE(orNull(RecordJson::asInt(QJsonValue(number))), QVariant());
        QVERIFY(RecordJson::textOf(QJsonValue(number)).has_value());
    }
}

// Rows with a zone (Z, z or an offset) must come back as UTC. Rows without one must come back as
// local time. A fraction beyond milliseconds is cut, and trailing text or an out-of-range part
// gives none.
void TestRecordJson::parseDate_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    QTest::newRow("utc") << R"("2025-01-02T03:04:05Z")"_ba << utc(2025, 1, 2, 3, 4, 5);
    QTest::newRow("lower-case z") << R"("2025-01-02T03:04:05z")"_ba << utc(2025, 1, 2, 3, 4, 5);
    QTest::newRow("milliseconds") << R"("2025-01-02T03:04:05.123Z")"_ba << utc(2025, 1, 2, 3, 4, 5, 123);
    QTest::newRow("long fraction cut to ms")
        << R"("2025-01-02T03:04:05.123987654Z")"_ba << utc(2025, 1, 2, 3, 4, 5, 123);
    QTest::newRow("short fraction with comma")
        << R"("2025-01-02T03:04:05,5Z")"_ba << utc(2025, 1, 2, 3, 4, 5, 500);
    // +02:00 subtracts two hours, so 03:04 becomes 01:04 UTC.
    QTest::newRow("positive offset") << R"("2025-01-02T03:04:05+02:00")"_ba << utc(2025, 1, 2, 1, 4, 5);
    // -0530 adds five and a half hours, so 03:04 becomes 08:34 UTC.
    QTest::newRow("negative offset without colon")
        << R"("2025-01-02T03:04:05-0530")"_ba << utc(2025, 1, 2, 8, 34, 5);
    QTest::newRow("offset hours only") << R"("2025-01-02T03:04:05+02")"_ba << utc(2025, 1, 2, 1, 4, 5);
    // 23:30 at -01:00 is 00:30 UTC, so the day moves forward as well.
    QTest::newRow("offset across midnight") << R"("2025-01-01T23:30:00-01:00")"_ba << utc(2025, 1, 2, 0, 30);
    QTest::newRow("space separator") << R"("2025-01-02 03:04:05Z")"_ba << utc(2025, 1, 2, 3, 4, 5);
    QTest::newRow("minutes only") << R"("2025-01-02T03:04Z")"_ba << utc(2025, 1, 2, 3, 4);
    QTest::newRow("basic form") << R"("20250102T030405Z")"_ba << utc(2025, 1, 2, 3, 4, 5);
    QTest::newRow("without zone is local") << R"("2025-07-01T12:00:00")"_ba << local(2025, 7, 1, 12);
    QTest::newRow("date only is local midnight") << R"("2025-01-02")"_ba << local(2025, 1, 2);
    QTest::newRow("leap day") << R"("2024-02-29T00:00:00Z")"_ba << utc(2024, 2, 29);
    // Years outside four digits use a sign and six digits.
    QTest::newRow("six-digit year") << R"("+012025-01-02T00:00:00Z")"_ba << utc(12025, 1, 2);
    // ISO year 0 is 1 BC, which QDate numbers as -1 because QDate has no year 0.
    QTest::newRow("year zero is 1 BC") << R"("0000-06-01T00:00:00Z")"_ba << utc(-1, 6, 1);
    QTest::newRow("empty text") << R"("")"_ba << QDateTime();
    QTest::newRow("words") << R"("tomorrow")"_ba << QDateTime();
    // A 29 February outside a leap year, month 13, hour 25 and an offset of 24 hours are all out
    // of range and give none.
    QTest::newRow("no leap day") << R"("2025-02-29T00:00:00Z")"_ba << QDateTime();
    QTest::newRow("month 13") << R"("2025-13-01")"_ba << QDateTime();
    QTest::newRow("hour 25") << R"("2025-01-02T25:00:00Z")"_ba << QDateTime();
    QTest::newRow("offset 24 hours") << R"("2025-01-02T03:04:05+24:00")"_ba << QDateTime();
    // Anything after the zone, even a single newline, rejects the whole text.
    QTest::newRow("trailing junk") << R"("2025-01-02T03:04:05Zjunk")"_ba << QDateTime();
    QTest::newRow("trailing newline") << R"("2025-01-02T03:04:05Z\n")"_ba << QDateTime();
    // Non-ASCII digits are rejected. A JSON number that merely looks like a date is not read as
    // one.
    QTest::newRow("other digits") << R"("٢٠٢٥-01-02")"_ba << QDateTime();
    QTest::newRow("number") << "20250102"_ba << QDateTime();
    QTest::newRow("null") << "null"_ba << QDateTime();
    QTest::newRow("absent") << ""_ba << QDateTime();
}

// An invalid expected QDateTime means none. The time spec is compared separately, because
// QDateTime equality only compares the instant.
void TestRecordJson::parseDate() {
    QFETCH(QByteArray, value);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = RecordJson::parseDate(member(value));
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (!parsed) return;
    QCOMPARE(*parsed, expected);
    QCOMPARE(parsed->timeSpec(), expected.timeSpec());
}

void TestRecordJson::localTimeUsesTheZone() {
    // Berlin is two hours ahead in July.
    const auto parsed = RecordJson::parseDate(u"2025-07-01T12:00:00"_s);
    QVERIFY(parsed);
    // Comparing in UTC checks the zone offset, not just the wall-clock fields.
    QCOMPARE(parsed->toUTC(), utc(2025, 7, 1, 10));
}

// Each expected text carries milliseconds, ends in Z for UTC and has no suffix for local time.
// Other offsets become UTC. Years are padded to four digits, use a sign and six digits outside
// 0000 to 9999, and 1 BC is written as year 0.
void TestRecordJson::formatDate_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utc ends in Z") << utc(2025, 1, 2, 3, 4, 5, 6) << u"2025-01-02T03:04:05.006Z"_s;
    QTest::newRow("local has no suffix") << local(2025, 7, 1, 12) << u"2025-07-01T12:00:00.000"_s;
    // 03:00 at +3600 seconds (+01:00) is written as 02:00Z.
    QTest::newRow("offset turned into utc")
        << QDateTime(QDate(2025, 1, 2), QTime(3, 0), Qt::OffsetFromUTC, 3600)
        << u"2025-01-02T02:00:00.000Z"_s;
    QTest::newRow("small year padded") << utc(5, 1, 1) << u"0005-01-01T00:00:00.000Z"_s;
    QTest::newRow("five-digit year") << utc(12025, 1, 2) << u"+012025-01-02T00:00:00.000Z"_s;
    QTest::newRow("1 BC is year zero") << utc(-1, 6, 1) << u"0000-06-01T00:00:00.000Z"_s;
    // 2 BC is ISO year -1, written as -000001.
    QTest::newRow("2 BC is year minus one") << utc(-2, 6, 1) << u"-000001-06-01T00:00:00.000Z"_s;
}

// The written text must parse back to the same instant. An offset date comes back as UTC, because
// the text carries Z.
void TestRecordJson::formatDate() {
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(RecordJson::formatDate(date), expected);
    // What is written reads back as the same instant and kind.
    const auto back = RecordJson::parseDate(expected);
    QVERIFY(back);
    QCOMPARE(*back, date);
    QCOMPARE(back->timeSpec(), date.timeSpec() == Qt::LocalTime ? Qt::LocalTime : Qt::UTC);
}

// The autumn row uses 02:30 on the night that hour happens twice. Reparsing the written text must
// pick the same instant again.
void TestRecordJson::localTimesRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("winter") << u"2025-01-15T08:00:00"_s;
    QTest::newRow("summer") << u"2025-07-15T08:00:00"_s;
    QTest::newRow("in the autumn overlap") << u"2025-10-26T02:30:00"_s;
}

// Parses, formats and parses again. The second result must be the same instant and must still be
// local.
void TestRecordJson::localTimesRoundTrip() {
    QFETCH(QString, text);
    const auto first = RecordJson::parseDate(text);
    QVERIFY(first);
    const auto second = RecordJson::parseDate(RecordJson::formatDate(*first));
    QVERIFY(second);
    QCOMPARE(*second, *first);
    QCOMPARE(second->timeSpec(), Qt::LocalTime);
}

void TestRecordJson::localTimeThatDoesNotExist() {
    // Clocks jump from 02:00 to 03:00 that night in Berlin.
    QVERIFY(!RecordJson::parseDate(u"2025-03-30T02:30:00"_s));
    QVERIFY(RecordJson::parseDate(u"2025-03-30T02:30:00Z"_s));
}

// writeDate writes null for an absent date and the formatDate text otherwise.
void TestRecordJson::writeDateAbsentIsNull() {
    QVERIFY(RecordJson::writeDate(std::nullopt).isNull());
    QCOMPARE(RecordJson::writeDate(utc(2025, 1, 2)), QJsonValue(u"2025-01-02T00:00:00.000Z"_s));
}

// textOf turns any non-null value into text: texts as they are, numbers in shortest form (1e300
// becomes 1e+300), booleans as words, and arrays and objects as compact JSON. Null and a missing
// member give none.
void TestRecordJson::textOf_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("text") << R"("abc")"_ba << QVariant(u"abc"_s);
    QTest::newRow("empty text") << R"("")"_ba << QVariant(QString());
    QTest::newRow("integer") << "42"_ba << QVariant(u"42"_s);
    QTest::newRow("negative integer") << "-1"_ba << QVariant(u"-1"_s);
    QTest::newRow("fraction") << "19.99"_ba << QVariant(u"19.99"_s);
    QTest::newRow("huge number") << "1e300"_ba << QVariant(u"1e+300"_s);
    QTest::newRow("true") << "true"_ba << QVariant(u"true"_s);
    QTest::newRow("false") << "false"_ba << QVariant(u"false"_s);
    QTest::newRow("array") << R"([1, "a"])"_ba << QVariant(uR"([1,"a"])"_s);
    QTest::newRow("object") << R"({"a": 1})"_ba << QVariant(uR"({"a":1})"_s);
    QTest::newRow("null") << "null"_ba << QVariant();
    QTest::newRow("absent") << ""_ba << QVariant();
}

// QVariant(QString()) is valid, so the empty-text row expects a present but empty string, not
// none.
void TestRecordJson::textOf() {
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    const std::optional<QString> text = RecordJson::textOf(member(value));
    QCOMPARE(text.has_value(), expected.isValid());
    if (text) QCOMPARE(*text, expected.toString());
}

// optionalText is strict. Only text, null or a missing member pass; numbers, booleans, arrays and
// objects throw RecordFormatError.
void TestRecordJson::optionalText_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("throws");
    QTest::newRow("text") << R"("abc")"_ba << QVariant(u"abc"_s) << false;
    QTest::newRow("empty text") << R"("")"_ba << QVariant(QString()) << false;
    QTest::newRow("null") << "null"_ba << QVariant() << false;
    QTest::newRow("absent") << ""_ba << QVariant() << false;
    QTest::newRow("number") << "42"_ba << QVariant() << true;
    QTest::newRow("boolean") << "true"_ba << QVariant() << true;
    QTest::newRow("array") << R"(["a"])"_ba << QVariant() << true;
    QTest::newRow("object") << "{}"_ba << QVariant() << true;
}

// In the try block, QVERIFY(!throws) fails a row that should have thrown. In the catch block, the
// error must name the key "v".
void TestRecordJson::optionalText() {
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    QFETCH(bool, throws);
    try {
        const std::optional<QString> text = RecordJson::optionalText(object(value), u"v");
        QVERIFY(!throws);
        QCOMPARE(orNull(text), expected.isValid() ? QVariant(expected.toString()) : QVariant());
    } catch (const RecordFormatError& error) {
        QVERIFY(throws);
        QCOMPARE(error.key(), u"v"_s);
    }
}

// In the mixed row, null is skipped while the empty text is kept by listOfTexts and dropped by
// links. A non-array that is neither null nor missing gives an empty list from those two, but
// makes checkedListOfTexts throw.
void TestRecordJson::listOfTexts_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("checkedThrows");
    QTest::newRow("texts") << R"(["a", "b"])"_ba << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s}
                           << false;
    QTest::newRow("mixed elements") << R"(["a", 1, true, null, "", [2]])"_ba
                                    << QStringList{u"a"_s, u"1"_s, u"true"_s, QString(), u"[2]"_s}
                                    << QStringList{u"a"_s, u"1"_s, u"true"_s, u"[2]"_s} << false;
    QTest::newRow("empty array") << "[]"_ba << QStringList() << QStringList() << false;
    QTest::newRow("text instead of array") << R"("a")"_ba << QStringList() << QStringList() << true;
    QTest::newRow("object instead of array") << "{}"_ba << QStringList() << QStringList() << true;
    QTest::newRow("null") << "null"_ba << QStringList() << QStringList() << false;
    QTest::newRow("absent") << ""_ba << QStringList() << QStringList() << false;
}

// Runs all three readers on one value: listOfTexts and links on the bare value, and
// checkedListOfTexts through an object, where it must throw exactly when checkedThrows says so.
void TestRecordJson::listOfTexts() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, links);
    QFETCH(bool, checkedThrows);
    QCOMPARE(RecordJson::listOfTexts(member(value)), texts);
    QCOMPARE(RecordJson::links(member(value)), links);
    bool threw = false;
    try {
        QCOMPARE(RecordJson::checkedListOfTexts(object(value), u"v"), texts);
    } catch (const RecordFormatError&) {
        threw = true;
    }
    QCOMPARE(threw, checkedThrows);
}

// trueUnlessFalse is false only for a JSON false. trueOnlyIfTrue is true only for a JSON true.
// Texts and numbers never count as either.
void TestRecordJson::flags_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("unlessFalse");
    QTest::addColumn<bool>("onlyIfTrue");
    QTest::newRow("true") << "true"_ba << true << true;
    QTest::newRow("false") << "false"_ba << false << false;
    QTest::newRow("absent") << ""_ba << true << false;
    QTest::newRow("null") << "null"_ba << true << false;
    QTest::newRow("text false") << R"("false")"_ba << true << false;
    QTest::newRow("text true") << R"("true")"_ba << true << false;
    QTest::newRow("zero") << "0"_ba << true << false;
    QTest::newRow("one") << "1"_ba << true << false;
}

void TestRecordJson::flags() {
    QFETCH(QByteArray, value);
    QFETCH(bool, unlessFalse);
    QFETCH(bool, onlyIfTrue);
    QCOMPARE(RecordJson::trueUnlessFalse(member(value)), unlessFalse);
    QCOMPARE(RecordJson::trueOnlyIfTrue(member(value)), onlyIfTrue);
}

// firstPresent returns the value of the first key that is neither null nor missing, and an empty
// text counts as present. If no key qualifies, the result is undefined.
void TestRecordJson::firstPresentSkipsNull() {
    const QJsonObject json = QJsonDocument::fromJson(R"({"a": null, "b": "", "c": "x"})").object();
    QCOMPARE(RecordJson::firstPresent(json, {u"a", u"b", u"c"}), QJsonValue(QString()));
    QCOMPARE(RecordJson::firstPresent(json, {u"a", u"c"}), QJsonValue(u"x"_s));
    QVERIFY(RecordJson::firstPresent(json, {u"a", u"z"}).isUndefined());
}

// checkedObject returns the object itself, gives an empty object for null or a missing member, and
// throws for any other type, even text that looks like JSON.
void TestRecordJson::checkedObject_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<int>("size");
    QTest::newRow("object") << R"({"a": 1})"_ba << false << 1;
    QTest::newRow("null") << "null"_ba << false << 0;
    QTest::newRow("absent") << ""_ba << false << 0;
    QTest::newRow("array") << "[]"_ba << true << 0;
    QTest::newRow("text") << R"("{}")"_ba << true << 0;
}

void TestRecordJson::checkedObject() {
    QFETCH(QByteArray, value);
    QFETCH(bool, throws);
    QFETCH(int, size);
    try {
        // size is the number of members. The QVERIFY after the call fails a row that should have
        // thrown but did not.
        QCOMPARE(RecordJson::checkedObject(object(value), u"v").size(), size);
        QVERIFY(!throws);
    } catch (const RecordFormatError&) {
        QVERIFY(throws);
    }
}

QTEST_GUILESS_MAIN(TestRecordJson)
#include "tst_record_json.moc"

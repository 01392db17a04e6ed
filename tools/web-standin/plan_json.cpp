#include "plan_json.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <span>

namespace webstandin::plan_json {

namespace {

// Tells queryMembers how to type a query item's text: Integer and Boolean text is converted when
// it parses, while Text and Object pass through as strings.
enum class Kind { Integer, Boolean, Text, Object };

struct Member {
    const char* name;
    Kind kind;
    bool inQuery; // may also be given as a query parameter
};

// Every key readResponsePlan accepts, and, together with kRouteOnlyMembers, every key readRoute
// accepts; headers, body_base64 and redirect have inQuery false, so they never come from a URL
// query.
constexpr Member kResponseMembers[] = {
    {"status", Kind::Integer, true},
    {"headers", Kind::Object, false},
    {"content_type", Kind::Text, true},
    {"content", Kind::Text, true},
    {"body", Kind::Text, true},
    {"body_base64", Kind::Text, false},
    {"link", Kind::Text, true},
    {"size", Kind::Integer, true},
    {"extra", Kind::Integer, true},
    {"endless", Kind::Boolean, true},
    {"rate", Kind::Integer, true},
    {"drip_bytes", Kind::Integer, true},
    {"drip_interval_ms", Kind::Integer, true},
    {"stall_after", Kind::Integer, true},
    {"stall_ms", Kind::Integer, true},
    {"drop_after", Kind::Integer, true},
    {"framing", Kind::Text, true},
    {"gzip", Kind::Boolean, true},
    {"delay_ms", Kind::Integer, true},
    {"redirect", Kind::Object, false},
};

// Keys that only describe route matching; readRoute accepts them next to the response members and
// strips them before reading the plan.
constexpr Member kRouteOnlyMembers[] = {
    {"path", Kind::Text, false},
    {"method", Kind::Text, false},
    {"count", Kind::Integer, false},
};

// Keys accepted by readUploadPlan; every one of them may also come from a query.
constexpr Member kUploadMembers[] = {
    {"status", Kind::Integer, true},      {"read_rate", Kind::Integer, true},
    {"stall_after", Kind::Integer, true}, {"stall_ms", Kind::Integer, true},
    {"early", Kind::Boolean, true},
};

// Keys allowed inside the nested redirect object, checked by readRedirect.
constexpr Member kRedirectMembers[] = {
    {"to", Kind::Text, false},
    {"hops", Kind::Integer, false},
    {"status", Kind::Integer, false},
};

constexpr qint64 kMaxBytes = 1'000'000'000'000'000; // no real limit: bodies are generated
// One day in milliseconds (24 × 60 × 60 × 1000), the ceiling for every delay, interval and stall
// duration read here.
constexpr qint64 kMaxMs = 86'400'000;

bool isMember(std::span<const Member> members, const QString& key) {
    for (const Member& member : members) {
        if (key == QLatin1String(member.name)) return true;
    }
    return false;
}

// Reports the first key, in the object's key order, that no table lists; a key counts as known
// when any of the given tables contains it, which lets readRoute accept response and route-only
// members together.
std::optional<FieldError> unknownMember(const QJsonObject& object,
                                        std::initializer_list<std::span<const Member>> tables) {
    for (const QString& key : object.keys()) {
        bool known = false;
        for (const auto& table : tables)
            known = known || isMember(table, key);
        if (!known) return FieldError{key, "Unknown member " + key + "."};
    }
    return std::nullopt;
}

// Accepts only JSON numbers with no fractional part: 3 and 3.0 pass, 2.5 fails the comparison, and
// a string such as "3" fails because it is not a number.
bool isInteger(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

// Absent leaves *out alone, null restores the default.
std::optional<FieldError> readInteger(const QJsonObject& object, const QString& key, qint64 min, qint64 max,
                                      qint64 fallback, qint64* out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) return std::nullopt;
    if (value.isNull()) {
        *out = fallback;
        return std::nullopt;
    }
    if (!isInteger(value)) return FieldError{key, key + " must be an integer."};
    const qint64 number = value.toInteger();
    // Both bounds are inclusive: for status (200 to 599), 200 and 599 pass and 600 is refused with
    // the range named in the message.
    if (number < min || number > max)
        return FieldError{key, key + " must be from " + QString::number(min) + " to " + QString::number(max) +
                                   "."};
    *out = number;
    return std::nullopt;
}

// Overload for int fields: it seeds the wide value with the current *out so an absent key keeps
// it, and narrows only after the range check has passed.
std::optional<FieldError> readInteger(const QJsonObject& object, const QString& key, qint64 min, qint64 max,
                                      int fallback, int* out) {
    qint64 wide = *out;
    if (auto error = readInteger(object, key, min, max, qint64(fallback), &wide)) return error;
    *out = int(wide);
    return std::nullopt;
}

// Follows the same absent/null rules as readInteger; only a JSON true or false is accepted, not 0,
// 1 or a string.
std::optional<FieldError> readBoolean(const QJsonObject& object, const QString& key, bool fallback,
                                      bool* out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) return std::nullopt;
    if (value.isNull()) {
        *out = fallback;
        return std::nullopt;
    }
    if (!value.isBool()) return FieldError{key, key + " must be true or false."};
    *out = value.toBool();
    return std::nullopt;
}

// nullopt when absent; the empty text when null.
std::optional<FieldError> readText(const QJsonObject& object, const QString& key,
                                   std::optional<QString>* out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) return std::nullopt;
    if (value.isNull()) {
        *out = QString();
        return std::nullopt;
    }
    if (!value.isString()) return FieldError{key, key + " must be a string."};
    *out = value.toString();
    return std::nullopt;
}

// Maps a string member to an enum through a name table; absent keeps *out, and both null and the
// empty string select fallback because readText turns null into empty text.
template <typename Enum, size_t N>
std::optional<FieldError> readChoice(const QJsonObject& object, const QString& key,
                                     const std::pair<const char*, Enum> (&choices)[N], Enum fallback,
                                     Enum* out) {
    std::optional<QString> text;
    if (auto error = readText(object, key, &text)) return error;
    if (!text) return std::nullopt;
    if (text->isEmpty()) {
        *out = fallback;
        return std::nullopt;
    }
    // Names are collected during the scan so an unmatched value gets an error listing every
    // allowed choice, e.g. "framing must be one of auto, length, chunked, close."
    QStringList names;
    for (const auto& [name, choice] : choices) {
        if (*text == QLatin1String(name)) {
            *out = choice;
            return std::nullopt;
        }
        names << QString::fromLatin1(name);
    }
    return FieldError{key, key + " must be one of " + names.join(", ") + "."};
}

// The content names readChoice accepts and choiceName writes; the name "base64" selects
// ContentKind::Base64Links.
constexpr std::pair<const char*, ContentKind> kContents[] = {
    {"random", ContentKind::Random}, {"zeros", ContentKind::Zeros},        {"literal", ContentKind::Literal},
    {"links", ContentKind::Links},   {"base64", ContentKind::Base64Links},
};

constexpr std::pair<const char*, Framing> kFramings[] = {
    {"auto", Framing::Auto},
    {"length", Framing::Length},
    {"chunked", Framing::Chunked},
    {"close", Framing::Close},
};

// Reverse lookup for toJson; a value missing from the table gives an empty string, which
// readChoice reads back as the fallback.
template <typename Enum, size_t N>
QString choiceName(const std::pair<const char*, Enum> (&choices)[N], Enum value) {
    for (const auto& [name, choice] : choices) {
        if (choice == value) return QString::fromLatin1(name);
    }
    return {};
}

// Header names and method names must be one or more of these characters; the empty string fails
// because of the +.
bool isToken(const QString& text) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(text).hasMatch();
}

// Replaces the whole header list rather than merging: null yields an empty object and so clears
// the headers, and a refused member leaves plan->headers as it was because the list is built
// locally first.
std::optional<FieldError> readHeaders(const QJsonObject& object, ResponsePlan* plan) {
    const QJsonValue value = object.value("headers");
    if (value.isUndefined()) return std::nullopt;
    if (!value.isNull() && !value.isObject())
        return FieldError{"headers", "headers must be an object of strings."};
    QList<QPair<QByteArray, QByteArray>> headers;
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (!isToken(it.key())) return FieldError{"headers", "Header name " + it.key() + " is not a token."};
        if (!it.value().isString()) return FieldError{"headers", "Header " + it.key() + " must be a string."};
        const QString text = it.value().toString();
        if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
            return FieldError{"headers", "Header " + it.key() + " must not contain a line break."};
        // Token names are all ASCII, so toLatin1 keeps them intact; values are stored as UTF-8
        // bytes.
        headers.append({it.key().toLatin1(), text.toUtf8()});
    }
    plan->headers = headers;
    return std::nullopt;
}

// A redirect is built from scratch: members absent from the nested object keep Redirect's own
// defaults, not values from the plan's previous redirect, and null removes the redirect
// altogether.
std::optional<FieldError> readRedirect(const QJsonObject& object, ResponsePlan* plan) {
    const QJsonValue value = object.value("redirect");
    if (value.isUndefined()) return std::nullopt;
    if (value.isNull()) {
        plan->redirect.reset();
        return std::nullopt;
    }
    if (!value.isObject()) return FieldError{"redirect", "redirect must be an object."};
    const QJsonObject members = value.toObject();
    // Errors from the nested object get a "redirect." prefix, e.g. "redirect.hops", so the field
    // names the path to the bad member.
    if (auto error = unknownMember(members, {kRedirectMembers}))
        return FieldError{"redirect." + error->field, error->message};
    Redirect redirect;
    std::optional<QString> to;
    if (auto error = readText(members, "to", &to)) return FieldError{"redirect.to", error->message};
    // to is mandatory; an empty string or null (which readText turns into empty text) counts as
    // missing.
    if (!to || to->isEmpty()) return FieldError{"redirect.to", "redirect.to is required."};
    redirect.to = *to;
    if (auto error = readInteger(members, "hops", 1, 20, 1, &redirect.hops))
        return FieldError{"redirect.hops", error->message};
    if (auto error = readInteger(members, "status", 301, 308, 302, &redirect.status))
        return FieldError{"redirect.status", error->message};
    // The range check admits 301 to 308, and this cuts out 304, 305 and 306, leaving 301, 302,
    // 303, 307 and 308.
    if (redirect.status == 304 || redirect.status == 305 || redirect.status == 306)
        return FieldError{"redirect.status", "redirect.status must be 301, 302, 303, 307 or 308."};
    plan->redirect = redirect;
    return std::nullopt;
}

// Reads every response member into *plan in a fixed order and stops at the first error; null falls
// back to the value in a default-constructed ResponsePlan. Unknown keys are not rejected here, so
// callers check them first.
std::optional<FieldError> readPlanMembers(const QJsonObject& object, ResponsePlan* plan) {
    const ResponsePlan defaults;
    if (auto e = readInteger(object, "status", 200, 599, defaults.status, &plan->status)) return e;
    if (auto e = readHeaders(object, plan)) return e;
    std::optional<QString> text;
    if (auto e = readText(object, "content_type", &text)) return e;
    if (text) {
        if (text->contains(QLatin1Char('\r')) || text->contains(QLatin1Char('\n')))
            return FieldError{"content_type", "content_type must not contain a line break."};
        plan->contentType = text->toUtf8();
    }
    // content is read before body and body_base64 so that either of those, when present, overrides
    // it with Literal; body_base64 comes last and wins if both bodies are given.
    if (auto e = readChoice(object, "content", kContents, defaults.content, &plan->content)) return e;
    text.reset();
    if (auto e = readText(object, "body", &text)) return e;
    if (text) {
        // A null body becomes an empty literal body, since readText turns null into empty text.
        plan->body = text->toUtf8();
        plan->content = ContentKind::Literal;
    }
    text.reset();
    if (auto e = readText(object, "body_base64", &text)) return e;
    if (text) {
        // With AbortOnBase64DecodingErrors, any invalid character fails the whole decode instead
        // of being skipped; Base64 text is ASCII, so the Latin-1 conversion loses nothing valid.
        const auto decoded =
            QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return FieldError{"body_base64", "body_base64 is not Base64."};
        plan->body = *decoded;
        plan->content = ContentKind::Literal;
    }
    text.reset();
    if (auto e = readText(object, "link", &text)) return e;
    if (text) {
        if (text->contains(QLatin1Char('\r')) || text->contains(QLatin1Char('\n')))
            return FieldError{"link", "link must be one line."};
        plan->linkTemplate = text->toUtf8();
    }
    // size, stall_after, stall_ms and drop_after accept -1 as well as zero and above.
    if (auto e = readInteger(object, "size", -1, kMaxBytes, defaults.size, &plan->size)) return e;
    if (auto e = readInteger(object, "extra", 0, kMaxBytes, defaults.extra, &plan->extra)) return e;
    if (auto e = readBoolean(object, "endless", defaults.endless, &plan->endless)) return e;
    if (auto e = readInteger(object, "rate", 0, kMaxBytes, defaults.rate, &plan->rate)) return e;
    // 1 << 24 caps drip_bytes at 16,777,216.
    if (auto e = readInteger(object, "drip_bytes", 0, 1 << 24, defaults.dripBytes, &plan->dripBytes))
        return e;
    if (auto e = readInteger(object, "drip_interval_ms", 0, kMaxMs, defaults.dripIntervalMs,
                             &plan->dripIntervalMs))
        return e;
    if (auto e = readInteger(object, "stall_after", -1, kMaxBytes, defaults.stallAfter, &plan->stallAfter))
        return e;
    if (auto e = readInteger(object, "stall_ms", -1, kMaxMs, defaults.stallMs, &plan->stallMs)) return e;
    if (auto e = readInteger(object, "drop_after", -1, kMaxBytes, defaults.dropAfter, &plan->dropAfter))
        return e;
    if (auto e = readChoice(object, "framing", kFramings, defaults.framing, &plan->framing)) return e;
    if (auto e = readBoolean(object, "gzip", defaults.gzip, &plan->gzip)) return e;
    if (auto e = readInteger(object, "delay_ms", 0, kMaxMs, defaults.delayMs, &plan->delayMs)) return e;
    // redirect is read last and its result is returned directly, so success here means every
    // member was accepted.
    return readRedirect(object, plan);
}

// Checks rules that span several members once all have been read. drip_bytes 512 with
// drip_interval_ms 0 is refused, because both must be positive or both zero. rate and drip_bytes
// cannot both be positive. An endless body cannot use Length framing.
std::optional<FieldError> checkPlan(const ResponsePlan& plan) {
    if ((plan.dripBytes > 0) != (plan.dripIntervalMs > 0))
        return FieldError{"drip_bytes", "drip_bytes and drip_interval_ms go together."};
    if (plan.rate > 0 && plan.dripBytes > 0)
        return FieldError{"rate", "rate and drip_bytes exclude each other."};
    if (plan.endless && plan.framing == Framing::Length)
        return FieldError{"framing", "An endless body cannot have a Content-Length."};
    return std::nullopt;
}

// Keeps unparsable text ("12abc", or an empty value) as a string so that readInteger refuses it
// with its usual message rather than the member being dropped.
QJsonValue integerOrText(const QString& text) {
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? QJsonValue(number) : QJsonValue(text);
}

// Accepts 1/true and 0/false; anything else stays text and is then refused by readBoolean.
QJsonValue booleanOrText(const QString& text) {
    if (text == QLatin1String("1") || text == QLatin1String("true")) return true;
    if (text == QLatin1String("0") || text == QLatin1String("false")) return false;
    return text;
}

// Looks up only members with inQuery set and inserts each under its JSON name, so the result goes
// through the same readers as a JSON body.
QJsonObject queryMembers(const QUrlQuery& query, std::span<const Member> members) {
    QJsonObject object;
    for (const Member& member : members) {
        if (!member.inQuery || !query.hasQueryItem(member.name)) continue;
        // FullyDecoded turns percent escapes such as %20 back into characters before the text is
        // typed.
        const QString text = query.queryItemValue(member.name, QUrl::FullyDecoded);
        switch (member.kind) {
        case Kind::Integer:
            object.insert(member.name, integerOrText(text));
            break;
        case Kind::Boolean:
            object.insert(member.name, booleanOrText(text));
            break;
        case Kind::Text:
        case Kind::Object:
            object.insert(member.name, text);
            break;
        }
    }
    return object;
}

// Sets *asBase64 when the bytes are not valid UTF-8, e.g. a body containing byte 0xFF, and then
// returns Base64 text so that binary bodies survive JSON.
QJsonValue bodyJson(const QByteArray& body, bool* asBase64) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    *asBase64 = decoder.hasError();
    return *asBase64 ? QJsonValue(QString::fromLatin1(body.toBase64())) : QJsonValue(text);
}

} // namespace

// Validates into a copy and assigns it only after member reading and checkPlan both succeed, so a
// failed update leaves *plan exactly as before.
std::optional<FieldError> readResponsePlan(const QJsonObject& object, ResponsePlan* plan) {
    if (auto error = unknownMember(object, {kResponseMembers})) return error;
    ResponsePlan changed = *plan;
    if (auto error = readPlanMembers(object, &changed)) return error;
    if (auto error = checkPlan(changed)) return error;
    *plan = changed;
    return std::nullopt;
}

// Uses the same overlay-then-commit pattern as readResponsePlan, reading the upload members
// directly; there is no cross-member check.
std::optional<FieldError> readUploadPlan(const QJsonObject& object, UploadPlan* plan) {
    if (auto error = unknownMember(object, {kUploadMembers})) return error;
    const UploadPlan defaults;
    UploadPlan changed = *plan;
    if (auto e = readInteger(object, "status", 200, 599, defaults.status, &changed.status)) return e;
    if (auto e = readInteger(object, "read_rate", 0, kMaxBytes, defaults.readRate, &changed.readRate))
        return e;
    if (auto e = readInteger(object, "stall_after", -1, kMaxBytes, defaults.stallAfter, &changed.stallAfter))
        return e;
    if (auto e = readInteger(object, "stall_ms", -1, kMaxMs, defaults.stallMs, &changed.stallMs)) return e;
    if (auto e = readBoolean(object, "early", defaults.early, &changed.early)) return e;
    *plan = changed;
    return std::nullopt;
}

// Unlike the plan readers, this starts from a default ResponsePlan, so the route gets defaults for
// every member the object leaves out, and *route is written only after all checks pass.
std::optional<FieldError> readRoute(const QJsonObject& object, Route* route) {
    if (auto error = unknownMember(object, {kResponseMembers, kRouteOnlyMembers})) return error;
    std::optional<QString> path;
    if (auto error = readText(object, "path", &path)) return error;
    if (!path || !path->startsWith(QLatin1Char('/')))
        return FieldError{"path", "path is required and starts with \"/\"."};
    if (path->startsWith(QLatin1String("/__")))
        return FieldError{"path", "Paths starting with \"/__\" belong to the host itself."};
    if (path->contains(QLatin1Char('?')) || path->contains(QLatin1Char('#')))
        return FieldError{"path", "path is matched without query or fragment."};
    std::optional<QString> method;
    if (auto error = readText(object, "method", &method)) return error;
    // An empty method is allowed and, like an absent one, stores an empty method; any other value
    // must be a token and is uppercased, so "get" becomes "GET".
    if (method && !method->isEmpty() && !isToken(*method))
        return FieldError{"method", "method must be an HTTP method name."};
    qint64 count = -1;
    if (auto error = readInteger(object, "count", -1, kMaxBytes, qint64(-1), &count)) return error;
    // -1 is the default and means no limit; 0 is refused, and any positive count is kept.
    if (count == 0) return FieldError{"count", "count must be positive, or -1 for ever."};

    // The route-only keys are removed so that the plan reader sees only response members.
    QJsonObject planMembers = object;
    for (const Member& member : kRouteOnlyMembers)
        planMembers.remove(member.name);
    ResponsePlan plan;
    if (auto error = readPlanMembers(planMembers, &plan)) return error;
    if (auto error = checkPlan(plan)) return error;
    // Generated content needs a length unless the body is literal, the response redirects or the
    // body is endless; a size below zero (such as -1) counts as not given.
    if (!plan.redirect && plan.content != ContentKind::Literal && plan.size < 0 && !plan.endless)
        return FieldError{"size", "size is required for generated content."};

    route->path = *path;
    route->method = method ? method->toUpper().toLatin1() : QByteArray();
    // remaining is an int, so larger counts are clamped: 5000000000 becomes 2147483647, while -1
    // stays -1.
    route->remaining = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    route->plan = plan;
    return std::nullopt;
}

QJsonObject toJson(const ResponsePlan& plan) {
    QJsonObject headers;
    for (const auto& [name, value] : plan.headers)
        headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    // A missing redirect is written as JSON null, which readRedirect reads back as removing it.
    QJsonObject object{
        {"status", plan.status},
        {"headers", headers},
        {"content_type", QString::fromUtf8(plan.contentType)},
        {"content", choiceName(kContents, plan.content)},
        {"link", QString::fromUtf8(plan.linkTemplate)},
        {"size", plan.size},
        {"extra", plan.extra},
        {"endless", plan.endless},
        {"rate", plan.rate},
        {"drip_bytes", plan.dripBytes},
        {"drip_interval_ms", plan.dripIntervalMs},
        {"stall_after", plan.stallAfter},
        {"stall_ms", plan.stallMs},
        {"drop_after", plan.dropAfter},
        {"framing", choiceName(kFramings, plan.framing)},
        {"gzip", plan.gzip},
        {"delay_ms", plan.delayMs},
        {"redirect", plan.redirect ? QJsonValue(QJsonObject{{"to", plan.redirect->to},
                                                            {"hops", plan.redirect->hops},
                                                            {"status", plan.redirect->status}})
                                   : QJsonValue()},
    };
    // Only a literal plan carries a body; generated content is described by content and size
    // alone.
    if (plan.content == ContentKind::Literal) {
        bool asBase64 = false;
        const QJsonValue body = bodyJson(plan.body, &asBase64);
        object.insert(asBase64 ? "body_base64" : "body", body);
    }
    return object;
}

QJsonObject toJson(const UploadPlan& plan) {
    return {{"status", plan.status},
            {"read_rate", plan.readRate},
            {"stall_after", plan.stallAfter},
            {"stall_ms", plan.stallMs},
            {"early", plan.early}};
}

// Writes the response members plus the route's identity; count reports the remaining uses, not the
// count originally given.
QJsonObject toJson(const Route& route) {
    QJsonObject object = toJson(route.plan);
    object.insert("id", route.id);
    object.insert("path", route.path);
    object.insert("method", QString::fromLatin1(route.method));
    object.insert("count", route.remaining);
    return object;
}

// Types only the response-plan members that may appear in a query.
QJsonObject responseQueryMembers(const QUrlQuery& query) {
    return queryMembers(query, kResponseMembers);
}

QJsonObject uploadQueryMembers(const QUrlQuery& query) {
    return queryMembers(query, kUploadMembers);
}

} // namespace webstandin::plan_json

#include "services/custom_servers/share_link_parsing.h"

#include "links/subscription.h"
#include "links/text.h"

#include <QCryptographicHash>

namespace {

constexpr char32_t kRegionalA = 0x1F1E6;
constexpr char32_t kRegionalZ = 0x1F1FF;
constexpr int kShareCodeLength = 48;

// The code point of the surrogate pair at label[i], or 0 when there is none.
char32_t surrogatePairAt(const QString& label, qsizetype i) {
    if (i + 1 >= label.size() || !label[i].isHighSurrogate() || !label[i + 1].isLowSurrogate()) return 0;
    return QChar::surrogateToUcs4(label[i], label[i + 1]);
}

bool isRegionalIndicator(char32_t codePoint) {
    return codePoint >= kRegionalA && codePoint <= kRegionalZ;
}

QString withoutLeadingSpace(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

bool isShareCodeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

QList<LocationItem> parseSubscriptionBody(const QString& body) {
    QList<LocationItem> locations;
    const QByteArray utf8 = body.toUtf8();
    for (const std::string& link :
         links::extractShareLinks(std::string_view(utf8.constData(), utf8.size()))) {
        if (const auto uri = links::readUri(link))
            locations.append(locationFromUri(*uri, QString::fromStdString(link)));
    }
    return locations;
}

LocationItem locationFromUri(const links::Uri& uri, const QString& link) {
    QString label;
    if (uri.fragment && !uri.fragment->empty()) {
        std::string decoded;
        label = links::percentDecode(*uri.fragment, decoded, false)
                    ? QString::fromStdString(decoded)
                    : QString::fromUtf8(uri.fragment->data(), static_cast<qsizetype>(uri.fragment->size()));
    } else if (!uri.host.empty()) {
        label = QString::fromStdString(uri.host);
    } else {
        label = link;
    }

    const std::optional<QString> flag = flagCodeFromLabel(label);
    CountryCity place = splitCountryCity(label, flag.has_value());

    LocationItem location;
    location.id = stableLocationId(link);
    location.region = flag.value_or(QString());
    location.country = place.country;
    location.city =
        place.city
            ? *place.city
            : QString::fromUtf8(uri.scheme.data(), static_cast<qsizetype>(uri.scheme.size())).toUpper();
    location.online = true;
    location.isAuto = false;
    location.isCustom = true;
    location.link = link;
    return location;
}

QString stableLocationId(const QString& link) {
    const QByteArray digest = QCryptographicHash::hash(link.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

CountryCity splitCountryCity(const QString& label, bool hasFlag) {
    QString text = label;
    if (hasFlag) {
        // Everything up to and including the flag (two surrogate pairs) goes.
        for (qsizetype i = 0; i + 3 < label.size(); ++i) {
            if (isRegionalIndicator(surrogatePairAt(label, i)) && surrogatePairAt(label, i + 2) != 0) {
                text = label.mid(i + 4);
                break;
            }
        }
        text = withoutLeadingSpace(text);
    }

    QString suffix;
    const qsizetype bracket = text.indexOf(QStringLiteral(" ("));
    if (bracket > 0) {
        suffix = text.mid(bracket).trimmed();
        text.truncate(bracket);
    }

    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma == text.size() - 1) return {label, std::nullopt};
    QString city = text.mid(comma + 1).trimmed();
    if (!suffix.isEmpty()) city += QLatin1Char(' ') + suffix;
    return {text.left(comma).trimmed(), city};
}

std::optional<QString> flagCodeFromLabel(const QString& label) {
    for (qsizetype i = 0; i + 4 <= label.size(); ++i) {
        const char32_t first = surrogatePairAt(label, i);
        const char32_t second = surrogatePairAt(label, i + 2);
        if (isRegionalIndicator(first) && isRegionalIndicator(second)) {
            QString code;
            code.append(QChar(static_cast<char16_t>(u'A' + (first - kRegionalA))));
            code.append(QChar(static_cast<char16_t>(u'A' + (second - kRegionalA))));
            return code;
        }
    }
    return std::nullopt;
}

std::optional<QString> halcyreneShareToken(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const auto uri = links::readUri(links::trimSpace(std::string_view(utf8.constData(), utf8.size())));
    if (!uri) return std::nullopt;
    if (!links::equalsIgnoreCaseAscii(uri->scheme, "https") &&
        !links::equalsIgnoreCaseAscii(uri->scheme, "http"))
        return std::nullopt;
    static constexpr std::string_view kPrefix = "/v1/share/";
    const std::string_view path = uri->path;
    if (path.size() != kPrefix.size() + kShareCodeLength || path.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    const std::string_view code = path.substr(kPrefix.size());
    for (char c : code)
        if (!isShareCodeChar(c)) return std::nullopt;
    return QString::fromLatin1(code.data(), kShareCodeLength);
}

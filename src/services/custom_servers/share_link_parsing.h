#pragma once

#include "core/models/location_item.h"

#include "links/uri.h"

#include <QList>
#include <QString>

#include <optional>

// Turning subscription bodies and share links into locations, and recognising the
// client's own share-code addresses. Pure functions; none of them throws on bad input.

// One location per extracted link that reads as a URI, in body order.
QList<LocationItem> parseSubscriptionBody(const QString& body);

// The location for one link: uri is the link text read with links::readUri.
LocationItem locationFromUri(const links::Uri& uri, const QString& link);

// First 32 hex digits of the SHA-256 of the link's UTF-8 bytes: the same link always
// gives the same id.
QString stableLocationId(const QString& link);

struct CountryCity {
    QString country;
    std::optional<QString> city;
};
// "🇩🇪 Germany, Frankfurt (Premium)" gives Germany and "Frankfurt (Premium)"; a label
// without a usable comma is the country as it stands.
CountryCity splitCountryCity(const QString& label, bool hasFlag);

// The two letters of the first flag emoji (a pair of regional indicators), e.g. "DE".
std::optional<QString> flagCodeFromLabel(const QString& label);

// The 48-character code of a pasted http(s) address whose path is /v1/share/<code>.
std::optional<QString> halcyreneShareToken(const QString& text);

#pragma once

#include <QJsonObject>
#include <QString>

// An access grant from creating or revoking one; the client keeps only its id.
struct AccessGrant {
    QString id;

    // Checks the members the grant carries; throws RecordFormatError when
    // "revoked_reason" is present and not a text.
    static AccessGrant fromJson(const QJsonObject& json);

    bool operator==(const AccessGrant&) const = default;
};

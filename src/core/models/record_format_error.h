#pragma once

#include <QString>

#include <stdexcept>

// A Core record member of the wrong JSON type (an optional text that is not a text,
// an array or nested object member of another type). Deliberately not an
// AppException: the HTTP client turns it into `unavailable`, and the cache layer
// treats the entry as absent.
class RecordFormatError : public std::runtime_error {
public:
    explicit RecordFormatError(const QString& key);

    // The JSON member that had the wrong type.
    const QString& key() const noexcept { return m_key; }

private:
    QString m_key;
};

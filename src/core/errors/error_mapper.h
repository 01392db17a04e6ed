#pragma once

#include "core/errors/app_exception.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

// Turns whatever a request failed with into exactly one AppException. A transport
// failure reads as "no internet" while the offline flag it was given says so.
class ErrorMapper {
public:
    // `isOffline` empty: the computer always counts as online.
    explicit ErrorMapper(std::function<bool()> isOffline = {})
        : m_isOffline(std::move(isOffline)) {}

    // Total: every error yields one exception, and mapping never throws.
    AppException map(const std::exception_ptr& error) const noexcept;

    // The machine-readable codes of an error body ("code", "error", "error.code"),
    // joined by spaces and lower-cased; empty unless the body is a JSON object.
    static QString extractText(const QByteArray& body);

private:
    std::function<bool()> m_isOffline;
};

#pragma once

#include "core/errors/app_exception.h"

#include <QByteArray>
#include <QString>

#include <exception>

// Turns whatever a request failed with into exactly one AppException. Stateless
// apart from reading lastKnownOffline(); one shared instance serves the program.
class ErrorMapper {
public:
    static const ErrorMapper& instance();

    // Total: every error yields one exception, and mapping never throws.
    AppException map(const std::exception_ptr& error) const noexcept;

    // The machine-readable codes of an error body ("code", "error", "error.code"),
    // joined by spaces and lower-cased; empty unless the body is a JSON object.
    static QString extractText(const QByteArray& body);
};

#pragma once

#include "core/errors/app_error_kind.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// A failure the client shows or decides on. Thrown by value, like any exception,
// so it also travels through coroutines.
class AppException : public std::exception {
public:
    explicit AppException(AppErrorKind kind, std::optional<QString> message = std::nullopt,
                          std::optional<int> statusCode = std::nullopt);

    AppErrorKind kind() const noexcept { return m_kind; }
    // A detail set only for a few kinds; shown in place of the generic text for `unknown`.
    const std::optional<QString>& message() const noexcept { return m_message; }
    // The HTTP status of the response it was mapped from; none for transport failures.
    std::optional<int> statusCode() const noexcept { return m_statusCode; }

    // "AppException(AppErrorKind.<member>)"; never includes the message.
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    AppErrorKind m_kind;
    std::optional<QString> m_message;
    std::optional<int> m_statusCode;
    std::string m_what;
};

// The kind of the AppException `error` holds; none for any other failure.
std::optional<AppErrorKind> appErrorKindOf(const std::exception_ptr& error);

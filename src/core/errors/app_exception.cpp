#include "core/errors/app_exception.h"

AppException::AppException(AppErrorKind kind, std::optional<QString> message, std::optional<int> statusCode)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_what(toString().toStdString()) {}

QString AppException::toString() const {
    return QStringLiteral("AppException(") + ::toString(m_kind) + QLatin1Char(')');
}

std::optional<AppErrorKind> appErrorKindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

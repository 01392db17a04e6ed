#include "core/errors/app_exception.h"

AppException::AppException(AppErrorKind kind, std::optional<QString> message, std::optional<int> statusCode)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_what(toString().toStdString()) {}

QString AppException::toString() const {
    return QStringLiteral("AppException(") + ::toString(m_kind) + QLatin1Char(')');
}

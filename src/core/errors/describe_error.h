#pragma once

#include <QString>

#include <exception>

// A failure's own text for a log line ("unknown error" when it has none).
inline QString describeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

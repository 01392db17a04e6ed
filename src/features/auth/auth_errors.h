#pragma once

#include "core/errors/app_exception.h"

#include <exception>
#include <optional>

namespace auth_errors {

// The kind of an AppException; none for any other failure.
inline std::optional<AppErrorKind> kindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace auth_errors

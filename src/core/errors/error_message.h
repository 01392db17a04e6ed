#pragma once

#include "core/errors/app_exception.h"

#include <QString>

#include <exception>

struct AppStrings;

// The one line a screen shows for a failure, in the catalogue's language.
QString messageFor(const AppException& error, const AppStrings& strings);
// Anything that is not an AppException reads as the service being unavailable.
QString messageFor(const std::exception_ptr& error, const AppStrings& strings);

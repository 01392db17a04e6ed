#pragma once

#include <stdexcept>
#include <string>

// The preferences file could not be saved; the copy in memory holds the new values.
class PreferencesWriteError : public std::runtime_error {
public:
    explicit PreferencesWriteError(const std::string& message)
        : std::runtime_error(message) {}
};

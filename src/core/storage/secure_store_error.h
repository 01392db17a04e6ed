#pragma once

#include <stdexcept>
#include <string>

// A failure of the encrypted store (locked, unavailable, refused).
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const std::string& message)
        : std::runtime_error(message) {}
};

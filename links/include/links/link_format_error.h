#pragma once

#include <stdexcept>
#include <string>

namespace links {

// Raised by ShareLink::parse for every rejected link. what() is the bare message
// ("not a share link"); toString() adds the type name.
class LinkFormatError : public std::runtime_error {
public:
    explicit LinkFormatError(const std::string& message)
        : std::runtime_error(message) {}

    std::string message() const { return what(); }
    std::string toString() const { return "LinkFormatError: " + message(); }
};

} // namespace links

#pragma once

#include <stdexcept>
#include <string>

namespace kn {

// The error type of the whole system: one sentence for the user.
class StampError : public std::runtime_error {
public:
    explicit StampError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace kn

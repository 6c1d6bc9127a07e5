#pragma once

#include <exception>

namespace kn {

// How a sync run ends when its owner cancelled it. Deliberately not a
// StampError: the owner shows "Cancelled" for this and the message of a
// StampError for a real failure.
class SyncCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

} // namespace kn

#pragma once

// File permissions in tests that may run as root.

#include <filesystem>

namespace kn::test {

// Runs the process with another effective user for the scope, so that file
// permissions apply also when the tests run as root.
class AsOtherUser {
public:
    AsOtherUser();
    ~AsOtherUser();
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

private:
    bool switched_ = false;
};

// Lets every user into the folder and its parents up to the temporary folder
// root, so that another user can reach it.
void openToEveryone(const std::filesystem::path& folder);

} // namespace kn::test

/*
 * Switches the effective user and group of the whole process for a scope, and opens folders so
 * that this user can still reach them.
 */
#include "support/OtherUser.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kn::test {

namespace {
constexpr uid_t kNobody = 65534;
}

AsOtherUser::AsOtherUser()
{
    if (::geteuid() != 0)
        return; // permissions already apply
    // Group first: once the user is no longer root, the group cannot be changed.
    switched_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    EXPECT_TRUE(switched_) << "cannot act as another user";
}

AsOtherUser::~AsOtherUser()
{
    if (switched_) {
        // User first, since setting the group back needs root again.
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
    }
}

void openToEveryone(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path();
    // Adds only the right to pass through, not to list. The temporary folder itself is left alone.
    for (fs::path p = folder; !p.empty() && p != tmp && p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

} // namespace kn::test

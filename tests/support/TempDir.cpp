/*
 * Makes a uniquely named folder under the system's temporary path and deletes it with its contents
 * at the end; deletion errors are ignored because a destructor must not throw.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kn::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kn-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace kn::test

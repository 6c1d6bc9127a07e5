/*
 * Puts each fuzz input on disk under a path: the first call creates one folder for the process,
 * and a later input with the same name replaces the earlier one.
 */
#include "FuzzFile.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace kn::fuzz {

namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        for (std::filesystem::path base : {std::filesystem::path("/dev/shm"), std::filesystem::temp_directory_path()}) {
            std::string pattern = (base / "kn-fuzz-XXXXXX").string();
            // mkdtemp replaces the X's in place, so pattern holds the folder's real name only
            // after success.
            if (::mkdtemp(pattern.data())) {
                path = pattern;
                return;
            }
        }
        std::abort();
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::filesystem::path& scratchFolder()
{
    static const Folder folder;
    return folder.path;
}

std::filesystem::path inputFile(const char* name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = scratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        std::abort();
    // The stream closes as the function returns, before the caller can open the path.
    return path;
}

} // namespace kn::fuzz

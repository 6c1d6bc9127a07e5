#include "session/sync/MixFolder.h"

#include <system_error>

#include "core/Uuid.h"
#include "core/io/FileUrl.h"

namespace kn {

namespace {

std::filesystem::path temporaryFolder()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

} // namespace

MixFolder::MixFolder() : path_(normalPath(temporaryFolder() / ("dlm-mix-" + Uuid::random().description())))
{
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
}

MixFolder::~MixFolder()
{
    remove();
}

void MixFolder::remove()
{
    removeTemporaryItem(path_);
}

void removeTemporaryItem(const std::filesystem::path& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace kn

/*
 * Cuts a path down to its last extension in lower case, so "A001.MOV" and "a001.mov" both give
 * "mov".
 */
#include "core/io/FileName.h"

#include <algorithm>
#include <cctype>

namespace kn {

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace kn

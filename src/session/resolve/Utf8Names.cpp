/*
 * Tests a path's bytes for UTF-8 and words the message about a bad name.
 */
#include "session/resolve/Utf8Names.h"

#include "core/text/Utf8.h"

namespace kn {

bool hasUtf8Names(const std::filesystem::path& path)
{
    return text::isValidUtf8(path.native());
}

std::string nonUtf8NameText(const std::filesystem::path& path, const std::string& consequence)
{
    const std::string name = "\u201C" + text::visibleLine(path.filename().native()) + "\u201D";
    // Only the last name is tested; when it is valid the message blames a folder, so the path must
    // be one that hasUtf8Names refused.
    const std::string what = text::isValidUtf8(path.filename().native())
                                 ? " lies in a folder whose name is not valid UTF-8, "
                                 : " has a name that is not valid UTF-8, ";
    return name + what + consequence + " (in " + text::visibleLine(path.parent_path().native()) + ")";
}

} // namespace kn

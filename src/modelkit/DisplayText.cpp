/*
 * Brings texts and paths to bytes and passes them through text::visibleLine, so each form shares
 * one set of replacements. displayName first cuts a path down to its last component.
 */
#include "modelkit/DisplayText.h"

#include "core/text/Utf8.h"

namespace kn {

QString displayText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return displayText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString displayText(std::string_view bytes)
{
    const std::string shown = text::visibleLine(bytes);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::string displayBytes(std::string_view bytes)
{
    return text::visibleLine(bytes);
}

QString displayPath(const std::filesystem::path& path)
{
    return displayText(std::string_view(path.native()));
}

QString displayName(const std::filesystem::path& path)
{
    std::filesystem::path p = path;
    // "folder/" names "folder", as a URL's last path component does.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    // A root path has no filename and would show as nothing, so it is shown whole: "/" stays "/".
    if (p == p.root_path())
        return displayPath(p);
    return displayText(std::string_view(p.filename().native()));
}

} // namespace kn

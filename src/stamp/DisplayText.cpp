/*
 * Makes text fit to show on one line: control characters and line breaks become visible symbols.
 * The QString overload does the mapping and the other functions end in it, the byte versions after
 * repairing invalid UTF-8. Paths and file names go in as their native bytes.
 */
#include "stamp/DisplayText.h"

#include "core/text/Utf8.h"

namespace kn {

namespace {

// Control Pictures: U+2400 + code for C0, U+2421 for DEL, U+2424 for a newline.
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kNewlinePicture = 0x2424;

QChar visible(QChar c)
{
    const char16_t u = c.unicode();
    // A tab, 0x09, becomes U+2409. One character always maps to one, so the text keeps its length.
    if (u < 0x20)
        return QChar(char16_t(kControlPictures + u));
    if (u == 0x7F)
        return QChar(kDeletePicture);
    if (u == 0x85 || u == 0x2028 || u == 0x2029)
        return QChar(kNewlinePicture);
    if (u >= 0x80 && u <= 0x9F)
        return QChar(QChar::ReplacementCharacter);
    return c;
}

} // namespace

QString displayText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        c = visible(c);
    return out;
}

QString displayText(std::string_view bytes)
{
    const std::string repaired = text::repairUtf8(bytes);
    return displayText(QString::fromUtf8(repaired.data(), static_cast<qsizetype>(repaired.size())));
}

std::string displayBytes(std::string_view bytes)
{
    return displayText(bytes).toStdString();
}

QString displayPath(const std::filesystem::path& path)
{
    return displayText(std::string_view(path.native()));
}

QString displayName(const std::filesystem::path& path)
{
    // A trailing slash leaves filename() empty, so "/a/b/" is cut to "/a/b" and gives "b".
    std::filesystem::path p = path;
    // "folder/" names "folder", as a URL's last path component does.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    if (p == p.root_path())
        return displayPath(p);
    return displayText(std::string_view(p.filename().native()));
}

} // namespace kn

/*
 * Picks the reader for a camera file from its lower-cased extension and, for "nev", also from the
 * file's first eight bytes. needsOwnSoundReader and openOwnSoundFile each spell out the same
 * split, so a format moved between readers has to change in both; makeAsset follows the first. The
 * raw extensions also feed the set of video extensions. cameraFolderName works on the path text
 * alone, without touching the disk.
 */
#include "core/media/CameraFiles.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "core/io/RegularFile.h"
#include "core/media/MXFFile.h"
#include "core/media/MovieInfo.h"
#include "core/media/OwnSoundFile.h"
#include "core/r3d/R3DFile.h"

namespace kn {

namespace {

std::string upper(std::string text)
{
    // Taken as unsigned char because toupper is undefined for the negative values a plain char can
    // hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    // compare stops at the end of the text, so a text shorter than the prefix comes out unequal
    // and nothing is thrown.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A folder path without trailing separators, so that its last component is its name.
std::filesystem::path trimmed(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    // The size test keeps the root "/" intact. Untrimmed, "/cards/A001/" would have an empty
    // filename() instead of "A001".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

const ExtensionSet& rawExtensions()
{
    static const ExtensionSet set = [] {
        ExtensionSet s(quickTimeRawExtensions().begin(), quickTimeRawExtensions().end());
        s.insert(R3DFile::extensions().begin(), R3DFile::extensions().end());
        return s;
    }();
    return set;
}

const ExtensionSet& videoExtensions()
{
    static const ExtensionSet set = [] {
        ExtensionSet s{"mp4", "mov", "m4v", "mxf"};
        s.insert(rawExtensions().begin(), rawExtensions().end());
        return s;
    }();
    return set;
}

const ExtensionSet& wavExtensions()
{
    static const ExtensionSet set{"wav", "bwf"};
    return set;
}

const std::map<std::string, std::string, std::less<>>& unreadableSoundFormats()
{
    static const std::map<std::string, std::string, std::less<>> formats{{"ari", "ARRIRAW"}, {"arx", "ARRIRAW"}};
    return formats;
}

bool isQuickTimeContainer(const std::filesystem::path& path)
{
    // A FIFO or device is no container, and looking must not block on it.
    int fd = -1;
    try {
        fd = openRegularFile(path, O_RDONLY);
    } catch (const std::exception&) {
        return false;
    }
    char head[8] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // A box begins with a four-byte size and a four-byte type. A file too short to hold both, or a
    // failed read (-1), is no container.
    if (got != static_cast<ssize_t>(sizeof head))
        return false;
    for (int i = 4; i < 8; ++i)
        if (static_cast<unsigned char>(head[i]) > 0x7f)
            return false;
    // Only the type of the first box is compared; its size is not checked.
    static const std::set<std::string, std::less<>> types{"ftyp", "mdat", "moov", "wide",
                                                          "free", "skip", "pnot", "uuid"};
    return types.count(std::string_view(head + 4, 4)) > 0;
}

bool needsOwnSoundReader(const std::filesystem::path& path)
{
    const std::string ext = lowerExtension(path);
    if (ext == "mxf" || ext == "r3d")
        return true;
    // This extension occurs in both kinds of file, so the content decides, at the cost of opening
    // the file.
    if (ext == "nev")
        return !isQuickTimeContainer(path);
    return false;
}

std::shared_ptr<OwnSoundFile> openOwnSoundFile(const std::filesystem::path& path)
{
    const std::string ext = lowerExtension(path);
    if (ext == "mxf")
        return MXFFile::cached(path);
    if (ext == "r3d" || (ext == "nev" && !isQuickTimeContainer(path)))
        return R3DFile::cached(path);
    return nullptr;
}

MediaAsset makeAsset(const std::filesystem::path& path, bool preciseTiming)
{
    // True only for a raw extension that the own readers leave alone: a "nev" that begins with
    // "ftyp" is not held back by the second test, while an "r3d" is.
    const bool forceQuickTime = rawExtensions().count(lowerExtension(path)) > 0 && !needsOwnSoundReader(path);
    return MediaAsset::open(path, preciseTiming, forceQuickTime);
}

std::string cameraName(const std::filesystem::path& clip)
{
    const std::string name = trimmed(R3DFile::cameraFolder(clip)).filename().string();
    static const std::regex mediaFolder(R"(^\d{3}MEDIA$)");
    const std::string folderUpper = upper(name);
    const bool generic = startsWith(folderUpper, "DCIM") || std::regex_match(name, mediaFolder)
                         || startsWith(folderUpper, "DJI_");
    // A generic folder name gives way only when the clip's own name begins with DJI too. In a
    // folder "100MEDIA", "DJI_0001.MP4" yields "DJI" and "CLIP1.MP4" yields "100MEDIA".
    if (generic && startsWith(upper(clip.filename().string()), "DJI"))
        return "DJI";
    return name;
}

std::string cameraFolderName(const std::filesystem::path& given)
{
    static const std::set<std::string, std::less<>> layout{"CLIP", "VIDEO", "CONTENTS", "XDROOT", "M4ROOT",
                                                           "PRIVATE", "AVCHD", "BDMV", "STREAM"};
    static const std::regex clipsFolder(R"(^CLIPS\d{3}$)");
    std::filesystem::path folder = trimmed(given);
    // Climbs out of layout folders, four levels at most: "/cards/A/PRIVATE/M4ROOT/CLIP" gives "A"
    // after three moves.
    for (int moves = 0; moves < 4; ++moves) {
        const std::string n = upper(folder.filename().string());
        if (!layout.count(n) && !std::regex_match(n, clipsFolder))
            break;
        // Stops below the root, where no name would be left: "/CLIP" stays "CLIP", as does a
        // relative "CLIP", whose parent is empty.
        const std::filesystem::path parent = folder.parent_path();
        if (parent.empty() || parent == folder || parent == "/")
            break;
        folder = parent;
    }
    return folder.filename().string();
}

} // namespace kn

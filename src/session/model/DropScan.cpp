#include "session/model/DropScan.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/FileName.h"
#include "core/io/FileUrl.h"
#include "core/media/CameraFiles.h"
#include "core/media/MXFFile.h"
#include "core/r3d/R3DFile.h"
#include "core/text/NaturalOrder.h"

namespace kn {

namespace {

namespace fs = std::filesystem;

bool isHidden(std::string_view name)
{
    // Also the "._" companions that some volumes keep beside every file.
    return !name.empty() && name.front() == '.';
}

enum class EntryKind { file, folder, linkedFolder, other };

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

EntryKind kindOf(const struct stat& st, bool viaLink)
{
    if (S_ISREG(st.st_mode))
        return EntryKind::file;
    if (S_ISDIR(st.st_mode))
        return viaLink ? EntryKind::linkedFolder : EntryKind::folder;
    return EntryKind::other;
}

// The kind of one entry of an open folder. A link is judged by what it
// points to; a dangling one is nothing.
EntryKind entryKind(int folder, const struct dirent& d)
{
    struct stat st {};
    switch (d.d_type) {
    case DT_REG:
        return EntryKind::file;
    case DT_DIR:
        return EntryKind::folder;
    case DT_LNK:
        return ::fstatat(folder, d.d_name, &st, 0) == 0 ? kindOf(st, true) : EntryKind::other;
    case DT_UNKNOWN:
        if (::fstatat(folder, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::other;
        if (S_ISLNK(st.st_mode))
            return ::fstatat(folder, d.d_name, &st, 0) == 0 ? kindOf(st, true) : EntryKind::other;
        return kindOf(st, false);
    default:
        return EntryKind::other;
    }
}

using FolderId = std::pair<dev_t, ino_t>;

bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// The visible entries of one folder in name order, read whole so that only
// one folder is open at a time however deep the tree. False when the folder
// cannot be opened, or was entered before (a bind mount can show a folder
// inside itself). `followLink` is for the folder the user named; below it,
// a folder that turned into a link since it was listed is not entered.
bool readFolder(const fs::path& folder, bool followLink, std::set<FolderId>& entered, std::vector<Entry>& out,
                bool& unreadable, const std::atomic<bool>* stop)
{
    unreadable = false;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) {
        unreadable = errno != ELOOP;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !entered.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        unreadable = true;
        return false;
    }
    out.clear();
    while (const struct dirent* d = ::readdir(dir)) {
        if (stopped(stop)) // a folder may hold a hundred thousand files
            break;
        const std::string_view name = d->d_name;
        if (isHidden(name)) // also "." and ".."
            continue;
        out.push_back({std::string(name), entryKind(::dirfd(dir), *d)});
    }
    ::closedir(dir);
    // Listing order is the file system's own; name order makes every walk of
    // the same tree find the same files in the same order.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        const int c = text::naturalCompare(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

void walkFolder(const fs::path& root, DropScan& scan, const std::atomic<bool>* stop)
{
    struct Frame {
        fs::path folder;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    std::set<FolderId> entered;
    std::vector<Frame> stack;
    auto enter = [&](const fs::path& folder, bool followLink) {
        Frame frame{folder, {}, 0};
        bool unreadable = false;
        if (readFolder(folder, followLink, entered, frame.entries, unreadable, stop))
            stack.push_back(std::move(frame));
        else if (unreadable)
            scan.unreadableFolders.push_back(folder);
    };
    enter(root, true);
    while (!stack.empty() && !stopped(stop)) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& entry = top.entries[top.next++];
        const EntryKind kind = entry.kind;
        const fs::path path = top.folder / entry.name;
        switch (kind) {
        case EntryKind::file:
            classifyFile(path, scan);
            break;
        case EntryKind::folder:
            enter(path, false); // may move the stack: `top` and `entry` are not used after this
            break;
        case EntryKind::linkedFolder:
            scan.linkedFolders.push_back(path);
            break;
        case EntryKind::other:
            break;
        }
    }
}

} // namespace

void classifyFile(const fs::path& url, DropScan& scan)
{
    if (isHidden(url.filename().native()) || isCardAudioFile(url) || isSpannedR3DContinuation(url))
        return;
    const std::string extension = lowerExtension(url);
    if (wavExtensions().count(extension)) {
        scan.audio.push_back(url);
    } else if (videoExtensions().count(extension)) {
        scan.clipsByFolder[R3DFile::cameraFolder(url)].push_back(url);
    } else if (unreadableSoundFormats().count(extension)) {
        ++scan.skipped[extension];
    }
}

DropScan scanDropped(const std::vector<fs::path>& urls, const std::atomic<bool>* stop)
{
    DropScan scan;
    for (const fs::path& given : urls) {
        if (stopped(stop))
            break;
        const fs::path url = normalPath(given);
        struct stat st {};
        if (::stat(url.c_str(), &st) != 0)
            continue; // missing (or a dangling link): nothing to say
        if (S_ISDIR(st.st_mode))
            walkFolder(url, scan, stop);
        else if (S_ISREG(st.st_mode))
            classifyFile(url, scan);
    }
    // A file named twice (a folder and a folder inside it, both dropped) is
    // one file: it would otherwise be counted twice and become two clips.
    auto dropRepeats = [](std::vector<fs::path>& files) {
        std::unordered_set<std::string> seen;
        std::erase_if(files, [&](const fs::path& f) { return !seen.insert(f.native()).second; });
    };
    dropRepeats(scan.audio);
    for (auto& [folder, clips] : scan.clipsByFolder)
        dropRepeats(clips);
    return scan;
}

} // namespace kn

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kn {

// What a walk over dropped or chosen files and folders found, sorted by what
// each file will become: WAV files, camera clips by camera folder, and counts
// of camera files whose sound cannot be read. A plain value, made per walk.
// Paths are absolute and lexically normal; nothing is opened to make it (the
// names, places and kinds of the files decide).
struct DropScan {
    std::vector<std::filesystem::path> audio; // WAV and BWF files, in the order found
    // Camera folder (R3DFile::cameraFolder of the clip) -> its clips, in the order found.
    std::map<std::filesystem::path, std::vector<std::filesystem::path>> clipsByFolder;
    std::map<std::string, int64_t> skipped; // lower-case extension -> files whose sound we can't read

    // What the walk passed over: folders it could not open, and links to
    // folders, which it never follows (a link may lead out of the shoot or
    // back into it).
    std::vector<std::filesystem::path> unreadableFolders;
    std::vector<std::filesystem::path> linkedFolders;

    friend bool operator==(const DropScan&, const DropScan&) = default;
};

// Walks the given files and folders in the given order. A missing path is
// passed over; a file is classified; a folder is walked through all its
// subfolders, depth first, each folder's entries in name order, without
// hidden entries (names beginning with "."), without following links to
// folders and without entering a folder twice. Only regular files (also
// behind a link) are classified: a pipe named "x.wav" would block whoever
// opens it. Never fails; any thread. When `stop` is given and becomes true,
// the walk ends after the entry it is at and gives what it found so far,
// which the caller then drops.
DropScan scanDropped(const std::vector<std::filesystem::path>& urls, const std::atomic<bool>* stop = nullptr);

// Puts one file into the scan: hidden files, card audio files and spanned R3D
// continuation parts are ignored; "wav" and "bwf" go to `audio`; camera clip
// extensions to their camera folder; ARRIRAW files are counted in `skipped`;
// anything else is ignored. Reads nothing but the existence of a spanned
// clip's first part.
void classifyFile(const std::filesystem::path& url, DropScan& scan);

} // namespace kn

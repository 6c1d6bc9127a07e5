#pragma once

// Which reader reads a camera file, and the camera names drawn from card
// folder layouts.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/io/FileName.h"
#include "core/media/MediaAsset.h"

namespace kn {

class OwnSoundFile;

using ExtensionSet = std::set<std::string, std::less<>>;

// All entries lower case; callers test a file's extension lower-cased
// (`lowerExtension`). Built once, never changed.
// Camera raw formats: the QuickTime ones and the RED ones.
const ExtensionSet& rawExtensions();
// What the folder intakes take as camera clips.
const ExtensionSet& videoExtensions();
// Never read as movie box trees.
const ExtensionSet& wavExtensions();
// Camera raw files whose sound is not read: extension -> format name.
const std::map<std::string, std::string, std::less<>>& unreadableSoundFormats();

// True when the file begins like a QuickTime or MP4 box tree. Never fails.
bool isQuickTimeContainer(const std::filesystem::path& path);

// True exactly for the files `openOwnSoundFile` opens, without opening them.
bool needsOwnSoundReader(const std::filesystem::path& path);

// The system's own sound reader for MXF, R3D and N-RAW files; null for every
// other file. Throws the reader's errors.
std::shared_ptr<OwnSoundFile> openOwnSoundFile(const std::filesystem::path& path);

// Opens a file through the media framework, as a QuickTime movie for camera
// raw formats in QuickTime containers. Throws StampError.
MediaAsset makeAsset(const std::filesystem::path& path, bool preciseTiming);

// The camera that shot a clip, from its folder.
std::string cameraName(const std::filesystem::path& clip);
// The camera name of a folder the user added: the folder holding a card's
// standard layout.
std::string cameraFolderName(const std::filesystem::path& folder);

} // namespace kn

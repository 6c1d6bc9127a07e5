#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QString>

#include "session/model/DropScan.h"
#include "session/model/MasterInfo.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"

namespace kn {

class AudioHeaderCache;

// What an intake found, already in the order the session lists it, with
// every file-system fact the session needs to take it in: the walk, the
// sorting, the camera names' parts, the shoot's name and the headers of the
// audio files not read before. Putting it into the session is then work on
// lists alone (SessionModel), which the main thread does in a moment even
// for a hundred thousand files. A plain value.
struct IntakeScan {
    // One camera folder found, as a new camera would be made of it.
    struct Camera {
        // Folder and clips (by file name), named as it would be in a session
        // without cameras (see SessionModel::add).
        SessionCamera camera;
        std::string shownName; // the card layout's name for the folder
        std::string otherName; // the same with the folder above in brackets
        bool takenInScan = false; // another folder of this scan bears the card layout's name as its own
    };

    DropScan found;                    // skipped formats and the folders passed over (its files are moved below)
    std::vector<SessionMaster> audio;  // new entries for the WAV files found, by path in file-manager order
    std::vector<Camera> cameras;       // by folder path in file-manager order
    // The texts of the audio files whose headers were read for this intake.
    std::map<std::filesystem::path, MasterInfo> infos;
    // Every audio file found was read for this intake (none was read before).
    bool allRead = true;
    // The positions in `audio` of the files the automatic choice of master
    // audio picks when the session holds these files alone.
    std::vector<size_t> take;
    // What the shoot is called when the session has no name yet; empty when
    // nothing was given.
    QString shootName;

    // Walks the given paths (absolute, lexically normal) as the intake does,
    // sorts what it found and reads the header of every audio file that
    // `headers` has not seen, one file at a time, keeping the facts there.
    // Any thread; never fails. Once `stop` is true it ends soon with a
    // partial scan, which the caller drops.
    static IntakeScan read(const std::vector<std::filesystem::path>& given, AudioHeaderCache& headers,
                           const std::atomic<bool>* stop = nullptr);
};

} // namespace kn

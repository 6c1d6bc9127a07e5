#pragma once

#include <filesystem>

#include <QString>

namespace kn {

class WAVFile;

// The three short texts an audio row shows for its file: where its timecode
// starts, how long it is and how many channels it has. A plain value, made
// off the main thread and kept by the session model per file.
struct MasterInfo {
    static const QString kNoTimecode; // "no timecode": the file has no BWF time reference
    static const QString kCantRead;   // "can't read": not a WAV, RF64 or BW64 file we read

    QString start;    // "10:00:00:00", kNoTimecode or kCantRead
    QString length;   // "1.5 s", "1 min 30 s"; empty when the file cannot be read
    QString channels; // "mono", "2 ch"; empty when the file cannot be read

    // Whether the start text says the file has no timecode we can use.
    bool lacksTimecode() const { return start == kNoTimecode || start == kCantRead; }

    // Opens the file and describes it; a file that cannot be opened gives
    // kCantRead with empty texts. Never throws; any thread.
    static MasterInfo read(const std::filesystem::path& url);
    // The same for a file already opened.
    static MasterInfo of(const WAVFile& file);
    static MasterInfo unreadable() { return {kCantRead, {}, {}}; }

    friend bool operator==(const MasterInfo&, const MasterInfo&) = default;
};

} // namespace kn

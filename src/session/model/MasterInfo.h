#pragma once

#include <exception>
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
    // Why the file does not open ("it is not a WAV file"), as the sync's
    // result says it; empty for a file that opens. Such a file has no sound
    // for the timeline.
    QString reason = {};

    // Whether the start text says the file has no timecode we can use.
    bool lacksTimecode() const { return start == kNoTimecode || start == kCantRead; }
    // Whether the file does not open at all (and so gets no track).
    bool isUnreadable() const { return !reason.isEmpty(); }

    // Opens the file and describes it; a file that cannot be opened gives
    // kCantRead with empty texts and the reason. Never throws; any thread.
    static MasterInfo read(const std::filesystem::path& url);
    // The same for a file already opened.
    static MasterInfo of(const WAVFile& file);
    // A file that opens but whose start is no time of day (a damaged header):
    // kCantRead for its start, no texts, no reason (the sync still reads it).
    static MasterInfo unreadable() { return {kCantRead, {}, {}}; }
    // A file that did not open, with the error opening it gave.
    static MasterInfo unopened(const std::filesystem::path& url, const std::exception& error);

    friend bool operator==(const MasterInfo&, const MasterInfo&) = default;
};

} // namespace kn

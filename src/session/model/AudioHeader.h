#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "session/model/MasterInfo.h"
#include "session/sync/TimecodeRecorder.h"

namespace kn {

class WAVFile;

// What the session takes from one audio file's header: the texts its row
// shows and the facts the automatic choice of master audio weighs. A plain
// value. Reading one opens the file and closes it again, so that no mapping
// outlives the read: a drop of a hundred thousand recordings must not hold
// a hundred thousand mappings (the system gives a process about 65,000).
struct AudioHeader {
    MasterInfo info;
    std::optional<RecorderFacts> recorder; // none: not readable as WAV

    // Never throws; any thread.
    static AudioHeader read(const std::filesystem::path& url);
    static AudioHeader of(const WAVFile& file);

    friend bool operator==(const AudioHeader&, const AudioHeader&) = default;
};

// The recorder facts of every audio file the session has read, each kept for
// the life of the model as its texts are (a file changed on disk keeps what
// was read first). Shared by the model and the workers that read headers for
// it: every member may be called from any thread.
class AudioHeaderCache {
public:
    using Facts = std::optional<RecorderFacts>; // none: not readable as WAV

    // The facts of a file read before; none when it was not read.
    std::optional<Facts> find(const std::filesystem::path& url) const;
    bool has(const std::filesystem::path& url) const { return find(url).has_value(); }
    void store(const std::filesystem::path& url, const Facts& facts);
    // Reads the file, keeps its facts and gives its header.
    AudioHeader read(const std::filesystem::path& url);

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, Facts> facts_; // by the path's bytes
};

} // namespace kn

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// The header facts of one audio file that the choice of the timecode
// recorder weighs, apart from where the file lies. A plain value.
struct RecorderFacts {
    std::optional<int64_t> timeReference; // BWF: samples since midnight
    double seconds = 0;                   // frame count / sample rate

    static RecorderFacts of(const WAVFile& file) { return {file.timeReference(), file.duration()}; }
    friend bool operator==(const RecorderFacts&, const RecorderFacts&) = default;
};

// One file to weigh: its path's bytes (looked at, not kept) and its facts.
struct RecorderFile {
    std::string_view url;
    RecorderFacts facts;
};

// The file at a position of the caller's list; none for a file that takes no
// part (one that cannot be read).
using RecorderFileAt = std::function<std::optional<RecorderFile>(size_t position)>;

// The files of the recorder take that most likely is the clock, among the
// `count` files of the caller's list: files of one take share their folder and
// BWF time reference; the take with the most files wins, on equal counts the
// one whose longest file is strictly longer (the first take met stays on a
// full tie). Gives the positions of the take's files, in list order; empty
// when no file has a time reference. Pure, and linear in the number of files.
std::vector<size_t> pickTimecodeTake(size_t count, const RecorderFileAt& fileAt);

// The same for opened files: the chosen files' URLs, in input order.
std::vector<std::filesystem::path> pickTimecodeRecorder(const std::vector<std::shared_ptr<const WAVFile>>& files);

} // namespace kn

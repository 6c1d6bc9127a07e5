// Stamping and restoring any bytes as a movie: the stamp succeeds or refuses,
// and a restore afterwards always gives back the file's very bytes. The undo
// journal lives in this process's scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzFile.h"
#include "core/StampError.h"
#include "core/stamp/TimecodeWriter.h"

namespace {

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("XDG_DATA_HOME", kn::fuzz::scratchFolder().c_str(), 1);
    kn::TimecodeWriter::setJournalNoticeHandler([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace TW = kn::TimecodeWriter;
    const auto path = kn::fuzz::inputFile("clip.mov", data, size);
    const std::string original(reinterpret_cast<const char*>(data), size);
    bool stamped = false;
    try {
        TW::stamp(path, kn::Timecode{90000, kn::FrameRate{25, 1}, false});
        stamped = true;
        // A second stamp updates the track the first one wrote.
        TW::stamp(path, kn::Timecode{123456, kn::FrameRate{30000, 1001}, true});
    } catch (const std::exception&) {
    }
    // Only this one file is ever stamped here, so any entry is its own.
    const bool hasEntry = !TW::loadJournal().empty();
    if (stamped && !hasEntry)
        std::abort(); // a stamped file without its undo record
    if (hasEntry) {
        TW::restore(path);
        if (contents(path) != original)
            std::abort(); // restore did not give the file back
    } else if (contents(path) != original) {
        std::abort(); // changed without an undo record
    }
    return 0;
}

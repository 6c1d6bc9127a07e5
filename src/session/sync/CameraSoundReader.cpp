/*
 * Fills the three functions with lambdas that pass each call straight on to CameraAudio; they
 * capture nothing, so the reader made here carries no state of its own.
 */
#include "session/sync/CameraSoundReader.h"

namespace kn {

CameraSoundReader CameraSoundReader::standard()
{
    CameraSoundReader reader;
    reader.sources = [](const std::filesystem::path& url) { return CameraAudio::sources(url); };
    reader.excludedSource = [](const std::filesystem::path& url) { return CameraAudio::excludedSource(url); };
    reader.read = [](const std::filesystem::path& url, const CameraAudio::Source& source, double start,
                     double duration) { return CameraAudio::read(url, source, start, duration); };
    return reader;
}

} // namespace kn

/*
 * Writes the shoot's input files to disk, making missing parent folders first, so callers can pass
 * paths in a folder that doesn't exist yet.
 */
#include "SmallFiles.h"

#include <fstream>

#include "support/WavWriter.h"

namespace kn::test {

void writeSmallWav(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    WavDescription description;
    description.channels = 1;
    description.frames = 48000;
    description.sample = sineWave(440, 0.25, description.sampleRate);
    BextInfo bext;
    // Counted in samples since midnight: 36000 s × 48000 = 1,728,000,000, which is ten o'clock
    // only at 48 kHz.
    bext.timeReference = 36000ull * 48000;
    description.bext = bext;
    writeWav(file, description);
}

void touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    // Append mode creates a missing file but keeps an existing one's bytes.
    std::ofstream(file, std::ios::binary | std::ios::app);
}

TinyShoot makeTinyShoot(const std::filesystem::path& folder)
{
    TinyShoot shoot{folder, folder / "Sound" / "T001.WAV", folder / "CamA" / "C001.mov"};
    writeSmallWav(shoot.wav);
    touch(shoot.clip);
    return shoot;
}

} // namespace kn::test

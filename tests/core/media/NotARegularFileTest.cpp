// A FIFO, a device or a folder named like a recording or a camera clip is
// refused at once by every reader, never waited on.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/WAVFile.h"
#include "core/media/CameraFiles.h"
#include "core/media/CameraProbe.h"
#include "core/media/MXFFile.h"
#include "core/media/MediaAsset.h"
#include "core/media/MovieInfo.h"
#include "support/TempDir.h"

using namespace kn;
namespace fs = std::filesystem;

namespace {

struct Reader {
    const char* file;
    std::function<void(const fs::path&)> read;
};

const Reader readers[] = {
    {"take.wav", [](const fs::path& p) { WAVFile::open(p); }},
    {"take.BWF", [](const fs::path& p) { WAVFile::open(p); }},
    {"clip.mxf", [](const fs::path& p) { MXFFile file(p); }},
    {"cached.mxf", [](const fs::path& p) { MXFFile::cached(p); }},
    {"clip.mp4", [](const fs::path& p) { MovieInfo::read(p); }},
    {"asset.mov", [](const fs::path& p) { MediaAsset::open(p, true, false); }},
    {"own.mxf", [](const fs::path& p) { openOwnSoundFile(p); }},
    {"probe.mov", [](const fs::path& p) { CameraProbe::probe(p); }},
    {"probe.mxf", [](const fs::path& p) { CameraProbe::probe(p); }},
    {"probe.braw", [](const fs::path& p) { CameraProbe::probe(p); }},
    {"probe.r3d", [](const fs::path& p) { CameraProbe::probe(p); }},
    {"probe.nev", [](const fs::path& p) { CameraProbe::probe(p); }},
    {"probe.wav", [](const fs::path& p) { CameraProbe::probe(p); }},
};

// The reader's error text, or "(read)"; fails the test instead of waiting
// forever when the reader blocks (and then sets it free by writing).
std::string outcome(const Reader& reader, const fs::path& path)
{
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            reader.read(path);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(read)";
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << reader.file << " waits for a writer";
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return done.get();
}

TEST(NotARegularFile, AFifoIsRefusedWithoutWaiting)
{
    test::TempDir dir;
    for (const Reader& reader : readers) {
        const fs::path path = dir / reader.file;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(outcome(reader, path), std::string(reader.file) + " is not a regular file");
    }
    // Looking at a FIFO's first bytes does not wait either: it is no container.
    EXPECT_FALSE(isQuickTimeContainer(dir / "probe.nev"));
}

TEST(NotARegularFile, FoldersAndDevicesAreRefused)
{
    test::TempDir dir;
    for (const Reader& reader : readers) {
        const fs::path folder = dir / "folders" / reader.file;
        fs::create_directories(folder);
        EXPECT_EQ(outcome(reader, folder), std::string(reader.file) + " is not a regular file");
        const fs::path device = dir / "devices" / reader.file;
        fs::create_directories(device.parent_path());
        fs::create_symlink("/dev/zero", device);
        EXPECT_EQ(outcome(reader, device), std::string(reader.file) + " is not a regular file");
    }
}

} // namespace

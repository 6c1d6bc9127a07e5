#include <gtest/gtest.h>

#include "core/audio/WAVFile.h"
#include "core/text/Format.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"

namespace kn::test {
namespace {

std::string probe(const std::filesystem::path& file, const std::string& entries)
{
    return text::trimSpaces(runOrFail({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0",
                                       file.string()}))
        .data();
}

// The fixtures the engine tests rest on must be what they claim: a master that
// starts at 10:00:00:00 and clips whose own timecode tracks, rates and sound
// are as described.
TEST(ShootGenerator, MakesTheDescribedShoot)
{
    const Shoot& shoot = sharedShoot();
    auto wav = WAVFile::open(shoot.master);
    ASSERT_TRUE(wav->timeReference().has_value());
    EXPECT_EQ(*wav->timeReference(), int64_t(36000) * 48000);
    EXPECT_EQ(wav->channels(), 3);
    for (const ShootClip& c : shoot.clips) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::filesystem::exists(c.path));
        std::string tc = probe(c.path, "stream_tags=timecode");
        if (c.cameraTC)
            EXPECT_NE(tc.find(c.cameraTC->description()), std::string::npos) << tc;
        else
            EXPECT_EQ(tc.find(':'), std::string::npos) << tc;
        std::string audio = run({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                 "stream=channels", "-of", "csv=p=0", c.path.string()})
                                .out;
        EXPECT_EQ(audio.empty(), c.kind == ClipKind::noSound);
    }
    EXPECT_EQ(shoot.clip("A002.mp4").trueStart->description(), "10:01:00:00");
    EXPECT_EQ(shoot.clip("A001.mp4").cameraTC->description(), "07:00:29:00");
}

} // namespace
} // namespace kn::test

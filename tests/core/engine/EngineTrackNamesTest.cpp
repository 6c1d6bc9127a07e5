// The names a take's channels go by in the engine's log, as the recorder
// wrote them in the master file's iXML.

#include <gtest/gtest.h>

#include <mutex>

#include "core/matching/Engine.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

TEST(EngineRun, ATakesLineNamesItsChannelsAsTheRecorderWroteThem)
{
    test::TempDir dir;
    test::WavDescription wav;
    wav.channels = 3;
    wav.frames = 2 * 48000;
    wav.sample = test::whiteNoise(0.3);
    test::IxmlInfo ixml;
    // As an XML writer escapes it, in a CDATA section holding a closing
    // tag, and with a NUL byte.
    ixml.extraXml = "<TRACK_LIST><TRACK><NAME>Boom &amp; Plant</NAME></TRACK>"
                    "<TRACK><NAME><![CDATA[Lav <Ann></NAME>]]></NAME></TRACK>"
                    "<TRACK><NAME>Lav&#32;2" + std::string(1, '\0') + "</NAME></TRACK></TRACK_LIST>";
    wav.ixml = ixml;
    const std::filesystem::path master = dir.path() / "SC4_T2.WAV";
    test::writeWav(master, wav);

    Engine engine(StampSettings{});
    engine.loadMasters({master}, FrameRate{25, 1});
    std::mutex mutex;
    std::vector<std::string> log;
    engine.onLog = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    };
    engine.run({});
    const auto line = std::find_if(log.begin(), log.end(),
                                   [](const std::string& l) { return l.find(": matching on ") != std::string::npos; });
    ASSERT_NE(line, log.end());
    EXPECT_EQ(*line, "SC4_T2: matching on Boom & Plant + Lav <Ann></NAME> + Lav 2");
}

} // namespace
} // namespace kn

/*
 * Checks the stored form and the value semantics of the session's records: audio files, cameras,
 * the timeline start and the sync result. Records are turned into JSON and read back, and must
 * compare equal afterwards, with optional flags keeping three states: absent, false and true.
 * Reading is strict about required members and their types, and reports a problem by throwing
 * StampError. Equality and hashing have to cover the same fields, which is tested by changing one
 * field at a time.
 */
#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/io/FileUrl.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"
#include "session/sync/TimelineStart.h"

namespace kn {
namespace {

TEST(SessionMaster, WithoutFlagsStoresOnlyIdUrlAndNameAndReadsBackEqual)
{
    SessionMaster master;
    master.url = "/shoot/Sound/T001.WAV";
    master.name = "T001";
    const Json j = master;
    // Three members means that the unset reference and track flags are left out, not written as
    // null.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j.at("url"), "file:///shoot/Sound/T001.WAV");
    EXPECT_EQ(j.at("id"), master.id.description());
    EXPECT_EQ(j.get<SessionMaster>(), master);
}

// An absent flag has a default when asked for: no reference, but a track. Equality still compares
// the stored state, so absent and false differ for reference even though isReference() answers
// false for both.
TEST(SessionMaster, KeepsFalseApartFromAbsent)
{
    SessionMaster unset;
    unset.url = "/a.wav";
    SessionMaster notReference = unset;
    notReference.reference = false;
    notReference.track = false;
    EXPECT_FALSE(unset.isReference());
    EXPECT_FALSE(notReference.isReference());
    EXPECT_NE(unset, notReference);
    EXPECT_TRUE(unset.hasTrack());
    EXPECT_FALSE(notReference.hasTrack());

    const Json j = notReference;
    EXPECT_EQ(j.at("reference"), false);
    EXPECT_EQ(j.at("track"), false);
    EXPECT_EQ(j.get<SessionMaster>(), notReference);
}

TEST(SessionMaster, RefusesAMissingOrBadMemberAndIgnoresUnknownOnes)
{
    // The unknown member must not stop the read, and the %20 in the URL has to come back as a
    // space in the path.
    const Json good = {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                       {"url", "file:///a%20b.wav"},
                       {"name", "a b"},
                       {"colour", "red"}};
    const auto read = good.get<SessionMaster>();
    EXPECT_EQ(read.id.description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(read.url, "/a b.wav");

    struct Case {
        const char* remove;
        const char* message;
    };
    // Each round removes one member from a fresh copy, so the message can only be about that
    // member.
    for (const Case& c : {Case{"id", "A stored audio file lacks \"id\"."},
                          Case{"url", "A stored audio file lacks \"url\"."},
                          Case{"name", "A stored audio file lacks \"name\"."}}) {
        Json j = good;
        j.erase(c.remove);
        try {
            (void)j.get<SessionMaster>();
            // Reached only when the read did not throw. An exception of another type would pass
            // the catch below and fail the test as well.
            ADD_FAILURE() << "accepted without " << c.remove;
        } catch (const StampError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    Json badUrl = good;
    // A plain path is refused, because the stored form is a file URL.
    badUrl["url"] = "/a.wav";
    EXPECT_THROW((void)badUrl.get<SessionMaster>(), StampError);
    Json badFlag = good;
    // Text is not converted to a flag; a wrong type is an error, even for an optional member.
    badFlag["reference"] = "yes";
    EXPECT_THROW((void)badFlag.get<SessionMaster>(), StampError);
}

TEST(SessionCamera, AudioTrackIsOptionalButTrustOwnTCIsNot)
{
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = "/shoot/CamA/";
    camera.clips = {"/shoot/CamA/A001.mov", "/shoot/CamA/Ä 002.mov"};
    // Normalising drops the trailing slash, which is why the stored folder below ends in CamA.
    camera.folder = normalPath(camera.folder);
    Json j = camera;
    EXPECT_FALSE(j.contains("audioTrack"));
    EXPECT_EQ(j.at("folder"), "file:///shoot/CamA");
    // Escaping works on UTF-8 bytes: Ä becomes the two bytes C3 84, and the space becomes 20.
    EXPECT_EQ(j.at("clips").at(1), "file:///shoot/CamA/%C3%84%20002.mov");
    EXPECT_EQ(j.get<SessionCamera>(), camera);

    // False must be written out here, since leaving it out would read back as absent and break the
    // equality.
    camera.audioTrack = false;
    EXPECT_EQ(Json(camera).get<SessionCamera>(), camera);

    // This JSON was made before audioTrack was set, so trustOwnTC is the only required member it
    // lacks.
    j.erase("trustOwnTC");
    try {
        (void)j.get<SessionCamera>();
        ADD_FAILURE() << "accepted without trustOwnTC";
    } catch (const StampError& e) {
        EXPECT_EQ(e.message(), "A stored camera lacks \"trustOwnTC\".");
    }
}

TEST(SessionRecords, EqualRecordsHashAlikeAndEveryFieldCounts)
{
    SessionMaster master;
    master.url = "/shoot/Sound/T001.WAV";
    master.name = "T001";
    SessionMaster copy = master;
    EXPECT_EQ(std::hash<SessionMaster>{}(copy), std::hash<SessionMaster>{}(master));
    // One copy per field, each differing from the original in that field alone. A field left out
    // of the comparison or the hash makes its copy fail, so a new field needs another copy here.
    std::vector<SessionMaster> changed(5, master);
    changed[0].id = Uuid::random();
    changed[1].url = "/shoot/Sound/T002.WAV";
    changed[2].name = "Boom";
    changed[3].reference = false; // absent and false differ
    changed[4].track = true;
    for (const auto& other : changed) {
        EXPECT_NE(other, master);
        EXPECT_NE(std::hash<SessionMaster>{}(other), std::hash<SessionMaster>{}(master));
    }

    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = "/shoot/CamA";
    camera.clips = {"/shoot/CamA/A001.mov"};
    EXPECT_EQ(std::hash<SessionCamera>{}(SessionCamera(camera)), std::hash<SessionCamera>{}(camera));
    // The same scheme for a camera's six fields; the fourth copy gains a clip, so the contents of
    // the list count too.
    std::vector<SessionCamera> cameras(6, camera);
    cameras[0].id = Uuid::random();
    cameras[1].name = "CamB";
    cameras[2].folder = "/shoot/CamB";
    cameras[3].clips.push_back("/shoot/CamA/A002.mov");
    cameras[4].trustOwnTC = true;
    cameras[5].audioTrack = false;
    for (const auto& other : cameras) {
        EXPECT_NE(other, camera);
        EXPECT_NE(std::hash<SessionCamera>{}(other), std::hash<SessionCamera>{}(camera));
    }
}

TEST(TimelineStart, RawValuesAndLabels)
{
    struct Case {
        TimelineStart start;
        const char* raw;
        const char* label;
    };
    for (const Case& c : {Case{TimelineStart::timecode, "timecode", "Timecode"},
                          Case{TimelineStart::oneHour, "oneHour", "01:00:00:00"},
                          Case{TimelineStart::zero, "zero", "00:00:00:00"}}) {
        // Each value is taken through text and JSON in both directions, so a name changed on one
        // side only is noticed.
        EXPECT_EQ(rawValue(c.start), c.raw);
        EXPECT_EQ(label(c.start), c.label);
        EXPECT_EQ(timelineStartFromRaw(c.raw), c.start);
        EXPECT_EQ(Json(c.start), c.raw);
        EXPECT_EQ(Json(c.raw).get<TimelineStart>(), c.start);
    }
    // Matching is case-sensitive. The plain lookup answers an unknown name with no value, whereas
    // reading it from JSON throws.
    EXPECT_FALSE(timelineStartFromRaw("OneHour"));
    EXPECT_FALSE(timelineStartFromRaw(""));
    EXPECT_THROW((void)Json("Zero").get<TimelineStart>(), StampError);
    EXPECT_THROW((void)Json(1).get<TimelineStart>(), StampError);
}

TEST(SessionResult, PlacedAndUnplacedPartitionTheClipsInOrder)
{
    SessionResult result;
    for (int i = 0; i < 5; ++i) {
        PlacedClip clip;
        clip.url = "/c" + std::to_string(i) + ".mov";
        // Clips 1 and 3 get record frames 100 and 300; 0, 2 and 4 stay without one. Alternating
        // them shows that both lists keep the original order.
        if (i % 2 == 1)
            clip.recordFrame = 100 * i;
        result.clips.push_back(clip);
    }
    const auto placed = result.placedClips();
    const auto unplaced = result.unplacedClips();
    ASSERT_EQ(placed.size(), 2u);
    ASSERT_EQ(unplaced.size(), 3u);
    EXPECT_EQ(placed[0].url, "/c1.mov");
    EXPECT_EQ(placed[1].url, "/c3.mov");
    EXPECT_EQ(unplaced[0].url, "/c0.mov");
    EXPECT_EQ(unplaced[2].url, "/c4.mov");

    // With no record frame left, the unplaced list must equal the whole clip list, order included.
    for (auto& clip : result.clips)
        clip.recordFrame.reset();
    EXPECT_TRUE(result.placedClips().empty());
    EXPECT_EQ(result.unplacedClips(), result.clips);
}

} // namespace
} // namespace kn

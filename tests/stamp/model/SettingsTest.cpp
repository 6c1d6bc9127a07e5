// The matching settings and the dry-run switch in the user's settings, and
// when a change makes the shown results stale.

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include "ModelHarness.h"
#include "support/MovieFixtures.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

using test::ModelHarness;
using Phase = AppModel::Phase;

// QSettings can be neither copied nor moved, so this relies on the object being built directly in
// the caller's place. Keep the construction inside the return statement; a named local would not
// compile.
QSettings storeOf(const ModelHarness& h)
{
    return QSettings(QString::fromStdString(h.settingsFile().string()), QSettings::IniFormat);
}

// Writes past the model under the same key it uses, so a test can plant text that setSettings()
// would never produce.
void storeRaw(const ModelHarness& h, const QVariant& value)
{
    QSettings store(QString::fromStdString(h.settingsFile().string()), QSettings::IniFormat);
    store.setValue(QStringLiteral("settings"), value);
    // sync() brings the value into the ini file before the function returns, so a model created
    // next finds it there.
    store.sync();
}

// Opens the store anew on each call, so it sees the latest write. An absent key gives an invalid
// QVariant, which is how a test tells "never written" from "written empty".
QVariant storedSettings(const ModelHarness& h)
{
    QSettings store(QString::fromStdString(h.settingsFile().string()), QSettings::IniFormat);
    return store.value(QStringLiteral("settings"));
}

TEST(StampSettingsStore, StartsWithTheDefaultsWhenNothingIsStored)
{
    ModelHarness h;
    // Equality with StampSettings{} covers the members not named below. The literal values that
    // follow pin the defaults themselves, which the comparison alone would let drift unnoticed.
    EXPECT_EQ(h.model().settings(), StampSettings{});
    EXPECT_EQ(h.model().settings().threshold, 0.6);
    EXPECT_EQ(h.model().settings().windowSeconds, 30);
    EXPECT_TRUE(h.model().settings().useLTC);
    EXPECT_FALSE(h.model().dryRun());
    EXPECT_TRUE(h.model().log().empty());
    EXPECT_FALSE(storedSettings(h).isValid()) << "nothing is written back";
}

TEST(StampSettingsStore, FallsBackSilentlyOnUndecodableValuesAndKeepsThem)
{
    // The values fail at different depths: text that is no JSON, JSON that is no object, a string
    // where a number belongs, an unknown choice name, and a source naming two alternatives at
    // once. One bad member is enough to fall back to the defaults as a whole.
    const QByteArray bad[] = {"not json", "[1,2]", "42", "{\"threshold\":\"high\"}", "{\"dropFrame\":\"Sometimes\"}",
                              "{\"source\":{\"auto\":{},\"manual\":{\"_0\":\"x\"}}}"};
    for (const QByteArray& value : bad) {
        SCOPED_TRACE(value.toStdString());
        ModelHarness h;
        // The value has to be planted between reset() and makeModel(), because it is the new
        // model's start that must cope with it.
        h.reset();
        storeRaw(h, value);
        auto model = h.makeModel();
        EXPECT_EQ(model->settings(), StampSettings{});
        EXPECT_TRUE(model->log().empty());
        EXPECT_EQ(storedSettings(h).toByteArray(), value) << "the stored value stays until the next change";
        // Destroying the model must not save either; the comparison after it would catch defaults
        // written over the user's value on the way out.
        model.reset();
        EXPECT_EQ(storedSettings(h).toByteArray(), value);
    }
}

TEST(StampSettingsStore, ReadsOneStoredMemberAndDefaultsTheRest)
{
    ModelHarness h;
    h.reset();
    storeRaw(h, QByteArray("{\"threshold\":0.8}"));
    auto model = h.makeModel();
    StampSettings expected;
    expected.threshold = 0.8;
    EXPECT_EQ(model->settings(), expected);
}

TEST(StampSettingsStore, StoresCompactJsonWithAllEightMembersOnEveryAssignment)
{
    ModelHarness h;
    QSignalSpy changed(&h.model(), &AppModel::settingsChanged);
    StampSettings s;
    s.threshold = 0.75;
    s.channelMode = ChannelMode::track(2);
    s.source = TimecodeSource::manual("10:00:00:00");
    s.windowSeconds = 45;
    h.model().setSettings(s);
    EXPECT_EQ(changed.count(), 1);
    // The exact text pins member order and number format. Members left at their defaults are
    // written too, a choice with a value becomes an object such as {"track":{"_0":2}}, and the
    // whole number 45 is written as 45.0.
    EXPECT_EQ(storedSettings(h).toByteArray().toStdString(),
              "{\"threshold\":0.75,\"channelMode\":{\"track\":{\"_0\":2}},"
              "\"source\":{\"manual\":{\"_0\":\"10:00:00:00\"}},\"dropFrame\":\"Follow master\",\"useLTC\":true,"
              "\"windowSeconds\":45.0,\"masterOffsetFrames\":0.0,\"prefer\":\"Prefer waveform\"}");

    // The same value again is stored again but announces nothing.
    storeRaw(h, QByteArray("overwritten"));
    // The planted text makes the second write visible: if equal settings returned early,
    // "overwritten" would still be in the store.
    h.model().setSettings(s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(storedSettings(h).toByteArray().startsWith("{\"threshold\":0.75"));

    // A new model reads what was stored.
    auto again = h.makeModel();
    EXPECT_EQ(again->settings(), s);
}

TEST(StampSettingsStore, KeepsTheDryRunSwitch)
{
    ModelHarness h;
    QSignalSpy changed(&h.model(), &AppModel::dryRunChanged);
    h.model().setDryRun(true);
    EXPECT_TRUE(h.model().dryRun());
    EXPECT_EQ(changed.count(), 1);
    // The switch has a key of its own beside "settings", so neither value has to be decoded to
    // read the other.
    EXPECT_EQ(storeOf(h).value(QStringLiteral("dryRun")), QVariant(true));
    EXPECT_TRUE(h.makeModel()->dryRun());
    h.model().setDryRun(false);
    EXPECT_FALSE(h.makeModel()->dryRun());
    EXPECT_EQ(changed.count(), 2);
}

// Small real inputs that move the model into each phase quickly: a short
// master and a clip without sound (which the analysis passes by).
struct PhaseInputs {
    std::filesystem::path wav, silentClip;
    explicit PhaseInputs(const std::filesystem::path& folder)
    {
        test::WavDescription d;
        d.channels = 1;
        d.frames = 48000 * 2;
        d.sample = test::whiteNoise(0.3);
        wav = folder / "master.wav";
        test::writeWav(wav, d);
        silentClip = test::makeClip(folder / "silent.mp4", test::ClipSpec().withSeconds(1).withAudio(""));
    }
};

TEST(StampSettingsStore, MarksResultsStaleOnlyAfterARealChangeWithRowsOutsideIdle)
{
    test::TempDir inputsDir;
    const PhaseInputs inputs(inputsDir.path());
    struct Case {
        const char* name;
        Phase phase;
        bool clips;
        bool change; // false: the same settings again
        bool stale;
    };
    // Neighbouring cases differ in one condition. Idle and scanning with rows differ in phase
    // alone, the two scanning cases in rows alone, and the last two in whether the threshold
    // moves.
    const Case cases[] = {
        {"idle with rows", Phase::idle, true, true, false},
        {"idle without rows", Phase::idle, false, true, false},
        {"scanning with rows", Phase::scanning, true, true, true},
        {"scanning without rows", Phase::scanning, false, true, false},
        {"analysing", Phase::analyzing, true, true, true},
        {"analysed", Phase::analyzed, true, true, true},
        {"analysed, same settings", Phase::analyzed, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        AppModel& m = h.model();
        if (c.clips) {
            m.add({inputs.silentClip}, false);
            ASSERT_TRUE(test::waitUntilSettled(m, 1));
        }
        // Adding the master starts a scan. The scanning case does not wait for it, and the
        // analysing case does not wait after analyze(), so the settings change lands in the middle
        // of the work.
        if (c.phase != Phase::idle) {
            m.add({inputs.wav}, true);
            if (c.phase != Phase::scanning) {
                ASSERT_TRUE(test::waitUntilSettled(m));
                m.analyze();
            }
            if (c.phase == Phase::analyzed) {
                ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
            }
        }
        ASSERT_EQ(m.phase(), c.phase);
        StampSettings s = m.settings();
        if (c.change)
            s.threshold = 0.9;
        // Called in the unchanged case too, so it is the comparison of old and new settings that
        // keeps the results current there, not a missing call.
        m.setSettings(s);
        EXPECT_EQ(m.stale(), c.stale);
        // Only a new analysis or an invalidation clears it.
        if (c.phase == Phase::analyzing) {
            // This run began before the threshold moved to 0.9, so finishing it cannot make the
            // results current.
            ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
            EXPECT_TRUE(m.stale()) << "stays stale after the analysis that ran during the change";
        }
        if (c.phase == Phase::scanning) {
            ASSERT_TRUE(test::waitUntilSettled(m));
        }
    }
}

} // namespace
} // namespace kn

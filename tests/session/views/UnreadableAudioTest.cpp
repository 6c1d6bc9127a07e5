// Recordings that do not open as WAV files, met as a user meets them in the
// session window: a shoot folder added through "Add…", their rows before
// Sync, the real sync, the result, the log, Save Timeline… and the report on
// disk; and a shoot whose every recording is such a file.

#include <fstream>
#include <iterator>

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/NameField.h"
#include "session/views/ResultView.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionStatusBox.h"
#include "session/views/SessionView.h"
#include "session/views/SymbolLabel.h"
#include "support/ImpossibleWav.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/widgets/PlainButton.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

void press(const BigButton& button)
{
    ASSERT_TRUE(button.isVisible() && button.isEnabled()) << button.label().title.toStdString();
    QTest::mouseClick(const_cast<BigButton*>(&button), Qt::LeftButton);
}

bool refreshesDone()
{
    return waitUntil([] { return CoalescedCall::pendingCalls() == 0; });
}

// The shoot folder chosen in the open panel, taken in, every header read.
void addThroughTheWindow(SessionView& view, SessionModel& s, const fs::path& shoot)
{
    s.desktop().openPanel = [shoot](const QString&) { return std::optional(std::vector<fs::path>{shoot}); };
    press(view.sessionCard().addButton());
    ASSERT_TRUE(waitForIntake(s));
    ASSERT_TRUE(waitForInfo(s));
    ASSERT_TRUE(refreshesDone());
}

void syncThroughTheWindow(SessionView& view, SessionModel& s)
{
    press(view.actionBar().syncButton());
    ASSERT_TRUE(waitUntil([&] { return s.phase() != SessionModel::Phase::running; }, std::chrono::minutes(2)));
    ASSERT_TRUE(refreshesDone());
}

AudioRow* rowNamed(AudioSection& section, const QString& name)
{
    for (AudioRow* row : section.rows())
        if (row->nameField().text() == name)
            return row;
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
}

bool contains(const std::vector<QString>& lines, const QString& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(UnreadableAudio, IsNamedWithWhyOnItsRowInTheResultAndInTheReport)
{
    useViewStyle();
    SessionHarness h;
    SessionModel& s = h.model();
    // Beside the recorder's good file: a text file named .WAV and a WAV whose
    // header says 0 channels; a good lavalier file after them.
    const fs::path shoot = h.dir() / "Shoot";
    TestWav master;
    master.seconds = 1.5;
    master.channels = 2;
    master.timeReference = uint64_t(10) * 3600 * 8000;
    writeTestWav(shoot / "Sound" / "T1.wav", master);
    writeAll(touch(shoot / "Sound" / "T9.WAV"), "Scene 4, take 2: boom only\n");
    writeImpossibleWav(shoot / "Sound" / "ZERO.WAV", {.channels = 0});
    writeTestWav(shoot / "Sound" / "X1.wav", TestWav{});
    touch(shoot / "CamA" / "C001.MOV");

    SessionView view(s);
    view.resize(1400, 900);
    view.show();
    settle();
    addThroughTheWindow(view, s, shoot);
    if (HasFatalFailure())
        return;

    // Before Sync: each says it cannot be read and why, and is no audio track.
    AudioSection& toSync = view.audioToSyncSection();
    ASSERT_EQ(toSync.rows().size(), 3u);
    AudioRow* text = rowNamed(toSync, "T9");
    AudioRow* zero = rowNamed(toSync, "ZERO");
    AudioRow* lav = rowNamed(toSync, "X1");
    ASSERT_TRUE(text && zero && lav);
    EXPECT_EQ(text->details().text(), "T9.WAV  \u00B7  can't read (it is not a WAV file)");
    EXPECT_EQ(zero->details().text(), "ZERO.WAV  \u00B7  can't read (missing audio format or data)");
    EXPECT_EQ(text->details().toolTip(), "Kestrelon can't read this file (it is not a WAV file). It has no sound to "
                                         "sync, so it gets no track and is left out of the timeline.");
    for (AudioRow* row : {text, zero}) {
        EXPECT_EQ(row->badge().text(), "\u2014");
        EXPECT_FALSE(row->audioTrackToggle()->isChecked());
        EXPECT_FALSE(row->audioTrackToggle()->isEnabled());
        EXPECT_EQ(row->nameField().textColor(), Palette::textSecondary());
    }
    // The good files keep their tracks, numbered without a gap.
    EXPECT_EQ(rowNamed(view.masterSection(), "T1")->badge().text(), "A1");
    EXPECT_EQ(lav->badge().text(), "A2");
    EXPECT_TRUE(lav->audioTrackToggle()->isChecked());
    EXPECT_TRUE(lav->details().toolTip().isEmpty());
    savePicture(toSync, QStringLiteral("unreadable-audio-rows"));

    syncThroughTheWindow(view, s);
    ASSERT_EQ(s.phase(), SessionModel::Phase::done) << s.message().toStdString();
    ASSERT_TRUE(s.result());

    // The result names each among what is not in the timeline, with why.
    ResultView& result = view.resultView();
    EXPECT_TRUE(result.sectionTitles().contains(QStringLiteral("NOT IN THE TIMELINE")));
    ASSERT_GE(result.rowCount(ResultView::Section::unplaced), 2u);
    const ResultRow::Texts first = result.rowTexts(ResultView::Section::unplaced, 0);
    const ResultRow::Texts second = result.rowTexts(ResultView::Section::unplaced, 1);
    EXPECT_EQ(first.file, "T9.WAV");
    EXPECT_EQ(first.pill, "Can't read");
    EXPECT_EQ(first.pillColor, Palette::red());
    EXPECT_EQ(first.remarks, "It is not a WAV file");
    EXPECT_EQ(second.file, "ZERO.WAV");
    EXPECT_EQ(second.remarks, "Missing audio format or data");
    EXPECT_EQ(result.symbol().color(), Palette::orange());
    // The log warns of each.
    const std::vector<QString> log = leveledLog(s);
    EXPECT_TRUE(contains(log, "W: T9.WAV: cannot be read, left out"));
    EXPECT_TRUE(contains(log, "W: ZERO.WAV: cannot be read, left out"));
    view.scroller().ensureWidgetVisible(&result);
    savePicture(result, QStringLiteral("unreadable-audio-result"));

    // Save Timeline…: the report beside the timeline names them too.
    TempDir out;
    s.desktop().savePanel = [&](const QString&, const std::optional<fs::path>&, const QString&) {
        return std::optional(out / "Day one.otio");
    };
    press(view.actionBar().saveButton());
    ASSERT_TRUE(refreshesDone());
    std::ifstream in(out / "Day one.txt", std::ios::binary);
    ASSERT_TRUE(in) << "no report beside the timeline";
    const std::string report{std::istreambuf_iterator<char>(in), {}};
    const size_t section = report.find("\nAUDIO NOT IN THE TIMELINE\n");
    ASSERT_NE(section, std::string::npos) << report;
    EXPECT_NE(report.find("  T9.WAV: cannot be read (it is not a WAV file)\n"
                          "  ZERO.WAV: cannot be read (missing audio format or data)\n",
                          section),
              std::string::npos)
        << report;
}

// A session description that marks a text file named T9.WAV as master audio
// and leaves the recorder's file with BWF timecode, T001.WAV, unmarked.
TEST(UnreadableAudio, AMarkedFileThatCannotBeReadIsNoClockAndCannotBeMadeMasterAudio)
{
    useViewStyle();
    SessionHarness h;
    SessionModel& s = h.model();
    const fs::path shoot = h.dir() / "Shoot";
    writeAll(touch(shoot / "Sound" / "T9.WAV"), "Scene 4, take 2: boom only\n");
    TestWav recorder;
    recorder.seconds = 1.5;
    recorder.timeReference = uint64_t(10) * 3600 * 8000;
    writeTestWav(shoot / "Sound" / "T001.WAV", recorder);
    touch(shoot / "CamA" / "C001.MOV");

    SessionView view(s);
    view.resize(1280, 880);
    view.show();
    settle();
    addThroughTheWindow(view, s, shoot);
    if (HasFatalFailure())
        return;
    std::vector<SessionMaster> marked = s.masters();
    for (SessionMaster& m : marked)
        m.reference = m.url.filename() == "T9.WAV";
    s.setMasters(marked);
    ASSERT_TRUE(refreshesDone());

    // Its row says it cannot be read; the card's note does not call its sound the clock.
    AudioSection& master = view.masterSection();
    ASSERT_EQ(master.rows().size(), 1u);
    AudioRow* text = master.rows().front();
    EXPECT_EQ(text->details().text(), "T9.WAV  \u00B7  can't read (it is not a WAV file)");
    EXPECT_TRUE(text->demoteButton()->isEnabled()) << "it can always be made audio to sync";
    auto* clockText = named<QLabel>(master, "SessionView.clockText");
    ASSERT_TRUE(clockText);
    EXPECT_EQ(clockText->text(), "Kestrelon can't read this master audio, so it is not the clock. As without master "
                                 "audio, the recorder with timecode is the clock, or else the longest recording is "
                                 "the sound reference.");
    AudioRow* recorderRow = rowNamed(view.audioToSyncSection(), "T001");
    ASSERT_TRUE(recorderRow);
    EXPECT_TRUE(recorderRow->promoteButton()->isEnabled());
    savePicture(view, QStringLiteral("unreadable-audio-marked"));

    // The sync leaves it out and takes the recorder's timecode as the clock.
    syncThroughTheWindow(view, s);
    ASSERT_EQ(s.phase(), SessionModel::Phase::done) << s.message().toStdString();
    const std::vector<QString> log = leveledLog(s);
    EXPECT_TRUE(contains(log, "W: T9.WAV: cannot be read, left out"));
    EXPECT_TRUE(contains(log, "Master audio (the clock): T001.WAV. Everything else is lined up to it by waveform"));
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains("without timecode")) << line.toStdString();
        EXPECT_FALSE(line.contains("sound reference")) << line.toStdString();
    }
    ResultView& result = view.resultView();
    ASSERT_EQ(result.rowCount(ResultView::Section::audio), 1u);
    EXPECT_EQ(result.rowTexts(ResultView::Section::audio, 0).file, "T001.WAV");
    EXPECT_EQ(result.rowTexts(ResultView::Section::audio, 0).pill, "Timecode");
    EXPECT_EQ(result.rowTexts(ResultView::Section::unplaced, 0).file, "T9.WAV");

    // As audio to sync it offers no way back to master audio, and says why.
    QTest::mouseClick(text->demoteButton(), Qt::LeftButton);
    ASSERT_TRUE(refreshesDone());
    EXPECT_TRUE(master.rows().empty());
    text = rowNamed(view.audioToSyncSection(), "T9");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->promoteButton()->isEnabled());
    EXPECT_EQ(text->promoteButton()->toolTip(), "Kestrelon can't read this file, so it cannot be master audio: it "
                                                "has no sound or timecode to be the clock.");
    EXPECT_TRUE(recorderRow->promoteButton()->isEnabled());
    QTest::mouseClick(text->promoteButton(), Qt::LeftButton);
    ASSERT_TRUE(refreshesDone());
    EXPECT_TRUE(master.rows().empty());
}

// At the window's first size, with and without a scroll bar beside the
// cards, the row of a file whose header says rate 0 is too narrow for all of
// its details: it keeps "can't read" and the first words of why; its tooltip
// has them all.
TEST(UnreadableAudio, ItsRowKeepsTheStartOfWhyItCannotBeRead)
{
    useViewStyle();
    for (const int others : {0, 12}) {
        SessionHarness h;
        SessionModel& s = h.model();
        const fs::path shoot = h.dir() / "Shoot";
        TestWav master;
        master.timeReference = uint64_t(10) * 3600 * 8000;
        writeTestWav(shoot / "Sound" / "T1.wav", master);
        writeImpossibleWav(shoot / "Sound" / "ZERORATE.WAV", {.sampleRate = 0});
        for (int i = 1; i <= others; ++i)
            writeTestWav(shoot / "Zoom" / ("L" + std::to_string(i) + ".wav"), TestWav{}); // listed after it
        touch(shoot / "CamA" / "C001.MOV");

        SessionView view(s);
        view.resize(1280, 880);
        view.show();
        settle();
        addThroughTheWindow(view, s, shoot);
        if (HasFatalFailure())
            return;
        settle();
        EXPECT_EQ(view.scroller().verticalScrollBar()->isVisible(), others > 0) << others;
        AudioRow* zero = rowNamed(view.audioToSyncSection(), "ZERORATE");
        ASSERT_TRUE(zero);
        EXPECT_TRUE(zero->details().isCut()) << others;
        const QStringList shown = zero->details().shownLines();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.front().startsWith("ZERORATE.WAV  \u00B7  can't read (missing audio"))
            << shown.front().toStdString() << " with " << others << " other files";
        EXPECT_TRUE(zero->details().toolTip().contains("(missing audio format or data)"));
        savePicture(view.audioToSyncSection(),
                    QStringLiteral("unreadable-audio-row-") + (others > 0 ? "scrolled" : "plain"));
    }
}

TEST(UnreadableAudio, AShootOfOnlyUnreadableRecordingsEndsWithNoReadableAudioNamingThem)
{
    useViewStyle();
    SessionHarness h;
    SessionModel& s = h.model();
    const fs::path shoot = h.dir() / "Shoot";
    writeAll(touch(shoot / "Sound" / "T9.WAV"), "call sheet, day 2\n");
    writeImpossibleWav(shoot / "Sound" / "NORATE.WAV", {.sampleRate = 0});
    touch(shoot / "CamA" / "C001.MOV");

    SessionView view(s);
    view.resize(1400, 900);
    view.show();
    settle();
    addThroughTheWindow(view, s, shoot);
    if (HasFatalFailure())
        return;
    syncThroughTheWindow(view, s);

    const QString message = QStringLiteral("No readable audio: 2 files cannot be read (NORATE.WAV, T9.WAV)");
    EXPECT_EQ(s.phase(), SessionModel::Phase::failed);
    EXPECT_EQ(s.message(), message);
    EXPECT_FALSE(s.result());
    EXPECT_TRUE(view.statusCard().isVisible());
    EXPECT_EQ(view.statusBox().failure().text(), message);
    const std::vector<QString> log = leveledLog(s);
    EXPECT_TRUE(contains(log, "W: NORATE.WAV: cannot be read, left out"));
    EXPECT_TRUE(contains(log, "W: T9.WAV: cannot be read, left out"));
    EXPECT_TRUE(contains(log, "E: Sync stopped: " + message));
    savePicture(view, QStringLiteral("unreadable-audio-only"));
}

} // namespace
} // namespace kn::test

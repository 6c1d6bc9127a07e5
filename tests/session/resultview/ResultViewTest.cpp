// The result card: its text rules (timecode, pills, method colours), what
// each section lists for a real-looking result, how a row is laid out, and
// that the card is built anew only when the result itself changes.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ResultHarness.h"
#include "session/views/ResultRow.h"
#include "session/views/ResultView.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {
namespace {

// ---- The text rules ----

struct TimecodeCase {
    // A position in frames, fractional where audio lies between two frames. The part after the
    // point becomes the "+0.37" suffix of the text.
    double frames;
    // A fraction, not a decimal, so that 24000/1001 and 30000/1001 stay exact. The nominal count
    // that numbers the frames, 24 or 30, follows from it.
    FrameRate rate;
    const char* text;
};

TEST(ResultViewTimecode, FollowsTheRules)
{
    const FrameRate fps25{25, 1};
    const FrameRate fps23976{24000, 1001};
    const FrameRate fps2997{30000, 1001};
    // Worked by hand for 903279.37 at 25 fps: ten hours are 900000 frames, the other 3279 make 131
    // seconds and 4 frames, so 10:02:11:04 with 0.37 over. For 107892 at 29.97 the count is by 30:
    // 3596 seconds and 12 frames, hence 00:59:56:12. A day at 25 fps has 2160000 frames, which is
    // why 2159999.996 rounds up to that number and shows as zero.
    const TimecodeCase cases[] = {
        {0, fps25, "00:00:00:00"},
        {90000, fps25, "01:00:00:00"},
        {90000.25, fps25, "01:00:00:00 +0.25"},
        {90000.004, fps25, "01:00:00:00"},     // a rest this small is no fraction worth showing
        {90000.006, fps25, "01:00:00:00 +0.01"},
        {90000.994, fps25, "01:00:00:00 +0.99"}, // two decimals of the rest, as it rounds
        {90000.999, fps25, "01:00:00:01"},       // a rest that rounds to a whole frame is that frame
        {2159998.996, fps25, "23:59:59:24"},
        {2159999.996, fps25, "00:00:00:00"}, // carried across midnight
        {903279.37, fps25, "10:02:11:04 +0.37"},
        {25 * 86400 + 25, fps25, "00:00:01:00"}, // past midnight the text wraps to the next day
        {86400, fps23976, "01:00:00:00"},        // frames are counted at the nominal 24
        {107892, fps2997, "00:59:56:12"},        // 29.97 is numbered without drop frames
        {180049, FrameRate{50, 1}, "01:00:00:49"},
    };
    // The count of frames is printed on failure, since the cases share one expectation and the
    // text alone would not tell which position went wrong.
    for (const TimecodeCase& c : cases)
        EXPECT_EQ(ResultView::timecodeText(c.frames, c.rate), QString::fromLatin1(c.text)) << c.frames;
}

// Drop-frame numbering skips labels, not frames. At 29.97 two labels go at each minute except
// every tenth, 54 times 2 or 108 in an hour, so frame 107892 (108000 less 108) is exactly
// 01:00:00;00. At 59.94 four labels go: frame 3600 follows 00:00:59;59 and is named 00:01:00;04.
// The semicolon before the frames marks such labels, and the fraction is added behind them as
// usual.
TEST(ResultViewTimecode, ADropFrameTimelineShowsDropFrameLabels)
{
    const FrameRate fps2997{30000, 1001}, fps5994{60000, 1001};
    EXPECT_EQ(ResultView::timecodeText(107892, fps2997, true), QStringLiteral("01:00:00;00"));
    EXPECT_EQ(ResultView::timecodeText(1078920.25, fps2997, true), QStringLiteral("10:00:00;00 +0.25"));
    EXPECT_EQ(ResultView::timecodeText(3600, fps5994, true), QStringLiteral("00:01:00;04"));
    // The flag is the timeline's: a non-drop 29.97 timeline keeps its labels.
    EXPECT_EQ(ResultView::timecodeText(107892, fps2997, false), QStringLiteral("00:59:56:12"));
}

// Turning NaN or 1e300 into an integer is undefined in C++, so such positions have to be caught
// before the frame number is made. Both then read as the zero timecode instead of failing.
TEST(ResultViewTimecode, NeverFailsOnAPositionNoSyncMakes)
{
    EXPECT_EQ(ResultView::timecodeText(std::nan(""), FrameRate{25, 1}), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(ResultView::timecodeText(1e300, FrameRate{25, 1}), QStringLiteral("00:00:00:00"));
}

// The pill of an audio row is derived from the free text of its method. "Waveform" is looked for
// first, anywhere in the text; then a beginning of "Reference" or "Sound reference"; what matches
// neither, the empty text included, counts as timecode. Changing the order would turn "Sound
// reference by Waveform" into a Reference pill.
TEST(ResultViewPills, AudioMethodsGiveThreePillTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Waveform (no timecode, 87%)", "Waveform"},
        {"Camera sound (Waveform)", "Waveform"},      // the word anywhere
        {"Sound reference by Waveform", "Waveform"},  // the word wins over the reference
        {"Sound reference (no timecode)", "Reference"},
        {"Reference master", "Reference"},
        {"Master audio (its own timecode)", "Timecode"},
        {"Its own timecode, to the exact sample", "Timecode"},
        {"The reference recorder", "Timecode"},       // a reference only where the method begins with it
        {"waveform", "Timecode"},                      // the words are compared as written
        {"", "Timecode"},
    };
    for (const auto& [method, pill] : cases)
        EXPECT_EQ(ResultView::audioPillText(QString::fromUtf8(method)), QString::fromLatin1(pill)) << method;
}

// Unlike the audio pills, these colours need the exact method text: no search inside it and no
// change of case. Red is both the colour of "Not synced" and the fallback, so a method text that
// gets reworded elsewhere turns red here until this mapping follows.
TEST(ResultViewPills, MethodColoursCompareWholeTexts)
{
    const std::pair<const char*, QColor> cases[] = {
        {"Waveform", Palette::green()},
        {"LTC", Palette::blue()},
        {"Own timecode", Palette::amber()},
        {"Not synced", Palette::red()},
        {"Waveform (no timecode, 87%)", Palette::red()},
        {"ltc", Palette::red()},
        {"Own Timecode", Palette::red()},
        {"", Palette::red()},
    };
    for (const auto& [method, color] : cases)
        EXPECT_EQ(ResultView::methodColor(QString::fromLatin1(method)), color) << method;
}

// ---- The card ----

class ResultViewTest : public ::testing::Test {
protected:
    // The fixture's window exists already at this point, but the view is made later, in open(), so
    // it is built with the style set here.
    void SetUp() override { test::useViewStyle(); }

    // The card in a shown window, as the frame holds it, `width` wide.
    ResultView* open(int width = 1100)
    {
        // The layout belongs to the window it is given, and the view becomes the window's child.
        // Neither is deleted by the tests.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ResultView(h.model(), &window);
        layout->addWidget(view);
        // The stretch takes up the spare part of the 3000 pixels, so the card keeps the height it
        // asks for instead of being pulled to the window's.
        layout->addStretch(1);
        window.resize(width, 3000);
        window.show();
        // Positions, sizes and visibility are read after this, once the layout has been applied;
        // measured earlier, they could still be those of a widget just made.
        test::settle();
        return view;
    }

    // Collects one text column of a list of rows, so a test can compare a whole column with its
    // expected values at once. The column is chosen by a pointer to a member of Texts, for example
    // &ResultRow::Texts::file; the texts are copied and outlive the rows.
    static std::vector<QString> column(const std::vector<ResultRow*>& rows, QString ResultRow::Texts::*member)
    {
        std::vector<QString> texts;
        for (const ResultRow* row : rows)
            texts.push_back(row->texts().*member);
        return texts;
    }

    // Declared before the window and therefore destroyed after it: the view goes with the window
    // while the model it was given still exists.
    test::ResultHarness h;
    QWidget window;
};

// The window is on screen by now, and showing a window also shows the children that were not
// hidden on purpose. So isHidden() here means that the view hid itself.
TEST_F(ResultViewTest, HiddenWhileTheModelHasNoResult)
{
    auto view = open();
    EXPECT_FALSE(view->shown().has_value());
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(view->audioRows().empty());
    EXPECT_TRUE(view->sectionTitles().isEmpty());
}

TEST_F(ResultViewTest, EveryClipPlaced)
{
    // The result is stored before the view exists, so the view has to read the model's present
    // state when it is made and cannot rely on a later change to tell it.
    h.finishWith(test::allPlacedResult());
    auto view = open();
    // Stops here if the card is not shown, since the expectations below would then fail one after
    // another for the same reason.
    ASSERT_TRUE(view->isVisible());

    EXPECT_EQ(view->symbol().symbol(), QStringLiteral("checkmark.seal.fill"));
    EXPECT_EQ(view->symbol().color(), Palette::green());
    EXPECT_EQ(view->summary(),
              QStringLiteral("10 of 10 clips placed \u00B7 timeline 10:02:11:04 \u2013 10:48:37:19 at 25 fps"));
    // A section without rows has no title: with nothing left out and nothing cut short, just these
    // two remain.
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS"}));
    EXPECT_TRUE(view->unplacedRows().empty());

    // The pocket recorder's item was cut into three pieces: one row.
    const std::vector<ResultRow*>& audio = view->audioRows();
    // An assertion rather than an expectation, because the rows are indexed below. The list goes
    // by placed item, not by file: "Boom" and "Lav Anna" come from the same 240615_T03.WAV and
    // have a row each.
    ASSERT_EQ(audio.size(), 4u);
    EXPECT_EQ(column(audio, &ResultRow::Texts::track),
              (std::vector<QString>{"Boom", "Lav Anna", "Lav Pfarrer", "FX3 A audio"}));
    EXPECT_EQ(column(audio, &ResultRow::Texts::file),
              (std::vector<QString>{"240615_T03.WAV", "240615_T03.WAV", "TASCAM_0042.WAV", "C0041.MP4"}));
    // Audio is placed more finely than a frame, so its times carry a fraction where there is one;
    // the camera's own sound starts on a whole frame and has no suffix.
    EXPECT_EQ(column(audio, &ResultRow::Texts::time),
              (std::vector<QString>{"10:02:11:04 +0.37", "10:02:11:04 +0.37", "10:02:16:09 +0.62", "10:02:11:04"}));
    EXPECT_EQ(column(audio, &ResultRow::Texts::pill),
              (std::vector<QString>{"Timecode", "Timecode", "Waveform", "Waveform"}));
    // Audio pills are amber whatever they say. A "Waveform" pill is amber here and green in the
    // camera rows, so the colour has to come from the section and not from the pill's text alone.
    for (const ResultRow* row : audio)
        EXPECT_EQ(row->texts().pillColor, Palette::amber());
    // The method alone when there is no note; both joined otherwise.
    EXPECT_EQ(audio[0]->texts().remarks, QStringLiteral("Master audio (its own timecode)"));
    // Audio remarks hold the full method text, since the pill shortens it to one word, followed by
    // the note where there is one, with a middle dot between.
    EXPECT_EQ(audio[1]->texts().remarks,
              QStringLiteral("Master audio (its own timecode) \u00B7 Channel 3 left out (silent or timecode)"));
    EXPECT_TRUE(audio[2]->texts().remarks.startsWith(
        QStringLiteral("Waveform (no timecode, 93%) \u00B7 Sample-accurate: +0.42 ms")));

    const std::vector<ResultRow*>& cameras = view->cameraRows();
    // One row for each placed clip, in the order of the tracks, with the track's name repeated on
    // each row. Later tests count on these positions: row 3 is C0044.MP4, rows 4 to 6 are GH6 B,
    // and row 7 is the first clip of Pocket 6K.
    ASSERT_EQ(cameras.size(), 10u);
    EXPECT_EQ(column(cameras, &ResultRow::Texts::track),
              (std::vector<QString>{"FX3 A", "FX3 A", "FX3 A", "FX3 A", "GH6 B", "GH6 B", "GH6 B", "Pocket 6K",
                                    "Pocket 6K", "Gimbal"}));
    EXPECT_EQ(cameras[3]->texts().file, QStringLiteral("C0044.MP4"));
    EXPECT_EQ(cameras[3]->texts().time, QStringLiteral("10:32:00:03"));
    EXPECT_EQ(cameras[3]->texts().pill, QStringLiteral("LTC"));
    EXPECT_EQ(cameras[3]->texts().pillColor, Palette::blue());
    // For cameras the pill shows the method text as it stands, so the remarks hold the note alone
    // and are empty when there is none.
    EXPECT_EQ(cameras[3]->texts().remarks, QStringLiteral("No waveform match \u00B7 placed by LTC"));
    EXPECT_EQ(cameras[0]->texts().pillColor, Palette::green());
    EXPECT_EQ(cameras[7]->texts().pill, QStringLiteral("Own timecode"));
    EXPECT_EQ(cameras[7]->texts().pillColor, Palette::amber());
    EXPECT_TRUE(cameras[0]->texts().remarks.isEmpty());
}

// Builds the drop-frame result by converting the 25 fps one, so that the positions stay at the
// same moments of the shoot.
TEST_F(ResultViewTest, ADropFrameTimelineShowsItsOwnLabels)
{
    // The same shoot synced on a 29.97 drop-frame timeline from 10:00:00;00:
    // every place moved there and counted at the faster rate.
    SessionResult result = test::allPlacedResult();
    // The start is copied now because result.startFrame is overwritten further down, while the end
    // frame still has to be converted from the old start. The scale is 29.97 through 25, about
    // 1.1988.
    const double from = double(result.startFrame), scale = 30000.0 / 1001 / 25;
    // Measures the distance from the old start, scales it and adds it to 1078920, which is
    // 10:00:00;00 in drop-frame counting. A place 25 frames after the old start, one second, lands
    // at about 1078949.97 and rounds to frame 1078950, labelled 10:00:01;00.
    const auto moved = [from, scale](double frames) { return 1078920 + (frames - from) * scale; };
    for (PlacedAudio& item : result.audio) {
        item.trueStart = moved(item.trueStart);
        // Derived from the trueStart already moved, one line above. Swapping the two lines would
        // take the whole frame from the old timeline and leave the item with two places that
        // disagree.
        item.recordFrame = std::llround(item.trueStart);
    }
    // The record frame is optional, and reading it like this is allowed only because this result
    // has every clip placed. With a result that has clips left out, an empty one would be read.
    for (PlacedClip& clip : result.clips)
        clip.recordFrame = std::llround(moved(double(*clip.recordFrame)));
    // The clips are held twice, in one flat list and again within each track. Both copies have to
    // be moved, or the two would describe different timelines.
    for (auto& track : result.videoTracks) {
        for (PlacedClip& clip : track.clips)
            clip.recordFrame = std::llround(moved(double(*clip.recordFrame)));
    }
    result.rate = {30000, 1001};
    // The rate alone does not decide the labels, as 29.97 exists with and without drop frames;
    // this flag does.
    result.dropFrame = true;
    result.startFrame = 1078920;
    result.endFrame = std::llround(moved(double(result.endFrame)));
    h.finishWith(result);
    auto view = open();
    // The end is checked to the minute only. The timeline runs for about 46 minutes and 26
    // seconds, from 10:02:11:04 to 10:48:37:19 at 25 fps, and that same length from the new start
    // ends within 10:46.
    EXPECT_TRUE(view->summary().startsWith(
        QStringLiteral("10 of 10 clips placed \u00B7 timeline 10:00:00;00 \u2013 10:46:")))
        << view->summary().toStdString();
    EXPECT_TRUE(view->summary().endsWith(QStringLiteral(" at 29.97 fps")));
    for (const std::vector<ResultRow*>& rows : {view->audioRows(), view->cameraRows()}) {
        // Hours, minutes and seconds with their colons fill the characters 0 to 7, so character 8
        // is the separator before the frames. It is a semicolon in a drop-frame label and a colon
        // otherwise, whatever fraction may follow.
        for (const QString& time : column(rows, &ResultRow::Texts::time))
            EXPECT_EQ(time.mid(8, 1), QStringLiteral(";")) << time.toStdString();
    }
    test::savePicture(*view, QStringLiteral("result-drop-frame"));
}

// Missing clips change the symbol, the count in the summary and the list of sections, while the
// rows for what was placed stay as they are in a full result.
TEST_F(ResultViewTest, ClipsLeftOut)
{
    h.finishWith(test::unplacedResult());
    auto view = open();

    EXPECT_EQ(view->symbol().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(view->symbol().color(), Palette::orange());
    // The clips placed and the clips in total differ here, 6 and 9; the three missing ones are the
    // three rows expected in the last section.
    EXPECT_EQ(view->summary(),
              QStringLiteral("6 of 9 clips placed \u00B7 timeline 01:00:00:00 \u2013 01:42:17:03 at 23.976 fps"));
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS", "NOT IN THE TIMELINE"}));

    const std::vector<ResultRow*>& audio = view->audioRows();
    ASSERT_EQ(audio.size(), 3u) << "the audio left out is not listed here, and a cut item is listed once";
    // Taken from the start of the method text, since the word for a waveform match does not occur
    // in it.
    EXPECT_EQ(audio[0]->texts().pill, QStringLiteral("Reference"));
    EXPECT_EQ(audio[1]->texts().time, QStringLiteral("01:00:03:11 +0.25"));

    // A track whose only clip was left out.
    const std::vector<ResultRow*>& cameras = view->cameraRows();
    // Six placed clips give six rows, and the track that got none adds a row of its own, which
    // makes seven. It sits at position 5, between the clips of its neighbours.
    ASSERT_EQ(cameras.size(), 7u);
    const ResultRow& drone = *cameras[5];
    EXPECT_EQ(drone.texts().track, QStringLiteral("Drohne"));
    EXPECT_EQ(drone.texts().file, QStringLiteral("no clips placed"));
    EXPECT_TRUE(drone.texts().time.isEmpty());
    EXPECT_TRUE(drone.texts().remarks.isEmpty());
    // A row without pill text makes no pill at all, so code that asks a row for its pill has to
    // expect null.
    EXPECT_EQ(drone.pill(), nullptr) << "an empty pill column";

    const std::vector<ResultRow*>& left = view->unplacedRows();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(column(left, &ResultRow::Texts::file),
              (std::vector<QString>{"FX6B0114.MP4", "DJI_20240302152207_0031_D.MP4", "GX020245.MP4"}));
    // These rows leave the track and time columns empty, because a clip that was not placed has no
    // position to show. The file, the pill and the reason in the remarks carry the row.
    for (const ResultRow* row : left) {
        EXPECT_TRUE(row->texts().track.isEmpty());
        EXPECT_TRUE(row->texts().time.isEmpty());
        ASSERT_NE(row->pill(), nullptr);
        EXPECT_EQ(row->pill()->text(), QStringLiteral("Not synced"));
        EXPECT_EQ(row->pill()->color(), Palette::red());
    }
    EXPECT_EQ(left[1]->texts().remarks, QStringLiteral("No audio track to match, and its own clock is not timecode"));
}

// Three results are given to the same view one after another, so this also covers the section
// being rebuilt when just its entries differ.
TEST_F(ResultViewTest, AudioCutShortBeforeTheClipsLeftOut)
{
    h.finishWith(test::cutShortResult());
    auto view = open();
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS", "AUDIO CUT SHORT", "NOT IN THE TIMELINE"}));
    const std::vector<ResultRow*>& cut = view->cutShortRows();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0]->texts().track.isEmpty());
    EXPECT_EQ(cut[0]->texts().file, QStringLiteral("SD_0302_Take07.WAV"));
    EXPECT_TRUE(cut[0]->texts().time.isEmpty());
    ASSERT_NE(cut[0]->pill(), nullptr);
    EXPECT_EQ(cut[0]->pill()->text(), QStringLiteral("Cut short"));
    EXPECT_EQ(cut[0]->pill()->color(), Palette::orange());
    // Each length picks its own units: from an hour on hours and minutes, below that minutes and
    // seconds, and under a minute seconds with one decimal. The missing part is the full length
    // less what is held, here 1 h 42 min less 41 min 54 s, or a little over an hour.
    EXPECT_EQ(cut[0]->texts().remarks,
              QStringLiteral("1 h 00 min of its 1 h 42 min of sound are missing; the 41 min 54 s it holds are used"));
    // The clip that lost its sound says why.
    ASSERT_EQ(view->unplacedRows().size(), 3u);
    EXPECT_EQ(view->unplacedRows()[0]->texts().file, QStringLiteral("FX6B0114.MP4"));
    EXPECT_EQ(view->unplacedRows()[0]->texts().remarks,
              QStringLiteral("Its sound lies past the end of SD_0302_Take07.WAV, which was cut short"));

    // Every clip placed, the file still cut short: said all the same.
    SessionResult placed = test::allPlacedResult();
    // The file, then the seconds it holds, then the seconds it should have: 30 of 40 leaves the
    // 10.0 s named as missing below.
    placed.cutShortAudio = {{placed.audio.front().url, 30, 40}};
    h.finishWith(placed);
    test::settle();
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS", "AUDIO CUT SHORT"}));
    // A cut short file is listed even though no clip lost its sound, and it does not open the
    // section of things left out.
    ASSERT_EQ(view->cutShortRows().size(), 1u);
    EXPECT_EQ(view->cutShortRows()[0]->texts().remarks,
              QStringLiteral("10.0 s of its 40.0 s of sound are missing; the 30.0 s it holds are used"));
    EXPECT_TRUE(view->unplacedRows().empty());

    // A size past anything a recorder writes is said to be damaged, with
    // what the file holds, not hours upon hours missing.
    placed.cutShortAudio.push_back({placed.audio.at(1).url, 2, 6.0e15, true});
    h.finishWith(placed);
    test::settle();
    // The second entry has its last value set to true, which selects the damaged wording: no
    // missing length is worked out from 6.0e15, and just the 2 seconds held are named. The first
    // entry must keep its own wording, as the last line of the test checks.
    ASSERT_EQ(view->cutShortRows().size(), 2u);
    const ResultRow* damaged = view->cutShortRows()[1];
    ASSERT_NE(damaged->pill(), nullptr);
    EXPECT_EQ(damaged->pill()->text(), QStringLiteral("Size damaged"));
    EXPECT_EQ(damaged->pill()->color(), Palette::orange());
    EXPECT_EQ(damaged->texts().remarks,
              QStringLiteral("Its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used"));
    EXPECT_EQ(view->cutShortRows()[0]->pill()->text(), QStringLiteral("Cut short"));
}

// Unreadable audio shares a section with the clips left out but has its own pill text and object
// name.
TEST_F(ResultViewTest, AudioThatCannotBeReadIsNotInTheTimelineWithWhy)
{
    // Every clip placed, two recordings left out unread: no seal of success.
    SessionResult placed = test::allPlacedResult();
    // The reasons are written as parts of a sentence, in lower case. The row gives them a capital,
    // so "it is not a WAV file" becomes "It is not a WAV file".
    placed.unreadableAudio = {{"/Shoot/Sound/T9.WAV", "it is not a WAV file"},
                              {"/Shoot/Sound/ZERO.WAV", "missing audio format or data"}};
    h.finishWith(placed);
    auto view = open();
    EXPECT_EQ(view->symbol().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(view->symbol().color(), Palette::orange());
    // The count in the summary is about clips alone. It stays at 10 of 10 while the symbol beside
    // it already warns, so the symbol cannot be chosen from that count.
    EXPECT_TRUE(view->summary().startsWith(QStringLiteral("10 of 10 clips placed")));
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS", "NOT IN THE TIMELINE"}));
    // A copy of the list of pointers, not of the rows. The next result replaces the rows, so these
    // pointers must not be followed after that.
    const std::vector<ResultRow*> rows = view->unplacedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(column(rows, &ResultRow::Texts::file), (std::vector<QString>{"T9.WAV", "ZERO.WAV"}));
    EXPECT_EQ(column(rows, &ResultRow::Texts::remarks),
              (std::vector<QString>{"It is not a WAV file", "Missing audio format or data"}));
    ASSERT_NE(rows[0]->pill(), nullptr);
    EXPECT_EQ(rows[0]->pill()->text(), QStringLiteral("Can't read"));
    EXPECT_EQ(rows[0]->pill()->color(), Palette::red());
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("ResultView.unreadableRow"));

    // Beside clips left out: the audio first, then the clips, under one title.
    SessionResult unplaced = test::unplacedResult();
    unplaced.unreadableAudio = placed.unreadableAudio;
    h.finishWith(unplaced);
    test::settle();
    EXPECT_EQ(view->sectionTitles(), (QStringList{"AUDIO", "CAMERAS", "NOT IN THE TIMELINE"}));
    const std::vector<ResultRow*> both = view->unplacedRows();
    // Added up from the data instead of written as a number: the two unreadable files, then one
    // row for each clip the result itself reports as unplaced.
    ASSERT_EQ(both.size(), 2u + unplaced.unplacedClips().size());
    EXPECT_EQ(both[1]->texts().file, QStringLiteral("ZERO.WAV"));
    EXPECT_EQ(both[2]->texts().pill, QStringLiteral("Not synced"));
    EXPECT_EQ(both[2]->objectName(), QStringLiteral("ResultView.unplacedRow"));
}

// The smallest step away from a full result: a single missing clip is enough to lose the seal.
TEST_F(ResultViewTest, OneClipLeftOutOfOtherwiseFullResult)
{
    SessionResult result = test::allPlacedResult();
    // The last clip of the first camera was not placed after all.
    result.clips[3].recordFrame.reset();
    // The clip has to be changed in the flat list and removed from its track as well. Entry 3 of
    // the list and the last clip of the first track are the same C0044.MP4; with one of them left,
    // it would be listed as placed and as missing.
    result.clips[3].method = "Not synced";
    result.clips[3].note = "No waveform match and no timecode to trust";
    result.videoTracks[0].clips.pop_back();
    h.finishWith(result);
    auto view = open();
    EXPECT_EQ(view->symbol().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_TRUE(view->summary().startsWith(QStringLiteral("9 of 10 clips placed")));
    ASSERT_EQ(view->unplacedRows().size(), 1u);
    EXPECT_EQ(view->unplacedRows()[0]->texts().file, QStringLiteral("C0044.MP4"));
    EXPECT_EQ(view->unplacedRows()[0]->texts().remarks, QStringLiteral("No waveform match and no timecode to trust"));
}

// Such a clip would not normally stand in a track. The row must still be made without reading an
// empty record frame, and it shows frame 0, not this timeline's own start of 01:00:00:00.
TEST_F(ResultViewTest, AClipWithoutRecordFrameInATrackShowsTheStart)
{
    SessionResult result = test::unplacedResult();
    // Appended to the second track, whose rows end at position 4, so the new row is number 5 and
    // the row of the empty track moves to 6.
    result.videoTracks[1].clips.push_back(result.clips[5]); // FX6B0114.MP4, not placed
    h.finishWith(result);
    auto view = open();
    const ResultRow& row = *view->cameraRows()[5];
    EXPECT_EQ(row.texts().file, QStringLiteral("FX6B0114.MP4"));
    EXPECT_EQ(row.texts().time, QStringLiteral("00:00:00:00"));
    EXPECT_EQ(row.texts().pillColor, Palette::red());
}

// Checks the geometry of one row in detail, on a row whose remarks need more than one line,
// because that is where height and alignment can go wrong.
TEST_F(ResultViewTest, RowsShowTheirColumnsInTheirColoursOnOneBaseline)
{
    h.finishWith(test::allPlacedResult());
    auto view = open(1100);
    const ResultRow& row = *view->audioRows()[2]; // long remarks that wrap
    // The labels are found by object name, which makes these names part of what the row promises:
    // renaming one gives null here and stops the test at the assertion below.
    const auto* track = row.findChild<ClampedLabel*>(QStringLiteral("ResultRow.track"));
    const auto* file = row.findChild<ClampedLabel*>(QStringLiteral("ResultRow.file"));
    const auto* time = row.findChild<ClampedLabel*>(QStringLiteral("ResultRow.time"));
    const auto* pill = row.findChild<Pill*>(QStringLiteral("ResultRow.pill"));
    const auto* remarks = row.findChild<ClampedLabel*>(QStringLiteral("ResultRow.remarks"));
    ASSERT_TRUE(track && file && time && pill && remarks);

    EXPECT_EQ(track->color(), Palette::textPrimary());
    EXPECT_EQ(file->color(), Palette::textSecondary());
    EXPECT_EQ(time->color(), Palette::textPrimary());
    EXPECT_EQ(remarks->color(), Palette::textSecondary());
    EXPECT_EQ(pill->color(), Palette::amber());
    EXPECT_TRUE(time->font().fixedPitch());

    // Fixed columns 12 apart; the remarks take the rest of the row.
    EXPECT_EQ(track->geometry().x(), 0);
    EXPECT_EQ(track->width(), 120);
    // Each column starts where the one before it ends, plus 12: 0 + 120 + 12 = 132, 132 + 260 + 12
    // = 404, and 404 + 150 + 12 = 566. Changing one width moves all the columns to its right.
    EXPECT_EQ(file->x(), 132);
    EXPECT_EQ(file->width(), 260);
    EXPECT_EQ(time->x(), 404);
    EXPECT_EQ(time->width(), 150);
    EXPECT_EQ(pill->x(), 566);
    EXPECT_GE(ResultRow::pillWidth(), 100);
    // The pill column has one width for all rows, asked from ResultRow rather than taken from this
    // pill, so the remarks line up whichever pill a row has.
    EXPECT_EQ(remarks->x(), 566 + ResultRow::pillWidth() + 12);
    EXPECT_EQ(remarks->x() + remarks->width(), row.width());

    // The remarks wrap and the row grows with them.
    EXPECT_GE(row.shownRemarks().size(), 2);
    EXPECT_GE(row.height(), remarks->y() + remarks->height() + 3);
    // Wrapping drops the blank at a line break, so the lines are joined again and both sides
    // compared without blanks. The text is copied first because remove() changes the string it is
    // called on.
    EXPECT_EQ(row.shownRemarks().join(QLatin1Char(' ')).remove(QLatin1Char(' ')),
              QString(row.texts().remarks).remove(QLatin1Char(' ')))
        << "nothing of them is cut";

    // Every column's first line on one baseline.
    const auto baseline = [](const QWidget& w) { return w.y() + QFontMetrics(w.font()).ascent(); };
    EXPECT_EQ(baseline(*file), baseline(*track));
    EXPECT_EQ(baseline(*time), baseline(*track));
    EXPECT_EQ(baseline(*remarks), baseline(*track));
    // The pill draws its text kPadY below its own top edge. It therefore sits that much higher
    // than the plain labels, and the padding is added back before comparing.
    EXPECT_EQ(baseline(*pill) + Pill::kPadY, baseline(*track));
    EXPECT_GE(std::min({track->y(), file->y(), time->y(), pill->y(), remarks->y()}), 3) << "3 above the row";
}

// "Own timecode" is the longest of the pill texts, so if it gets its full size hint, the shorter
// ones fit the column too.
TEST_F(ResultViewTest, EveryPillWhole)
{
    h.finishWith(test::allPlacedResult());
    auto view = open();
    const ResultRow& own = *view->cameraRows()[7];
    ASSERT_EQ(own.texts().pill, QStringLiteral("Own timecode"));
    ASSERT_NE(own.pill(), nullptr);
    EXPECT_EQ(own.pill()->size(), own.pill()->sizeHint()) << "the widest pill is not cut";
    const auto* remarks = own.findChild<ClampedLabel*>(QStringLiteral("ResultRow.remarks"));
    EXPECT_GE(remarks->x() - own.pill()->geometry().right(), 12) << "and keeps its distance to the remarks";
}

// A widget without a parent becomes a window when shown. The view has a result and would want to
// be visible, but has to hold back until it is placed somewhere.
TEST_F(ResultViewTest, MadeWithoutParentItWaitsForOneBeforeShowing)
{
    h.finishWith(test::allPlacedResult());
    auto* view = new ResultView(h.model());
    EXPECT_FALSE(view->isVisible()) << "no window of its own";
    auto* layout = new QVBoxLayout(&window);
    // Adding it to the window's layout makes it the window's child, which also hands over its
    // ownership. It shows itself together with the window.
    layout->addWidget(view);
    window.show();
    test::settle();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->cameraRows().size(), 10u);
}

TEST_F(ResultViewTest, InAScrollAreaItTakesTheHeightItsWidthNeeds)
{
    // As the window's scroll column holds it: no room left over under the
    // card at a wide width, none missing at a narrow one.
    h.finishWith(test::unplacedResult());
    for (const int width : {1140, 900}) {
        QScrollArea area;
        // The content follows the viewport's width. With no frame and no scroll bars, the viewport
        // is as wide as the area, so the width checked below is exactly the one set here.
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Handed to the scroll area by setWidget(), which owns it from then on; each round of the
        // loop takes its area, content and view down again.
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ResultView(h.model(), content);
        layout->addWidget(view);
        area.setWidget(content);
        // The 400 has to stay below the height the card needs. A resizable content is stretched to
        // fill a taller viewport, and its height would then say nothing about the card.
        area.resize(width, 400);
        area.show();
        test::settle();
        EXPECT_EQ(view->width(), width);
        EXPECT_EQ(content->height(), view->heightForWidth(width)) << width;
        EXPECT_EQ(view->height(), view->heightForWidth(width)) << width;
    }
}

// The file column is 260 wide and cannot grow, so a longer name is shortened. The cut goes through
// the middle to keep both the camera's number at the start and the extension at the end.
TEST_F(ResultViewTest, LongFileNamesAreCutInTheMiddle)
{
    h.finishWith(test::allPlacedResult());
    auto view = open();
    const ResultRow& row = *view->cameraRows()[4];
    ASSERT_EQ(row.texts().file, QStringLiteral("P1000734_Trauung_Ringtausch_Totale_4K50p_10bit_VLog.MOV"));
    const QString shown = row.shownFile();
    EXPECT_NE(shown, row.texts().file);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("P1000734_"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".MOV"))) << shown.toStdString();
    // A short name stays whole.
    EXPECT_EQ(view->cameraRows()[5]->shownFile(), QStringLiteral("P1000735.MOV"));
}

TEST_F(ResultViewTest, BuiltAnewOnlyWhenTheResultChanges)
{
    const SessionResult first = test::allPlacedResult();
    h.finishWith(first);
    auto view = open();
    // The address of a row serves as its identity: the same pointers later mean that the rows were
    // kept, not merely built again with equal texts.
    const ResultRow* firstRow = view->audioRows().front();
    const std::vector<ResultRow*> rowsBefore = view->cameraRows();

    // Other fields of the model change, and the same result is stored again.
    h.model().appendLog(QStringLiteral("Timeline saved: /tmp/x.otio"));
    h.model().setKestrelon(!h.model().kestrelon());
    // The same result by value. Storing it must not be taken for a change, or the card would be
    // rebuilt without need.
    h.finishWith(first);
    test::settle();
    EXPECT_EQ(view->audioRows().front(), firstRow);
    EXPECT_EQ(view->cameraRows(), rowsBefore);

    // Another result: a new card.
    h.finishWith(test::unplacedResult());
    // The old pointers are only compared here, never followed. The lists also differ in length, 10
    // against 7, so a new row at a reused address could not make them equal.
    EXPECT_NE(view->cameraRows(), rowsBefore);
    EXPECT_EQ(view->cameraRows().size(), 7u);
    EXPECT_EQ(view->sectionTitles().size(), 3);

    // An edit drops the result: the card hides; the next result shows it again.
    h.model().invalidateResult();
    test::settle();
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->shown().has_value());
    // Dropping the result also empties the lists, so that no row of a result that is gone can be
    // reached through a hidden card.
    EXPECT_TRUE(view->cameraRows().empty());
    h.finishWith(first);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->cameraRows().size(), 10u);
}

// The view is opened on an empty model and the result arrives at the end of a run, through the
// model's own phases, instead of being put in place beforehand.
TEST_F(ResultViewTest, FollowsTheResultOfARealRunOfTheModel)
{
    auto view = open();
    h.runSync(test::unplacedResult());
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::done);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->unplacedRows().size(), 3u);
}

} // namespace
} // namespace kn

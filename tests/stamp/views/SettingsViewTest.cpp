// The matching settings sheet against the model's settings in a temporary
// settings file: live controls, Done, Cancel, Reset, and values off the grid.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "ViewHarness.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Stepper.h"
#include "ui/widgets/ToggleSwitch.h"

namespace kn {
namespace {

using test::named;

// Opens the settings sheet on the harness's settings store and works it with keys and clicks.
// Results are read in three places: the sheet's own accessors, h.model().settings() and the stored
// settings. The threshold, window length, sync preference and frame correction reach the model as
// they are changed. The source, typed start, channel and LTC switch stay in the sheet until Done.
// Cancel must therefore undo the first group in the model, while for the second it has only to
// drop what the sheet holds.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    // What the settings file holds under "settings", read as another reader would.
    std::optional<QJsonObject> stored()
    {
        // Goes past the model and reads the settings through a QSettings object of its own, so a
        // value held only in the model's memory does not count as saved.
        QSettings file(QString::fromStdString(h.settingsFile().string()), QSettings::IniFormat);
        const QVariant value = file.value(QStringLiteral("settings"));
        // No value means that nothing has been written yet, which a test must be able to tell from
        // stored defaults. Text that is not a JSON object would come back as an empty object
        // instead.
        if (!value.isValid())
            return std::nullopt;
        return QJsonDocument::fromJson(value.toByteArray()).object();
    }

    // Each call builds a new sheet, which loads the settings as they are at that moment. Pointers
    // to the controls of an earlier sheet are dead once it is replaced, so tests look the controls
    // up again.
    std::unique_ptr<SettingsView> open()
    {
        auto sheet = std::make_unique<SettingsView>(h.model().settingsStore());
        sheet->show();
        test::settle();
        return sheet;
    }

    QString label(SettingsView& sheet, const char* name) { return named<QLabel>(sheet, name)->text(); }

    // Sheets are local to the tests and so are gone before this member, which owns the store they
    // work on.
    test::ModelHarness h;
};

// Opening the sheet fills its controls, and that alone must not count as a change: there is no
// signal and no stored value, even after Done.
TEST_F(SettingsViewTest, DoneWithoutChangesWritesNothing)
{
    QSignalSpy changed(&h.model(), &AppModel::settingsChanged);
    auto sheet = open();
    EXPECT_EQ(label(*sheet, "SettingsView.thresholdLabel"), QStringLiteral("60%"));
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.done"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(stored()) << "not even the defaults are written";
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SettingsViewTest, TheSliderIsLiveAndCancelGivesItsValueBack)
{
    auto sheet = open();
    auto* slider = named<QSlider>(*sheet, "SettingsView.threshold");
    slider->setFocus();
    // One key press moves the threshold by a step of 0.05, from 0.6 to 0.65, and End goes to the
    // top of the range at 0.95.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(h.model().settings().threshold, 0.65);
    EXPECT_EQ(label(*sheet, "SettingsView.thresholdLabel"), QStringLiteral("65%"));
    ASSERT_TRUE(stored());
    EXPECT_DOUBLE_EQ((*stored())[QStringLiteral("threshold")].toDouble(), 0.65) << "saved at once";
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_DOUBLE_EQ(h.model().settings().threshold, 0.95);
    EXPECT_EQ(label(*sheet, "SettingsView.thresholdLabel"), QStringLiteral("95%"));

    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.cancel"), Qt::LeftButton);
    // Back to the value from when the sheet opened, past both live changes and not just the last.
    // The value is still stored afterwards, now as 0.6.
    EXPECT_DOUBLE_EQ(h.model().settings().threshold, 0.6);
    EXPECT_DOUBLE_EQ((*stored())[QStringLiteral("threshold")].toDouble(), 0.6);
}

TEST_F(SettingsViewTest, ResetThenCancelGivesBackWhatWasThereBefore)
{
    // These fields are set to values other than their defaults, so that a field which Reset or
    // Cancel left out would show up in the comparisons of the whole settings.
    StampSettings before;
    before.threshold = 0.8;
    before.windowSeconds = 45;
    before.source = TimecodeSource::manual("10:00:00:00");
    before.channelMode = ChannelMode::track(2);
    before.useLTC = false;
    before.masterOffsetFrames = -2;
    before.prefer = StampSettings::SyncPreference::timecode;
    before.dropFrame = StampSettings::DropFrameMode::drop;
    h.model().setSettings(before);

    auto sheet = open();
    EXPECT_EQ(sheet->sourceKind(), 1);
    EXPECT_EQ(sheet->manualTC(), QStringLiteral("10:00:00:00"));
    EXPECT_EQ(sheet->track(), 2);
    EXPECT_FALSE(sheet->useLTC());
    EXPECT_EQ(named<Stepper>(*sheet, "SettingsView.offset")->text(), QStringLiteral("-2 frames"));
    EXPECT_EQ(named<QComboBox>(*sheet, "SettingsView.window")->currentText(), QStringLiteral("45 s"));
    EXPECT_EQ(named<QComboBox>(*sheet, "SettingsView.prefer")->currentText(), QStringLiteral("Prefer timecode"));
    EXPECT_EQ(named<QComboBox>(*sheet, "SettingsView.dropFrame")->currentText(),
              QStringLiteral("Drop frame (29.97/59.94)"));

    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.reset"), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
    // Reset goes to the model at once for every field, including the source and the channel, which
    // otherwise wait for Done.
    EXPECT_EQ(h.model().settings(), StampSettings{});
    EXPECT_EQ(sheet->sourceKind(), 0);
    EXPECT_EQ(sheet->track(), 0);
    EXPECT_TRUE(sheet->useLTC());
    EXPECT_EQ(sheet->manualTC(), QStringLiteral("10:00:00:00")) << "a typed start stays in its field";
    EXPECT_EQ(label(*sheet, "SettingsView.thresholdLabel"), QStringLiteral("60%"));
    // The source is back at kind 0, so the row for a typed start is hidden, but its field keeps
    // the text. Choosing kind 1 again below brings the same text back.
    EXPECT_FALSE(named<QWidget>(*sheet, "SettingsView.manualRow")->isVisible());
    auto* source = named<QComboBox>(*sheet, "SettingsView.source");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    EXPECT_EQ(sheet->sourceKind(), 1);
    EXPECT_TRUE(named<QWidget>(*sheet, "SettingsView.manualRow")->isVisible());
    EXPECT_EQ(named<QLineEdit>(*sheet, "SettingsView.manualTC")->text(), QStringLiteral("10:00:00:00"));

    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.cancel"), Qt::LeftButton);
    // Cancel undoes the Reset too, because it goes back to what was loaded when the sheet opened.
    EXPECT_EQ(h.model().settings(), before);
}

TEST_F(SettingsViewTest, ATypedStartDefaultsToOneHourAndIsStoredOnDone)
{
    auto sheet = open();
    EXPECT_FALSE(named<QWidget>(*sheet, "SettingsView.manualRow")->isVisible());
    auto* source = named<QComboBox>(*sheet, "SettingsView.source");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    auto* field = named<QLineEdit>(*sheet, "SettingsView.manualTC");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("HH:MM:SS:FF"));
    EXPECT_EQ(h.model().settings().source, TimecodeSource{}) << "written only by Done";

    // Sent to the sheet itself and not to a button, so this is the default action of the sheet.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible()) << "Return is Done";
    EXPECT_EQ(h.model().settings().source, TimecodeSource::manual("01:00:00:00"));
    ASSERT_TRUE(stored());
    // The source is stored as nested objects, {"manual": {"_0": "01:00:00:00"}}. Settings already
    // on disk have this shape, so a change of the keys would make them unreadable.
    const QJsonObject source0 = (*stored())[QStringLiteral("source")].toObject();
    EXPECT_EQ(source0[QStringLiteral("manual")].toObject()[QStringLiteral("_0")].toString(), QStringLiteral("01:00:00:00"));
}

TEST_F(SettingsViewTest, TypedTextAndTheChannelAreKeptUntilDone)
{
    auto sheet = open();
    auto* source = named<QComboBox>(*sheet, "SettingsView.source");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    auto* field = named<QLineEdit>(*sheet, "SettingsView.manualTC");
    field->setFocus();
    // Without this the keys would be added to the default start already in the field instead of
    // replacing it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("09:59:58:00"));
    auto* track = named<QComboBox>(*sheet, "SettingsView.track");
    track->setFocus();
    // Row 0 stands for no single track, so two steps down lead to track 2. The model still has no
    // track until Done is clicked.
    QTest::keyClick(track, Qt::Key_Down);
    QTest::keyClick(track, Qt::Key_Down);
    EXPECT_EQ(sheet->track(), 2);
    EXPECT_FALSE(h.model().settings().channelMode.isTrack());
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.done"), Qt::LeftButton);
    EXPECT_EQ(h.model().settings().source, TimecodeSource::manual("09:59:58:00"));
    EXPECT_EQ(h.model().settings().channelMode, ChannelMode::track(2));
}

// The first half checks the texts alone: 1 and -1 take the singular, 0 and the rest the plural.
// The second half shows the same texts following the stepper.
TEST_F(SettingsViewTest, LabelsOfTheThresholdAndTheCorrection)
{
    EXPECT_EQ(SettingsView::thresholdText(0.6), QStringLiteral("60%"));
    EXPECT_EQ(SettingsView::thresholdText(0.95), QStringLiteral("95%"));
    EXPECT_EQ(SettingsView::thresholdText(0.4), QStringLiteral("40%"));
    EXPECT_EQ(SettingsView::offsetText(0), QStringLiteral("0 frames"));
    EXPECT_EQ(SettingsView::offsetText(1), QStringLiteral("1 frame"));
    EXPECT_EQ(SettingsView::offsetText(-1), QStringLiteral("-1 frame"));
    EXPECT_EQ(SettingsView::offsetText(-2), QStringLiteral("-2 frames"));
    EXPECT_EQ(SettingsView::offsetText(2), QStringLiteral("2 frames"));

    auto sheet = open();
    auto* stepper = named<Stepper>(*sheet, "SettingsView.offset");
    QTest::mouseClick(named<QWidget>(*stepper, "Stepper.down"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(h.model().settings().masterOffsetFrames, -1) << "live";
    EXPECT_EQ(stepper->text(), QStringLiteral("-1 frame"));
    QTest::mouseClick(named<QWidget>(*stepper, "Stepper.down"), Qt::LeftButton);
    EXPECT_EQ(stepper->text(), QStringLiteral("-2 frames"));
    // From -2, fifteen steps up would end at 13, so the last three must have no effect.
    for (int i = 0; i < 15; ++i)
        QTest::mouseClick(named<QWidget>(*stepper, "Stepper.up"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(h.model().settings().masterOffsetFrames, 10) << "the range ends at 10";
}

// The footer has a first part for each choice of source and LTC switch and the same tail after it.
// It follows the controls in the sheet, as the model still has the old values.
TEST_F(SettingsViewTest, TheSourceFooterFollowsTheSheetBeforeDone)
{
    const QString tail = QStringLiteral(
        " The correction is for a recorder whose timecode reads consistently late or early against the cameras' own "
        "timecode (−2 = it reads 2 frames late). Leave it at 0 unless you have measured it.");
    auto sheet = open();
    auto* footer = named<QLabel>(*sheet, "SettingsView.sourceFooter");
    EXPECT_EQ(footer->text(), QStringLiteral("An LTC track is decoded and used when one is found. Otherwise the "
                                             "timecode embedded in the WAV header is used.") + tail);
    QTest::mouseClick(named<ToggleSwitch>(*sheet, "SettingsView.useLTC"), Qt::LeftButton);
    EXPECT_FALSE(sheet->useLTC());
    EXPECT_TRUE(h.model().settings().useLTC) << "the model changes only on Done";
    EXPECT_EQ(footer->text(), QStringLiteral("The timecode embedded in the WAV header is used. LTC tracks are ignored "
                                             "for timecode (and still left out of matching).") + tail);
    auto* source = named<QComboBox>(*sheet, "SettingsView.source");
    source->setFocus();
    // End picks the last source, kind 2, which Done stores as earliestCreation().
    QTest::keyClick(source, Qt::Key_End);
    EXPECT_EQ(sheet->sourceKind(), 2);
    EXPECT_EQ(footer->text(), QStringLiteral("Use this only when the master audio has no timecode at all.") + tail);
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.done"), Qt::LeftButton);
    EXPECT_FALSE(h.model().settings().useLTC);
    EXPECT_EQ(h.model().settings().source, TimecodeSource::earliestCreation());
}

// 0.62 lies between two steps of the slider, 25 s and track 12 are likewise not among the sheet's
// usual choices. If loading rounded a value to the nearest choice, just opening the sheet and
// clicking Done would change the user's settings.
TEST_F(SettingsViewTest, ValuesOffTheSheetsGridAreShownAndKept)
{
    StampSettings odd;
    odd.threshold = 0.62;
    odd.windowSeconds = 25;
    odd.channelMode = ChannelMode::track(12);
    h.model().setSettings(odd);
    // Made after setSettings(), so that only signals caused by the sheet are counted.
    QSignalSpy changed(&h.model(), &AppModel::settingsChanged);

    auto sheet = open();
    EXPECT_EQ(label(*sheet, "SettingsView.thresholdLabel"), QStringLiteral("62%"));
    EXPECT_EQ(named<QComboBox>(*sheet, "SettingsView.window")->currentText(), QStringLiteral("25 s"));
    EXPECT_EQ(named<QComboBox>(*sheet, "SettingsView.track")->currentText(), QStringLiteral("Track 12 only"));
    EXPECT_EQ(sheet->track(), 12);
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.done"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0) << "loading wrote nothing back";
    EXPECT_EQ(h.model().settings(), odd);

    // Picking another row of "Match on" does replace it.
    sheet = open();
    auto* track = named<QComboBox>(*sheet, "SettingsView.track");
    track->setFocus();
    QTest::keyClick(track, Qt::Key_Home);
    EXPECT_EQ(sheet->track(), 0);
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.done"), Qt::LeftButton);
    EXPECT_FALSE(h.model().settings().channelMode.isTrack());
    // The odd threshold outlives a Done that stores another change.
    EXPECT_DOUBLE_EQ(h.model().settings().threshold, 0.62);
}

// The sheet's buttons are the window's own: Done is the prominent default,
// which Return presses; Return on a button reached with Tab presses that one.
TEST_F(SettingsViewTest, ReturnIsDoneUnlessAnotherButtonHasTheKeyboard)
{
    auto sheet = open();
    auto* done = named<BigButton>(*sheet, "SettingsView.done");
    auto* cancel = named<BigButton>(*sheet, "SettingsView.cancel");
    auto* reset = named<BigButton>(*sheet, "SettingsView.reset");
    ASSERT_TRUE(done && cancel && reset);
    EXPECT_TRUE(done->buttonStyle().prominent);
    EXPECT_EQ(done->buttonStyle().color, Palette::amber());
    EXPECT_FALSE(cancel->buttonStyle().prominent);
    EXPECT_FALSE(reset->buttonStyle().prominent);

    // Return in the typed start's field is Done: the typed text is stored.
    auto* source = named<QComboBox>(*sheet, "SettingsView.source");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    ASSERT_EQ(sheet->sourceKind(), 1);
    auto* field = named<QLineEdit>(*sheet, "SettingsView.manualTC");
    field->setFocus();
    // Nothing is selected in the field, so the x is added to the default start. The text is stored
    // just as it was typed.
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(h.model().settings().source, TimecodeSource::manual("01:00:00:00x"));

    // Reached with Tab, Cancel answers Return itself.
    sheet = open();
    auto* slider = named<QSlider>(*sheet, "SettingsView.threshold");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_DOUBLE_EQ(h.model().settings().threshold, 0.65) << "live";
    // The earlier pointer belonged to the first sheet, which the assignment above has destroyed.
    cancel = named<BigButton>(*sheet, "SettingsView.cancel");
    // The focus reason is given because it is part of the case: the button gets the keyboard as it
    // would by the Tab key, and Return then presses it instead of Done.
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_DOUBLE_EQ(h.model().settings().threshold, 0.6) << "Cancel gave the value back";
    // The source stored by the first sheet stays. Cancel goes back to the state this second sheet
    // opened with, not to the defaults.
    EXPECT_EQ(h.model().settings().source, TimecodeSource::manual("01:00:00:00x"));
}

// Both ways out are tried after a live change, since only that leaves something in the model to
// take back: 45 s returns to 30 s, and the preference for timecode to waveform.
TEST_F(SettingsViewTest, EscapeAndClosingActAsCancel)
{
    auto sheet = open();
    auto* window = named<QComboBox>(*sheet, "SettingsView.window");
    window->setFocus();
    QTest::keyClick(window, Qt::Key_End);
    EXPECT_DOUBLE_EQ(h.model().settings().windowSeconds, 45) << "live";
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_DOUBLE_EQ(h.model().settings().windowSeconds, 30);

    sheet = open();
    auto* prefer = named<QComboBox>(*sheet, "SettingsView.prefer");
    prefer->setFocus();
    QTest::keyClick(prefer, Qt::Key_Down);
    EXPECT_EQ(h.model().settings().prefer, StampSettings::SyncPreference::timecode);
    // Closing the window without any button must take the same path as Cancel, or the live change
    // would stay.
    sheet->close();
    EXPECT_EQ(h.model().settings().prefer, StampSettings::SyncPreference::waveform);
}

} // namespace
} // namespace kn

/*
 * Shows the matching settings as a fixed-width dialog over a SettingsStore and keeps two kinds of
 * edits apart. Confidence, offset, preference, drop frame and window length are live: each user
 * change copies the store's settings, alters one field and writes it back. The LTC switch, source,
 * typed timecode and track wait in members until accept() calls apply(). The store's
 * settingsChanged signal refreshes the live controls, while loadState() and showViewState() handle
 * the waiting ones. The first load also keeps a snapshot, which reject() writes back to undo the
 * live changes.
 */
#include "ui/settings/SettingsView.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "core/text/Format.h"
#include "modelkit/SettingsStore.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/Stepper.h"
#include "ui/widgets/ToggleSwitch.h"

namespace kn {

namespace {

using Weight = Fonts::Weight;

// The slider's steps: 0.40 to 0.95 by 0.05, as whole hundredths.
constexpr int kThresholdLow = 40;
constexpr int kThresholdStep = 5;
// The last slider position, not the number of positions: 0 to 11 gives twelve stops, and 40 + 5 *
// 11 = 95.
constexpr int kThresholdSteps = 11;
// The highest track listed from the start. A stored track above it still shows, because
// showValue() appends an item for it.
constexpr int kMaxPickedTrack = 8;
constexpr double kWindows[] = {15, 20, 30, 45};

// The sum stays in whole numbers until the one division, so no rounding error builds up from step
// to step: position 4 gives 60 / 100.0, the same double as 0.6.
double thresholdAt(int position)
{
    return (kThresholdLow + kThresholdStep * position) / 100.0;
}

// The inverse of thresholdAt(), to the nearest stop: 0.62 gives (62 - 40) / 5 = 4.4, so position
// 4. Values off the scale go to its ends, 0.30 to position 0 and 1.0 to position 11, and NaN or
// infinity gives 0 without reaching the integer conversion.
int positionOf(double threshold)
{
    const double steps = (threshold * 100 - kThresholdLow) / kThresholdStep;
    return std::isfinite(steps) ? std::clamp(int(std::lround(steps)), 0, kThresholdSteps) : 0;
}

QString windowText(double seconds)
{
    // Whole seconds as such ("30 s"), anything else with its decimals.
    const bool whole = std::isfinite(seconds) && seconds == std::floor(seconds);
    return QString::fromStdString(whole ? text::fixed(seconds, 0) : text::fixed(seconds, 2)) + QStringLiteral(" s");
}

// A section of the grouped form: a header, rows on a rounded surface divided
// by hairlines, and a footer under it.
class FormSection : public QWidget {
public:
    FormSection(const QString& header, QWidget* parent) : QWidget(parent)
    {
        auto* title = makeLabel(header, Fonts::system(12, Weight::semibold), Palette::textSecondary(), this);
        box_ = new Box(this);
        // The layout belongs to the box, not to the section, so the rows lie on the painted
        // surface while the title and footer stay outside it.
        rows_ = new QVBoxLayout(box_);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        footer_ = makeLabel({}, Fonts::system(11.5), Palette::textSecondary(), this);
        // Wrapping makes the footer's height depend on its width, which is why fitContent() asks
        // the layout for a height at the dialog's width.
        footer_->setWordWrap(true);
        footer_->setObjectName(QStringLiteral("SettingsView.footer"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(title);
        column->addWidget(box_);
        column->addWidget(footer_);
        title->setContentsMargins(10, 0, 10, 0);
        footer_->setContentsMargins(10, 0, 10, 0);
    }

    // A row: the label at the left, the control at the right.
    QWidget* addRow(const QString& label, QWidget* control)
    {
        auto* row = new QWidget(box_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(12);
        // The label takes all the spare width and wraps in it; without a label, a stretch takes
        // its place, so the control stays at the right edge either way.
        if (!label.isEmpty()) {
            auto* text = makeLabel(label, Fonts::system(13), Palette::textPrimary(), row);
            text->setWordWrap(true);
            layout->addWidget(text, 1);
        } else {
            layout->addStretch(1);
        }
        // The row takes over the control, so callers may create controls without a parent and need
        // not delete them.
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignVCenter);
        // A hairline goes in front of every row but the first, so none sits at the top or bottom
        // edge of the box.
        if (rows_->count() > 0)
            rows_->addWidget(new Divider(box_));
        rows_->addWidget(row);
        row->setMinimumHeight(40);
        // Handed back so that a caller can hide or show the whole row, label included, as is done
        // with the manual timecode row.
        return row;
    }

    // Gives access to the label so a section can set its text, once or each time the state
    // changes.
    QLabel& footer() { return *footer_; }

private:
    // The surface behind the rows: a filled rounded card with a one-pixel outline drawn over it.
    class Box : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            fillRounded(painter, rect(), 8, Palette::bgCard());
            strokeInside(painter, rect(), 8, Palette::hairline(), 1);
        }
    };
    class Divider : public QWidget {
    public:
        explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            // The line starts 12 pixels in, level with the row labels' left margin, and runs to
            // the right edge.
            QPainter(this).fillRect(rect().adjusted(12, 0, 0, 0), Palette::hairline());
        }
    };

    Box* box_;
    QVBoxLayout* rows_;
    QLabel* footer_;
};

QComboBox* makePicker(const char* name, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setFont(Fonts::system(13));
    // Lets the picker follow its items' width, also when showValue() adds one later.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

// Quietly shows the item holding `value`, adding it when the list lacks it.
void showValue(QComboBox& picker, const QVariant& value, const QString& text)
{
    // Setting the index from code must not look like a choice to anything that listens for index
    // changes.
    const QSignalBlocker blocker(picker);
    int at = picker.findData(value);
    // A stored value outside the preset list is appended instead of being replaced by a near one.
    // With track 12 stored, the picker holds Auto and tracks 1 to 8 at indexes 0 to 8, so "Track
    // 12 only" is added at index 9 and selected. The added item stays in the list afterwards.
    if (at < 0) {
        picker.addItem(text, value);
        at = picker.count() - 1;
    }
    picker.setCurrentIndex(at);
}

} // namespace

// Cuts to a whole percentage instead of rounding, so the label does not overstate the threshold:
// 0.678 gives 67.8 and shows "67%". A value that is not finite shows "0%", since converting it to
// an integer would be undefined.
QString SettingsView::thresholdText(double threshold)
{
    const double percent = threshold * 100;
    return QString::number(std::isfinite(percent) ? static_cast<long long>(percent) : 0) + QStringLiteral("%");
}

// The fraction is cut towards zero, so 1.5 reads "1 frame". The singular goes by the absolute
// value: -1 gives "-1 frame", while 0 gives "0 frames".
QString SettingsView::offsetText(double frames)
{
    const long long whole = std::isfinite(frames) ? static_cast<long long>(frames) : 0;
    return QString::number(whole) + QStringLiteral(" frame") + (std::llabs(whole) == 1 ? QString() : QStringLiteral("s"));
}

// The source kind decides first: with a typed or clock-time source (1 or 2) the LTC switch has no
// effect on the text. The note on the correction follows in all three cases.
QString SettingsView::sourceFooter(int sourceKind, bool useLTC)
{
    QString first;
    if (sourceKind != 0)
        first = QStringLiteral("Use this only when the master audio has no timecode at all.");
    else if (useLTC)
        first = QStringLiteral("An LTC track is decoded and used when one is found. Otherwise the timecode embedded "
                               "in the WAV header is used.");
    else
        first = QStringLiteral("The timecode embedded in the WAV header is used. LTC tracks are ignored for timecode "
                               "(and still left out of matching).");
    return first
        + QStringLiteral(" The correction is for a recorder whose timecode reads consistently late or early against "
                         "the cameras' own timecode (−2 = it reads 2 frames late). Leave it at 0 unless you have "
                         "measured it.");
}

// Builds the sections, then connects the buttons and the store, and fills the controls last,
// because the two show functions use widgets that the build functions create.
SettingsView::SettingsView(SettingsStore& store, QWidget* parent) : QDialog(parent), store_(store)
{
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(QStringLiteral("Matching Settings"));
    setFixedWidth(580);
    setAutoFillBackground(true);

    auto* title = makeLabel(QStringLiteral("Matching Settings"), Fonts::system(17, Weight::bold), Palette::textPrimary(),
                            this);
    title->setObjectName(QStringLiteral("SettingsView.title"));
    title->setContentsMargins(24, 20, 24, 4);

    auto* form = new QWidget(this);
    // The form needs its layout before the build functions run, as each of them adds its section
    // through form->layout().
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(24, 14, 24, 16);
    sections->setSpacing(18);
    buildConfidence(form);
    buildSource(form);
    buildMatching(form);

    // The window's own large buttons; Done, the default, is the prominent one.
    auto* reset = new BigButton(QStringLiteral("Reset to Defaults"), {Palette::amber(), false}, this);
    reset->setObjectName(QStringLiteral("SettingsView.reset"));
    auto* cancel = new BigButton(QStringLiteral("Cancel"), {Palette::amber(), false}, this);
    cancel->setObjectName(QStringLiteral("SettingsView.cancel"));
    auto* done = new BigButton(QStringLiteral("Done"), {Palette::amber(), true}, this);
    done->setObjectName(QStringLiteral("SettingsView.done"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 4, 24, 20);
    buttons->setSpacing(12);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(done);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addWidget(form);
    column->addLayout(buttons);

    connect(reset, &QAbstractButton::clicked, this, [this] { resetToDefaults(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(done, &QAbstractButton::clicked, this, [this] { accept(); });
    // Refreshes the live controls only. The choices still waiting for Done are left alone, so
    // moving the slider does not throw away a timecode being typed.
    connect(&store_, &SettingsStore::settingsChanged, this, [this] { showStoredSettings(); });

    showStoredSettings();
    showViewState();
}

void SettingsView::buildConfidence(QWidget* form)
{
    auto* section = new FormSection(QStringLiteral("Confidence needed to stamp"), form);
    auto* control = new QWidget;
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    threshold_ = new QSlider(Qt::Horizontal, control);
    threshold_->setObjectName(QStringLiteral("SettingsView.threshold"));
    threshold_->setRange(0, kThresholdSteps);
    // Paging moves one stop. Qt's default page step of 10 would cross nearly the whole range of 11
    // at once.
    threshold_->setPageStep(1);
    threshold_->setFixedWidth(260);
    thresholdLabel_ = makeLabel({}, Fonts::system(13, Weight::semibold, Fonts::Design::monospaced),
                                Palette::textPrimary(), control);
    thresholdLabel_->setObjectName(QStringLiteral("SettingsView.thresholdLabel"));
    // A fixed width keeps the slider in place while the number changes.
    thresholdLabel_->setFixedWidth(44);
    thresholdLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(threshold_);
    row->addWidget(thresholdLabel_);
    section->addRow(QStringLiteral("Minimum confidence"), control);
    section->footer().setText(QStringLiteral("Clips below this are flagged orange and never stamped. 60% is a safe "
                                             "default; raise it for difficult audio."));
    form->layout()->addWidget(section);

    // valueChanged also fires when code moves the slider, so showStoredSettings() blocks it. Here
    // it stands for a user's move, and the new position is written to the store at once.
    connect(threshold_, &QSlider::valueChanged, this, [this](int position) {
        StampSettings next = store_.settings();
        next.threshold = thresholdAt(position);
        writeLive(next);
    });
}

void SettingsView::buildSource(QWidget* form)
{
    auto* section = new FormSection(QStringLiteral("Timecode source"), form);
    useLTCSwitch_ = new ToggleSwitch;
    useLTCSwitch_->setObjectName(QStringLiteral("SettingsView.useLTC"));
    section->addRow(QStringLiteral("Use the LTC timecode track in the master audio, if present"), useLTCSwitch_);

    source_ = makePicker("SettingsView.source", nullptr);
    // The numbers attached to the items are the values of sourceKind_: 0 the master audio, 1
    // typed, 2 clock time. sourceFooter(), showViewState(), loadState() and apply() rely on the
    // same numbers, so they must change together.
    source_->addItem(QStringLiteral("The master audio"), 0);
    source_->addItem(QStringLiteral("A start timecode I type"), 1);
    source_->addItem(QStringLiteral("Clock time of the earliest master file"), 2);
    section->addRow(QStringLiteral("Timecode comes from"), source_);

    manualField_ = new QLineEdit;
    manualField_->setObjectName(QStringLiteral("SettingsView.manualTC"));
    manualField_->setPlaceholderText(QStringLiteral("HH:MM:SS:FF"));
    manualField_->setFont(Fonts::system(13, Weight::regular, Fonts::Design::monospaced));
    manualField_->setAlignment(Qt::AlignRight);
    manualField_->setFixedWidth(130);
    // The row is kept, not just the field, because showViewState() hides it unless the source is
    // the typed one.
    manualRow_ = section->addRow(QStringLiteral("First master sample is"), manualField_);
    manualRow_->setObjectName(QStringLiteral("SettingsView.manualRow"));

    offset_ = new Stepper(-10, 10, 1, &SettingsView::offsetText,
                          Fonts::system(13, Weight::semibold, Fonts::Design::monospaced));
    offset_->setObjectName(QStringLiteral("SettingsView.offset"));
    section->addRow(QStringLiteral("Correct the master timecode by"), offset_);
    sourceFooter_ = &section->footer();
    // Replaces the general footer name set by FormSection, since this footer's text changes with
    // the state and is kept in a member.
    sourceFooter_->setObjectName(QStringLiteral("SettingsView.sourceFooter"));
    form->layout()->addWidget(section);

    // clicked comes from the user and not from setChecked(), so showing the state cannot set it
    // again. The choice stays in useLTC_ until apply(); the refresh is needed for the footer,
    // which depends on it.
    connect(useLTCSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        useLTC_ = on;
        showViewState();
    });
    connect(source_, &QComboBox::activated, this, [this](int index) {
        sourceKind_ = source_->itemData(index).toInt();
        showViewState();
    });
    // textEdited fires for typing but not for setText(), so filling the field from code does not
    // come back here. No other control depends on the text, so nothing is refreshed.
    connect(manualField_, &QLineEdit::textEdited, this, [this](const QString& text) { manualTC_ = text; });
    connect(offset_, &Stepper::stepped, this, [this](double frames) {
        StampSettings next = store_.settings();
        next.masterOffsetFrames = frames;
        writeLive(next);
    });
}

void SettingsView::buildMatching(QWidget* form)
{
    auto* section = new FormSection(QStringLiteral("Matching"), form);
    trackPicker_ = makePicker("SettingsView.track", nullptr);
    // Track 0 stands for automatic; loadState() and apply() translate between it and the channel
    // mode.
    trackPicker_->addItem(QStringLiteral("Auto: every track with sound"), qlonglong(0));
    for (int n = 1; n <= kMaxPickedTrack; ++n)
        trackPicker_->addItem(QStringLiteral("Track ") + QString::number(n) + QStringLiteral(" only"), qlonglong(n));
    section->addRow(QStringLiteral("Match on"), trackPicker_);

    prefer_ = makePicker("SettingsView.prefer", nullptr);
    // Each item shows the preference's raw value and carries the enum's number, which the handler
    // below casts back. showStoredSettings() finds the item by that number, not by its text.
    for (const auto preference : {StampSettings::SyncPreference::waveform, StampSettings::SyncPreference::timecode})
        prefer_->addItem(QString::fromUtf8(StampSettings::rawValue(preference).data()), static_cast<int>(preference));
    section->addRow(QStringLiteral("Clips with their own timecode"), prefer_);

    dropFrame_ = makePicker("SettingsView.dropFrame", nullptr);
    for (const auto mode : {StampSettings::DropFrameMode::followMaster, StampSettings::DropFrameMode::nonDrop,
                            StampSettings::DropFrameMode::drop})
        dropFrame_->addItem(QString::fromUtf8(StampSettings::rawValue(mode).data()), static_cast<int>(mode));
    section->addRow(QStringLiteral("Drop frame (29.97 / 59.94)"), dropFrame_);

    window_ = makePicker("SettingsView.window", nullptr);
    for (const double seconds : kWindows)
        window_->addItem(windowText(seconds), seconds);
    section->addRow(QStringLiteral("Audio window per match"), window_);

    section->footer().setText(QStringLiteral(
        "Auto works for most shoots; an LTC track is always left out. Pick the boom track if the lavs sound very "
        "different from the cameras. Each clip is matched in several separate windows (more on long clips); the "
        "place most of them agree on wins, and weak clips get extra targeted checks. When a clip's own timecode is "
        "within 2 frames of a reliable waveform match, \"Prefer waveform\" stamps the waveform result (more exact: "
        "well under a frame) and \"Prefer timecode\" keeps its own timecode. Further off, its own timecode is "
        "treated as a plain clock and the waveform is always used."));
    form->layout()->addWidget(section);

    // Waits for Done like the source does, unlike the other three pickers of this section, which
    // write to the store as soon as an item is chosen.
    connect(trackPicker_, &QComboBox::activated, this,
            [this](int index) { track_ = trackPicker_->itemData(index).toLongLong(); });
    connect(prefer_, &QComboBox::activated, this, [this](int index) {
        StampSettings next = store_.settings();
        next.prefer = static_cast<StampSettings::SyncPreference>(prefer_->itemData(index).toInt());
        writeLive(next);
    });
    connect(dropFrame_, &QComboBox::activated, this, [this](int index) {
        StampSettings next = store_.settings();
        next.dropFrame = static_cast<StampSettings::DropFrameMode>(dropFrame_->itemData(index).toInt());
        writeLive(next);
    });
    connect(window_, &QComboBox::activated, this, [this](int index) {
        StampSettings next = store_.settings();
        next.windowSeconds = window_->itemData(index).toDouble();
        writeLive(next);
    });
}

void SettingsView::writeLive(const StampSettings& settings)
{
    // Every step of a live control goes through the store: saved, and the
    // results marked stale when it is a change.
    store_.setSettings(settings);
}

void SettingsView::showStoredSettings()
{
    const StampSettings& s = store_.settings();
    {
        // Without the blocker, showing a stored value between two stops could change it: 0.62
        // moves the slider to position 4, and the valueChanged handler would then write 0.60 back
        // to the store.
        const QSignalBlocker blocker(threshold_);
        threshold_->setValue(positionOf(s.threshold));
    }
    // The label shows the stored value, also between the slider's steps.
    setLabelText(*thresholdLabel_, thresholdText(s.threshold));
    offset_->setValue(s.masterOffsetFrames);
    showValue(*prefer_, static_cast<int>(s.prefer), QString::fromUtf8(StampSettings::rawValue(s.prefer).data()));
    showValue(*dropFrame_, static_cast<int>(s.dropFrame),
              QString::fromUtf8(StampSettings::rawValue(s.dropFrame).data()));
    showValue(*window_, s.windowSeconds, windowText(s.windowSeconds));
}

// Copies the waiting choices from the members to their controls, and sets what depends on them:
// the manual row, the footer and the height. Handlers change the member first and then call this.
void SettingsView::showViewState()
{
    {
        const QSignalBlocker blocker(useLTCSwitch_);
        useLTCSwitch_->setChecked(useLTC_);
    }
    // Kinds 0, 1 and 2 are all in the list, so no item is added and the text can be empty.
    showValue(*source_, sourceKind_, {});
    // Setting the text moves the cursor to the end, so the field is left alone when it already
    // holds the same text, as it does after the user's own typing.
    if (manualField_->text() != manualTC_) {
        const QSignalBlocker blocker(manualField_);
        manualField_->setText(manualTC_);
    }
    manualRow_->setVisible(sourceKind_ == 1);
    showValue(*trackPicker_, qlonglong(track_),
              QStringLiteral("Track ") + QString::number(track_) + QStringLiteral(" only"));
    setLabelText(*sourceFooter_, sourceFooter(sourceKind_, useLTC_));
    // Showing the manual row or changing the footer alters the height needed. Before the dialog is
    // visible this is skipped, because showEvent() fits it anyway.
    if (isVisible())
        fitContent();
}

void SettingsView::fitContent()
{
    // Exactly as tall as the content at the sheet's width: the wrapped footers
    // included, never squeezed to a share of the screen as adjustSize() would.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    // A fixed height also keeps the user from resizing the dialog, so this must run again whenever
    // the content's height changes.
    setFixedHeight(height);
}

// Takes the four waiting choices from the store, dropping any that were not applied. Runs when the
// dialog is shown and after a reset.
void SettingsView::loadState()
{
    // Taken on the first load only. The load after a reset must not replace it, or Cancel would
    // bring back the defaults instead of the settings found on opening.
    if (!original_)
        original_ = store_.settings();
    const StampSettings& s = store_.settings();
    switch (s.source.kind()) {
    case TimecodeSource::Kind::automatic:
        sourceKind_ = 0;
        break;
    case TimecodeSource::Kind::earliestCreation:
        sourceKind_ = 2;
        break;
    // Only this kind carries a text. For the other two manualTC_ keeps what it held, so it
    // reappears if the user switches to the typed source.
    case TimecodeSource::Kind::manual:
        sourceKind_ = 1;
        manualTC_ = QString::fromStdString(s.source.manualText());
        break;
    }
    track_ = s.channelMode.isTrack() ? s.channelMode.trackNumber() : 0;
    useLTC_ = s.useLTC;
    showViewState();
}

// Writes the four waiting choices to the store. It starts from the store's current settings, not
// from the snapshot, so the live changes made while the dialog was open are kept.
void SettingsView::apply()
{
    StampSettings next = store_.settings();
    // The text goes in as typed; its format is not checked here.
    if (sourceKind_ == 1)
        next.source = TimecodeSource::manual(manualTC_.toStdString());
    else if (sourceKind_ == 2)
        next.source = TimecodeSource::earliestCreation();
    else
        next.source = TimecodeSource::automatic();
    next.channelMode = track_ == 0 ? ChannelMode::automatic() : ChannelMode::track(track_);
    next.useLTC = useLTC_;
    // Done without a difference leaves the store untouched.
    if (!(next == store_.settings()))
        store_.setSettings(next);
}

// The defaults go to the store at once, without waiting for Done; Cancel can still undo them from
// the snapshot. The waiting choices must be loaded again, as otherwise Done would write the old
// ones over the defaults.
void SettingsView::resetToDefaults()
{
    store_.setSettings(StampSettings{});
    loadState();
}

void SettingsView::accept()
{
    // Must come before the dialog closes, so that whoever waits for the accepted result finds the
    // complete settings in the store.
    apply();
    QDialog::accept();
}

// Cancel and Escape both end here. Writing back the snapshot undoes the live changes and a reset;
// the waiting choices never reached the store, so they need no undoing. A dialog that was never
// shown has no snapshot and leaves the store as it is.
void SettingsView::reject()
{
    if (original_)
        store_.setSettings(*original_);
    QDialog::reject();
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Return is "Done", the sheet's default (the dialog finds no default
    // push button among the window's own buttons); on a large button the
    // keyboard moved to it presses that button instead. A button that has
    // the focus from a click ("Reset to Defaults") does not take Return.
    // Escape stays the dialog's.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric pad carries the keypad modifier, so that one is ignored. With Shift,
    // Ctrl or another modifier the key goes to QDialog as usual.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The focus widget may be null or of another type; the cast then gives null and Return
        // means Done.
        if (auto* button = qobject_cast<BigButton*>(focusWidget()); button && button->hasKeyboardFocus())
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The values are loaded before the height is fitted, because they decide whether the manual row is
// shown and how long the source footer is.
void SettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    loadState();
    fitContent();
}

} // namespace kn

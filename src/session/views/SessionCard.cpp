#include "session/views/SessionCard.h"

#include <utility>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "session/model/SessionModel.h"
#include "session/views/ClockPicker.h"
#include "ui/widgets/FocusRest.h"
#include "session/views/NameField.h"
#include "session/views/SetupControls.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/IconLabel.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr int kPadding = 14;

const QString kClockHelp = QStringLiteral(
    "Which timecode the timeline shows. The sync itself is always by sound, so a camera with a poor clock is fine: "
    "its clips simply land on their own timecode. Master audio: its timecode (without one, camera LTC that agrees "
    "with the sound). Start at…: the first item lands exactly there.");

} // namespace

SessionCard::SessionCard(SessionModel& s, QWidget* parent) : Card(kPadding, parent), s_(s), pending_(this, [this] { refresh(); }, 0)
{
    setObjectName(QStringLiteral("SessionView.sessionCard"));

    title_ = makeLabel(QStringLiteral("Session"), Fonts::system(13, Fonts::Weight::semibold),
                           Palette::textSecondary(), this);
    title_->setObjectName(QStringLiteral("SessionView.sessionTitle"));

    name_ = new NameField(Fonts::system(16, Fonts::Weight::semibold), QStringLiteral("Name of the shoot"), this);
    name_->setObjectName(QStringLiteral("SessionView.shootName"));
    name_->setFill(Palette::withOpacity(Palette::bgDeep(), 0.6), 8, 10, 6);

    const QFont small = Fonts::system(12);
    pickerLabel_ = makeLabel(QStringLiteral("Timecode from"), small, Palette::textPrimary(), this);
    pickerLabel_->setObjectName(QStringLiteral("SessionView.clockLabel"));
    pickerLabel_->setToolTip(kClockHelp);
    // The label belongs to the menu: it dims with it while a sync runs.
    QPalette dimmed = pickerLabel_->palette();
    dimmed.setColor(QPalette::Disabled, QPalette::WindowText, Palette::textTertiary());
    pickerLabel_->setPalette(dimmed);
    picker_ = new ClockPicker(this);
    picker_->setObjectName(QStringLiteral("SessionView.clockPicker"));
    // The scrolled column clears its window colour so the gradient shows
    // through; the menu keeps the application's own colours.
    picker_->setPalette(Palette::qtPalette());
    picker_->setFont(small);
    picker_->view()->setFont(small);
    picker_->setToolTip(kClockHelp);
    pickerLabel_->setBuddy(picker_);

    add_ = new BigButton(iconLabel(QStringLiteral("Add…"), QStringLiteral("plus")),
                         BigButtonStyle{Palette::amber(), false}, this);
    add_->setObjectName(QStringLiteral("SessionView.addButton"));
    clear_ = new BigButton(clearLabel(), BigButtonStyle{Palette::amber(), false}, this);
    clear_->setObjectName(QStringLiteral("SessionView.clearButton"));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(title_);
    row->addWidget(name_, 1);
    // The menu's own label sits close to it, as one control.
    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    picker->addWidget(pickerLabel_);
    picker->addWidget(picker_);
    row->addLayout(picker);
    row->addWidget(add_);
    row->addWidget(clear_);
    setContent(row);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { s_.setName(text); });
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const std::vector<ClockItem>& items = picker_->items();
        if (index >= 0 && static_cast<size_t>(index) < items.size() && items[index].tag)
            s_.setClock(*items[index].tag);
    });
    connect(add_, &QAbstractButton::clicked, this, [this] { s_.chooseFiles(); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { s_.clear(); });

    // The menu's items come from the files, their texts and the cameras;
    // with many thousands of files they are not built again for a change of
    // name, clock or phase.
    for (auto signal : {&SessionModel::mastersChanged, &SessionModel::camerasChanged, &SessionModel::masterInfoChanged})
        connect(&s_, signal, this, [this] {
            itemsStale_ = true;
            pending_.request();
        });
    for (auto signal : {&SessionModel::nameChanged, &SessionModel::clockChanged, &SessionModel::phaseChanged,
                        &SessionModel::sendingChanged})
        connect(&s_, signal, this, [this] { pending_.request(); });
    refresh();
}

QComboBox& SessionCard::clockPicker()
{
    return *picker_;
}

const std::vector<ClockItem>& SessionCard::items() const
{
    return picker_->items();
}

void SessionCard::refresh()
{
    name_->showText(s_.name());
    refreshItems();
    // While a sync runs or a send is under way, what would change the
    // session waits: the result on show stays the one synced and sent.
    const bool held = s_.holdsResult();
    const bool clearable = !held && !(s_.masters().empty() && s_.cameras().empty());
    const std::pair<QWidget*, bool> controls[] = {{picker_, !held}, {add_, !held}, {clear_, clearable}};
    for (const auto& [control, usable] : controls)
        if (!usable)
            keepFocusOffLeaving(*control, *this); // not on to a name field
    picker_->setEnabled(!held);
    pickerLabel_->setEnabled(!held);
    add_->setEnabled(!held);
    clear_->setEnabled(clearable);
}

void SessionCard::refreshItems()
{
    const QSignalBlocker blocker(picker_);
    if (itemsStale_) {
        picker_->setItems(clockItems(s_));
        itemsStale_ = false;
    }
    const std::vector<ClockItem>& items = picker_->items();
    // A clock that no item names (a file to sync whose timecode turned out
    // to be missing) shows no selection: the menu never claims a choice the
    // model does not hold.
    int selected = -1;
    for (size_t i = 0; i < items.size() && selected < 0; ++i)
        if (items[i].tag == s_.clock())
            selected = static_cast<int>(i);
    picker_->setCurrentIndex(selected);
}

} // namespace kn

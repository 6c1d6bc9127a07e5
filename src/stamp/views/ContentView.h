#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/widgets/CoalescedCall.h"

class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QVariantAnimation;

namespace kn {

class ActionBar;
class Alert;
class CardScroller;
class AppModel;
class DropZone;
class LogView;
class MasterStrip;
class PlainButton;
class ResultsTable;
class SettingsView;
class StatusPanel;
class ToggleSwitch;

// The whole "Stamp Files" workflow in one widget, filling what it is given:
// the header (title, core count, the "Dry run" switch, the settings button),
// a scrolling column with the two drop zones, the status panel and the master
// strip (while there are master summaries), the results table under it (while
// there are clips; it always shows rows and scrolls them itself, the cards
// scrolling above it when the window is too short for both, see
// CardsAndTableLayout), the action bar, and the activity log pane while it is
// open. It
// owns the settings sheet and the two confirmations, which follow the model's
// flags; their confirming buttons are its only calls into the model besides
// the dry-run switch. Everything else is its children's. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel& model, QWidget* parent = nullptr);

    bool isLogShown() const { return showLog_; }
    void setLogShown(bool shown);

    // The open sheet and alerts, none while closed.
    SettingsView* settingsSheet() const;
    Alert* stampConfirmation() const;
    Alert* restoreConfirmation() const;
    LogView* logView() const;

    void openSettings();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    void refresh();
    void followBusyState();
    void followDryRun();
    void followStampConfirmation();
    void followRestoreConfirmation();
    Alert* makeAlert(const char* name, const QString& title, const QString& message);

    AppModel& model_;
    bool showLog_ = false;
    PlainButton* settingsButton_ = nullptr;
    ToggleSwitch* dryRun_ = nullptr;
    QLabel* cores_ = nullptr;
    CardScroller* scroller_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QSpacerItem* tail_ = nullptr;
    QWidget* tableArea_ = nullptr;
    DropZone* masterZone_ = nullptr;
    DropZone* clipZone_ = nullptr;
    StatusPanel* status_ = nullptr;
    MasterStrip* strip_ = nullptr;
    ResultsTable* results_ = nullptr;
    ActionBar* actionBar_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QPointer<LogView> log_;
    QVariantAnimation* logAnimation_ = nullptr;
    QPointer<SettingsView> settings_;
    QPointer<Alert> stampAlert_;
    QPointer<Alert> restoreAlert_;
    CoalescedCall refresh_;
};

} // namespace kn

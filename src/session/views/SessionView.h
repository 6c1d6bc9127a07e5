#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "session/model/DropPreview.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace kn {

class ActionBarContainer;
class AudioSection;
class BigButton;
class Card;
class CameraSection;
class DropHint;
class DropPreviewBox;
class ResultView;
class SessionActionBar;
class SessionCard;
class SessionDrop;
class SessionLog;
class SessionModel;
class SessionStatusBox;
class SettingsView;

// The whole "Synced Timeline" workflow in one widget, filling what it is
// given: a header (the application's icon, the title and the Settings
// button), a scrolling column with the session card, the two setup columns
// (the audio cards on the left, the camera card on the right), the status
// card while a sync runs or after it failed, and the result; the action bar
// (Log, the saving and sending line, Cancel or Sync, Save and Send) fixed at
// the bottom; under it the log pane while it is open. Everything
// lies on a gradient from the window colour at the top to the deep colour
// at the bottom. While a drag hovers, a hint at the bottom and a box over each
// setup column tell what a drop would add; the drop goes to the session.
//
// Besides the two models, which it only refers to, it keeps the view's own
// state: whether the settings sheet and the log pane are open, and whether a
// drag hovers over it with the preview of what a drop would add. That state
// starts fresh with each SessionView; the models outlive it. Main thread only.
class SessionView : public QWidget {
    Q_OBJECT
public:
    explicit SessionView(SessionModel& s, QWidget* parent = nullptr);
    // As drawn while a drag hovers: targeted, with the preview given (which
    // may still be none, as while it is being worked out).
    SessionView(SessionModel& s, std::optional<DropPreview> preview, QWidget* parent = nullptr);

    SessionModel& session() { return s_; }

    // ---- The view's own state ----

    bool isSettingsShown() const { return showSettings_; }
    // The Settings button: opens the matching settings sheet, window-modal.
    void openSettings();
    // Closes the sheet (as its own buttons do).
    void closeSettings();
    // The open sheet; null while it is closed.
    SettingsView* settingsSheet() const;
    bool isLogShown() const { return showLog_; }
    // Slides the log pane in from the bottom edge or out towards it.
    void setLogShown(bool shown);
    void toggleLog() { setLogShown(!showLog_); }
    // A drag hovers over the view; set and cleared by the drop handling.
    bool isTargeted() const { return targeted_; }
    void setTargeted(bool targeted);
    // What the hovering drag would add; none while it is being worked out.
    const std::optional<DropPreview>& preview() const { return preview_; }
    void setPreview(std::optional<DropPreview> preview);

    // ---- The pieces, for the parts that fill them ----

    SessionCard& sessionCard() { return *sessionCard_; }
    AudioSection& masterSection() { return *masterSection_; }
    AudioSection& audioToSyncSection() { return *audioToSyncSection_; }
    CameraSection& cameraSection() { return *cameraSection_; }
    QScrollArea& scroller() { return *scroller_; }
    // The status card, shown while a sync runs or after it failed, and what
    // it holds.
    Card& statusCard() { return *statusCard_; }
    SessionStatusBox& statusBox() { return *statusBox_; }
    // The result under the status card; it hides itself without one.
    ResultView& resultView() { return *resultView_; }
    ActionBarContainer& actionBarContainer() { return *actionBarContainer_; }
    SessionActionBar& actionBar() { return *actionBar_; }
    BigButton& settingsButton() { return *settingsButton_; }
    // Under the action bar: the log pane's place, 190 high while it is shown
    // and out of sight otherwise. The pane is made each time it opens.
    QWidget& logSlide() { return *logSlide_; }
    SessionLog* logPane() const;
    // The drag pieces: the handling and what it shows.
    SessionDrop& drop() { return *drop_; }
    DropHint& dropHint() { return *dropHint_; }
    DropPreviewBox& audioDropBox() { return *audioDropBox_; }
    DropPreviewBox& cameraDropBox() { return *cameraDropBox_; }

Q_SIGNALS:
    // Any of the view's own state above changed.
    void viewStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildHeader();
    void buildScrollContent();
    void buildDropPieces();
    void followPhase();
    // Scrolls the column so that how the run ended is in sight: the status
    // card of a failed run, or as much of the result as fits, its top first.
    void revealOutcome();
    void showDragState();
    void placeDropHint();
    void settleLogSlide();

    SessionModel& s_;
    bool showSettings_ = false;
    bool showLog_ = false;
    bool targeted_ = false;
    std::optional<DropPreview> preview_;
    bool runFollowed_ = false; // the phase last followed was a running sync

    QVBoxLayout* stack_ = nullptr;
    BigButton* settingsButton_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    SessionCard* sessionCard_ = nullptr;
    AudioSection* masterSection_ = nullptr;
    AudioSection* audioToSyncSection_ = nullptr;
    QWidget* audioColumn_ = nullptr;
    CameraSection* cameraSection_ = nullptr;
    Card* statusCard_ = nullptr;
    SessionStatusBox* statusBox_ = nullptr;
    ResultView* resultView_ = nullptr;
    ActionBarContainer* actionBarContainer_ = nullptr;
    SessionActionBar* actionBar_ = nullptr;
    QWidget* logSlide_ = nullptr;
    QPointer<SessionLog> logPane_;
    QVariantAnimation* logAnimation_ = nullptr;
    QPointer<SettingsView> settings_;
    SessionDrop* drop_ = nullptr;
    DropHint* dropHint_ = nullptr;
    DropPreviewBox* audioDropBox_ = nullptr;
    DropPreviewBox* cameraDropBox_ = nullptr;
};

} // namespace kn

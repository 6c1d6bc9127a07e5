#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "session/sync/SessionResult.h"
#include "ui/style/Card.h"

class QLabel;

namespace kn {

class ClampedLabel;
class ResultRow;
class SessionModel;
class SymbolView;

// The summary card of a finished sync, under the setup: how many clips were
// placed and the timeline's range and rate, then a row for every audio item
// on the timeline (the first piece of a cut one), every clip of every video
// track, the audio files cut short, and the clips left out of the timeline.
// Read-only: no control, no selection.
//
// It shows the model's result and follows it: the card is built anew only
// when the result itself changes (never for other changes of the model), and
// it hides itself while the model holds no result, so the frame can keep it
// in place for good. Its width is the frame's; its height follows the width
// (long remarks wrap). Main thread only.
class ResultView : public Card {
    Q_OBJECT
public:
    explicit ResultView(SessionModel& model, QWidget* parent = nullptr);

    // The result on show; none while the model has none.
    const std::optional<SessionResult>& shown() const { return shown_; }

    // The header's symbol and sentence.
    const SymbolView& symbol() const { return *symbol_; }
    QString summary() const;
    // The section titles in order ("AUDIO", "CAMERAS", maybe "AUDIO CUT SHORT"
    // and "NOT IN THE TIMELINE").
    QStringList sectionTitles() const;
    // The rows of each section, top to bottom.
    const std::vector<ResultRow*>& audioRows() const { return audioRows_; }
    const std::vector<ResultRow*>& cameraRows() const { return cameraRows_; }
    const std::vector<ResultRow*>& cutShortRows() const { return cutShortRows_; }
    const std::vector<ResultRow*>& unplacedRows() const { return unplacedRows_; }

    // A timeline position in frames as timecode at `rate`, drop frame when the
    // timeline's labels are; a fraction of a frame above 0.005 follows as " +0.25".
    static QString timecodeText(double frames, const FrameRate& rate, bool dropFrame = false);
    // The colour of a clip's method pill: Waveform green, LTC blue, Own
    // timecode amber, anything else red (whole-text comparison).
    static const QColor& methodColor(const QString& method);
    // The pill text of an audio item's method: "Waveform" when the method
    // mentions it, "Reference" for the sound reference, else "Timecode".
    static QString audioPillText(const QString& method);

    // The least height is that of the card at its widest: the layouts ask
    // heightForWidth for the real one, and a scroll area keeps at least the
    // minimum, which taken at the narrowest width leaves room under a wide card.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void showWhenHeld();
    void rebuild();
    QWidget* buildContent(const SessionResult& result);
    void addSectionTitle(QWidget& content, const QString& title, const char* name);

    SessionModel& model_;
    std::optional<SessionResult> shown_;
    SymbolView* symbol_ = nullptr;
    ClampedLabel* summary_ = nullptr;
    std::vector<QLabel*> titles_;
    std::vector<ResultRow*> audioRows_;
    std::vector<ResultRow*> cameraRows_;
    std::vector<ResultRow*> cutShortRows_;
    std::vector<ResultRow*> unplacedRows_;
};

} // namespace kn

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "session/sync/SessionResult.h"
#include "session/views/ResultRow.h"
#include "ui/style/Card.h"

class QLabel;

namespace kn {

class ClampedLabel;
class ResultList;
class ResultRowHeights;
class SessionModel;
class SymbolView;

// The summary card of a finished sync, under the setup: how many clips were
// placed and the timeline's range and rate, then a row for every audio item
// on the timeline (the first piece of a cut one), every clip of every video
// track, the audio files cut short, and what is not in the timeline: the
// audio files that cannot be read, with why, and the clips left out.
// Read-only: no control, no selection.
//
// It shows the model's result and follows it: the card is built anew only
// when the result itself changes (never for other changes of the model), and
// it hides itself while the model holds no result, so the frame can keep it
// in place for good. It keeps no copy of the result: it reads the model's,
// which stays the same until the model says it changed. Its width is the
// frame's; its height follows the width (long remarks wrap). In the window's
// scrolling column only the rows in sight are made, whatever the number of
// items: every row's height is worked out from its texts, and a row is made
// when it scrolls into sight. Main thread only.
class ResultView : public Card {
    Q_OBJECT
public:
    // The sections of rows, in the card's order.
    enum class Section { audio, cameras, cutShort, unplaced };

    explicit ResultView(SessionModel& model, QWidget* parent = nullptr);
    ~ResultView() override;

    // The result on show; none while the model has none.
    const std::optional<SessionResult>& shown() const;

    // The header's symbol and sentence.
    const SymbolView& symbol() const { return *symbol_; }
    QString summary() const;
    // The section titles in order ("AUDIO", "CAMERAS", maybe "AUDIO CUT SHORT"
    // and "NOT IN THE TIMELINE").
    QStringList sectionTitles() const;

    // Every row of a section, made or not: how many, and each one's texts.
    size_t rowCount(Section section) const;
    ResultRow::Texts rowTexts(Section section, size_t row) const;
    // Whether a row of the "NOT IN THE TIMELINE" section is an audio file that
    // cannot be read (they come first) rather than a clip left out.
    bool isUnreadableRow(Section section, size_t row) const;
    // The rows of a section that are made now, top to bottom (every row
    // outside a scrolling view), and the one of a row when it is made.
    std::vector<ResultRow*> madeRows(Section section) const;
    ResultRow* madeRow(Section section, size_t row) const;
    // Where the row lies in the card's own coordinates, made or not.
    QRect rowRect(Section section, size_t row) const;
    std::vector<ResultRow*> audioRows() const { return madeRows(Section::audio); }
    std::vector<ResultRow*> cameraRows() const { return madeRows(Section::cameras); }
    std::vector<ResultRow*> cutShortRows() const { return madeRows(Section::cutShort); }
    std::vector<ResultRow*> unplacedRows() const { return madeRows(Section::unplaced); }
    // The titles and rows under the header; none while there is no result.
    const ResultList* lines() const { return lines_; }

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
    // One line under the header: a section's title, or one of its rows.
    struct Line {
        Section section;
        bool title = false;
        size_t row = 0;     // in its section; a title's place among the titles
        size_t remarks = 0; // a row's, as the heights know them
    };
    // Where a row's texts come from in the result.
    struct CameraSource {
        size_t track = 0;
        std::optional<size_t> clip; // none: the track has no clip
    };

    void follow();
    // The result the lines were made from; none while there is none, or
    // while the model's result has changed and the card is not yet built
    // anew for it.
    const SessionResult* current() const;
    void showWhenHeld();
    void rebuild();
    QWidget* buildContent(const SessionResult& result);
    void addSection(Section section, const QString& title, size_t rows);
    static QLabel* makeTitle(const QString& title, QWidget* parent);
    QWidget* makeLine(size_t index) const;
    int lineHeight(size_t index, int width) const;
    // The row's method and note, as its last column shows them.
    QString rowRemarks(Section section, size_t row) const;
    static const char* titleName(Section section);
    static const char* rowName(Section section);

    SessionModel& model_;
    bool showing_ = false;
    uint64_t version_ = 0; // of the model's result on show
    SymbolView* symbol_ = nullptr;
    ClampedLabel* summary_ = nullptr;
    ResultList* lines_ = nullptr;

    // What the lines show, gathered from the result once it is shown.
    std::vector<Line> lineList_;
    QStringList titles_;
    std::array<size_t, 4> firstLine_{}; // the line of each section's first row
    std::vector<size_t> audioItems_;    // indexes into the result's audio
    std::vector<CameraSource> cameraSources_;
    std::vector<PlacedClip> unplaced_;
    std::unique_ptr<ResultRowHeights> heights_;
    int titleHeight_ = 0;
};

} // namespace kn

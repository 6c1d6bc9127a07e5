#pragma once

#include <QPointer>
#include <QScrollArea>

namespace kn {

// The stamp window's scrolling column of cards (drop zones, status panel,
// master strip). It asks for the height its cards take at the width it is
// given, so the window can give the results table below it the rest, and
// tells its layout again whenever that height changes (a card grows, a
// wrapped text takes another line). Wheel and scroll bar move it; it is no
// keyboard stop of its own, its cards' controls are.
//
// One card can be kept in view: whenever that card or the scroller changes
// its size or place, the column scrolls as little as brings the whole card
// into view (its top part when it is taller than the scroller), and no
// further than it still needs once there is more room. The user may scroll
// it away; the next change brings it back. Main thread only.
class CardScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit CardScroller(QWidget* parent = nullptr);

    // The column of cards it scrolls (it takes ownership).
    void setCards(QWidget* cards);
    // The card kept in view, inside the column; none by default.
    void keepInView(QWidget* card);
    // The height from the column's top to the bottom of the card kept in
    // view (0 without one): the least the scroller shows it whole in.
    int heightToKeptCard() const;
    // The height the cards take at the scroller's width, or at a width the
    // scroller is about to be given.
    int cardsHeight() const;
    int cardsHeight(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bringKeptCardIntoView();

    QPointer<QWidget> kept_;
    bool scrolledForCard_ = false; // the column is where the kept card took it, not the user
    bool scrolling_ = false;       // the card's own scrolling under way
};

} // namespace kn

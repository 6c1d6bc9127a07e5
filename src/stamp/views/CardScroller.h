#pragma once

#include <QScrollArea>

namespace kn {

// The stamp window's scrolling column of cards (drop zones, status panel,
// master strip). It asks for the height its cards take at the width it is
// given, so the window can give the results table below it the rest, and
// tells its layout again whenever that height changes (a card grows, a
// wrapped text takes another line). Wheel and scroll bar move it; it is no
// keyboard stop of its own, its cards' controls are. Main thread only.
class CardScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit CardScroller(QWidget* parent = nullptr);

    // The column of cards it scrolls (it takes ownership).
    void setCards(QWidget* cards);
    // The height the cards take at the scroller's width, or at a width the
    // scroller is about to be given.
    int cardsHeight() const;
    int cardsHeight(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace kn

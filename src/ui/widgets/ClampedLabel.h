#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace kn {

// A text that wraps onto at most `maxLines` lines (a line break in it starts
// a new one); what does not fit ends the last line in an ellipsis. One line
// with ElideMiddle keeps both ends of a long name. Its height comes from the lines the text takes at the width it
// is given. A label whose width the layout decides (horizontal policy Ignored)
// can change its text without laying the window out again, as long as the
// number of lines stays. Main thread only.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(int maxLines, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    void setElideMode(Qt::TextElideMode mode);
    void setAlignment(Qt::Alignment alignment);
    // Wraps only after " · " or ", ", so a phrase such as "4 cameras" or
    // "LTC track + no TC" is never split over two lines (one too long for a
    // line still breaks where it must).
    void setKeepsPhrases(bool keep);
    // The last of several lines (after the last line break) is always shown,
    // on a line of its own; the lines before it share the other lines.
    void setKeepsLastLine(bool keep);

    // The lines as drawn at the current width, the last one elided when cut.
    QStringList shownLines() const;
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The lines of the text at `width`, at most maxLines_, and whether text was left over.
    QStringList layoutLines(int width, bool* cut) const;
    QStringList computeLines(int width, bool* cut) const;
    // The parts (each a line of the text) wrapped into at most `maxLines` lines.
    QStringList wrapParts(const QStringList& parts, int maxLines, int width, bool* cut) const;
    // The text QTextLayout wraps: the same characters, with the spaces inside
    // phrases made non-breaking when phrases are kept.
    QString wrapText(const QString& part) const;

    int maxLines_;
    QString text_;
    // The last layout, by width: layouts ask the same width over and over.
    mutable int cachedWidth_ = -1;
    mutable QStringList cachedLines_;
    mutable bool cachedCut_ = false;
    QColor color_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool keepsPhrases_ = false;
    bool keepsLastLine_ = false;
};

} // namespace kn

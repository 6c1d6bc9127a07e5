#pragma once

#include <QColor>
#include <QLineEdit>

namespace kn {

// A borderless one-line text field for a name that the model keeps: the
// shoot's, an audio file's track name, a camera's angle name. The user's
// edits arrive as textEdited; the model's value comes back through showText,
// which leaves the field alone when it already shows that text, so typing
// keeps its focus, cursor and undo steps however often the model announces
// the change. Optionally drawn on a rounded fill with inner padding. While
// it takes no edits (a sync runs) it keeps its focus and cursor, takes no
// keys and is drawn as a disabled field is. Main thread only.
class NameField : public QLineEdit {
    Q_OBJECT
public:
    NameField(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);

    // The rounded surface behind the text and the padding around it; the
    // plain field has neither.
    void setFill(const QColor& fill, qreal radius, int padX, int padY);
    const QColor& fill() const { return fill_; }

    // The colour the text is drawn in now; the one set is drawn while the
    // field takes edits, the disabled text colour while it does not.
    QColor textColor() const;
    void setTextColor(const QColor& color);

    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);

    // Shows the model's text; nothing when the field holds it already.
    void showText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showColor();

    QColor color_;
    QColor fill_ = Qt::transparent;
    qreal radius_ = 0;
};

} // namespace kn

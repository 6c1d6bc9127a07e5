#pragma once

#include <QDialog>
#include <QPixmap>

class QHBoxLayout;
class QLabel;

namespace kn {

class BigButton;
struct BigButtonStyle;

// A small modal alert in the window's look: the application's icon, a title,
// a message and a row of large buttons. The confirming button accepts the
// alert, the cancel button (and Escape, and closing it) rejects it.
//
// Return presses the button that shows the keyboard's ring. The alert opens
// with the ring on its default button, which its users make the prominent
// one, so the button that looks like the default is the one Return (and
// Space) presses; Tab moves the ring, and Return with it, to another button.
// An alert without a default button opens with no button under the keyboard
// and Return does nothing. Main thread only.
class Alert : public QDialog {
    Q_OBJECT
public:
    Alert(const QString& title, const QString& message, const QPixmap& icon, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }
    // 420 wide unless set; the title and message wrap within it and the alert
    // is as tall as they need.
    void setWidth(int width);

    // The confirming button: prominent in `color` (red for what cannot be taken back).
    BigButton* addConfirmButton(const QString& label, const QColor& color);
    BigButton* addCancelButton(const QString& label);
    // A button that ends the alert with `result` (QDialog::done), placed to
    // the left of the buttons added before it.
    BigButton* addButton(const QString& label, const BigButtonStyle& style, int result);
    // The button Return presses when the alert opens; give it the prominent style.
    void setDefaultButton(BigButton* button) { default_ = button; }
    BigButton* defaultButton() const { return default_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Gives the wrapped title and message the height they take at the width.
    void fitTexts();

    QString title_;
    QString message_;
    QLabel* heading_;
    QLabel* body_;
    QHBoxLayout* buttons_;
    BigButton* default_ = nullptr;
};

} // namespace kn

#pragma once

#include <QDialog>
#include <QPixmap>

class QHBoxLayout;

namespace kn {

class BigButton;

// A small modal alert in the window's look: the application's icon, a title,
// a message and a row of large buttons. The confirming button accepts the
// alert, the cancel button (and Escape, and closing it) rejects it; Return
// presses the default button. Main thread only.
class Alert : public QDialog {
    Q_OBJECT
public:
    Alert(const QString& title, const QString& message, const QPixmap& icon, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }

    // The confirming button: prominent in `color` (red for what cannot be taken back).
    BigButton* addConfirmButton(const QString& label, const QColor& color);
    BigButton* addCancelButton(const QString& label);
    void setDefaultButton(BigButton* button) { default_ = button; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString message_;
    QHBoxLayout* buttons_;
    BigButton* default_ = nullptr;
};

} // namespace kn

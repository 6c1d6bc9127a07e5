#pragma once

#include <functional>

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace kn {

// A value with a text and, beside it, a raised pair of arrows that step it
// up or down within a range (an arrow dims while the value stands at its end). The value may lie off the steps or outside the range (a stored
// value is shown as it is); a step moves it by the step and into the range.
// `stepped` reports the user's steps only; setValue from a refresh is quiet.
// The Up and Down keys step too while it has the focus. Main thread only.
class Stepper : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double)>;

    Stepper(double minimum, double maximum, double step, Formatter text, const QFont& font,
            QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    QString text() const;

    // The user pressing the buttons or the keys.
    void stepUp();
    void stepDown();

Q_SIGNALS:
    void stepped(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stepBy(double delta);

    double minimum_;
    double maximum_;
    double step_;
    Formatter format_;
    double value_ = 0;
    QLabel* label_;
    QAbstractButton* up_;
    QAbstractButton* down_;
};

} // namespace kn

#pragma once

#include "session/views/RoundedPanel.h"

class QLabel;

namespace kn {

class BigButton;

// The box a session card shows while it has nothing to list: a dashed
// rounded outline, as wide as the card and at least 130 high, with a text
// over a "Choose…" button in its middle. The button only reports the click;
// the card decides what it does. Main thread only.
class EmptyState : public RoundedPanel {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 130;

    explicit EmptyState(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLabel& textLabel() { return *text_; }
    BigButton& chooseButton() { return *choose_; }

Q_SIGNALS:
    void chooseClicked();

private:
    QLabel* text_;
    BigButton* choose_;
};

} // namespace kn

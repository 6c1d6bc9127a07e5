#pragma once

#include <QWidget>

#include "session/views/DropPreviewTexts.h"

class QLabel;

namespace kn {

class SymbolView;

// The capsule at the bottom of the session window while a drag hovers: a
// symbol and one line that either invite the drop or say why nothing would
// land, on the deep background with a hairline edge and a soft shadow. It
// takes no mouse events. Main thread only.
class DropHint : public QWidget {
    Q_OBJECT
public:
    explicit DropHint(QWidget* parent = nullptr);

    const DropHintLook& look() const { return look_; }
    void setLook(const DropHintLook& look);
    QLabel& textLabel() { return *text_; }
    SymbolView& symbol() { return *symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DropHintLook look_;
    SymbolView* symbol_;
    QLabel* text_;
};

} // namespace kn

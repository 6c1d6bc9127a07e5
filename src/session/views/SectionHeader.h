#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace kn {

class SymbolView;

// The heading row of a session card: a symbol in the section's colour, the
// title in capitals with a little letter spacing, and a subtitle at the
// right end (a count that follows the model). Both texts are shown as given.
// Main thread only.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& symbol, const QColor& color, const QString& title, QWidget* parent = nullptr);

    // As the model gives it; it is drawn in capitals.
    const QString& title() const { return title_; }
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);

    SymbolView& symbol() { return *symbol_; }
    QLabel& titleLabel() { return *titleLabel_; }
    QLabel& subtitleLabel() { return *subtitle_; }

private:
    QString title_;
    SymbolView* symbol_;
    QLabel* titleLabel_;
    QLabel* subtitle_;
};

} // namespace kn

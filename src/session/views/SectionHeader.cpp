/*
 * Builds the whole row once in the constructor, and after that the class itself changes only the
 * subtitle's text, through setSubtitle. The label is the one place that text is kept, so
 * subtitle() reads it back from there, while the title also lives in title_.
 */
#include "session/views/SectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>

#include "session/views/SetupControls.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr double kTitleSize = 13;
constexpr qreal kTitleTracking = 0.8;

} // namespace

SectionHeader::SectionHeader(const QString& symbol, const QColor& color, const QString& title, QWidget* parent)
    : QWidget(parent), title_(title)
{
    setObjectName(QStringLiteral("SessionView.sectionHeader"));
    symbol_ = new SymbolView(symbol, color, kTitleSize, Fonts::Weight::semibold, this);
    symbol_->setObjectName(QStringLiteral("SectionHeader.symbol"));

    QFont titleFont = tracked(Fonts::system(kTitleSize, Fonts::Weight::semibold), kTitleTracking);
    // Capitals come from the font alone, so the label's text keeps the letter case that title()
    // returns.
    titleFont.setCapitalization(QFont::AllUppercase);
    titleLabel_ = makeLabel(title, titleFont, Palette::textSecondary(), this);
    titleLabel_->setObjectName(QStringLiteral("SectionHeader.title"));

    subtitle_ = makeLabel({}, Fonts::system(12), Palette::textTertiary(), this);
    subtitle_->setObjectName(QStringLiteral("SectionHeader.subtitle"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the subtitle at the right end whatever its
    // length.
    row->addStretch(1);
    row->addWidget(subtitle_, 0, Qt::AlignVCenter);
}

QString SectionHeader::subtitle() const
{
    return subtitle_->text();
}

void SectionHeader::setSubtitle(const QString& subtitle)
{
    setLabelText(*subtitle_, subtitle);
}

} // namespace kn

/*
 * Puts the app's styled widgets on a window-coloured stage, grabs the stage into an image and
 * compares sampled pixels with colours built from the palette. The grab holds colours that are
 * already blended, so expected translucent colours are flattened with over() from the bottom layer
 * up: the window first, then the fill, then the label or hairline. Sample points come from
 * geometry(), which means something only once the stage has been laid out. Tests of the focus ring
 * also need an active window and take a fresh grab after each focus change. Other tests query size
 * hints, wrapped lines, child ownership or animation state directly, without reading pixels.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QSignalSpy>
#include <QWidget>

#include "StyleTestSupport.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/style/Card.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/Stepper.h"
#include "ui/widgets/ToggleSwitch.h"

namespace kn {
namespace {

using test::channelDistance;
using test::inkIn;
using test::over;

// Slack for the rounding that comes from blending translucent layers into 8-bit channels; a larger
// distance counts as a different colour.
constexpr int kTolerance = 3;

// A window-coloured stage for widgets under test, as the windows show them.
class Stage : public QWidget {
public:
    Stage()
    {
        test::useAppStyle();
        // The Window role painted here is the bottom layer in the expected colours, so it has to
        // stay the same colour as the Palette::bgWindow() that the tests pass to over().
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Palette::bgWindow());
        setPalette(p);
        row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
    }

    // Call this after all children and their states are set, and read geometry() only afterwards.
    // adjustSize() sizes the stage to its children, show() applies the layout, and grab() renders
    // at once without waiting for the event loop. Image pixels match widget coordinates at a
    // device pixel ratio of 1.
    QImage shoot()
    {
        adjustSize();
        show();
        return grab().toImage();
    }

    // Adding a widget to this layout makes the stage its parent, which is why the tests create
    // children with new and never delete them.
    QHBoxLayout* row;
};

// A macro rather than a function, so a failure is reported at the line of the calling test. It
// ends in an open stream, which lets a caller append a message with <<.
#define EXPECT_COLOR_NEAR(actual, expected)                                                                \
    EXPECT_LE(channelDistance((actual), (expected)), kTolerance)                                           \
        << "got " << qPrintable((actual).name()) << ", expected " << qPrintable((expected).name())

TEST(BigButtonStyle, GivesTheFillBorderAndLabelOfEachState)
{
    // The style is tested as plain values here, with no widget. In fill() the first argument is
    // the enabled state and the second the pressed state.
    const BigButtonStyle prominent{Palette::amber(), true};
    const BigButtonStyle plain{Palette::amber(), false};
    const auto alpha = [](const QColor& c) { return c.alphaF(); };

    EXPECT_DOUBLE_EQ(alpha(prominent.fill(true, false)), 1.0);
    // QColor stores alpha in 16 bits, in steps of about 0.000015, so fractions such as 0.75 come
    // back slightly off and need a tolerance. Full opacity is stored exactly.
    EXPECT_NEAR(alpha(prominent.fill(true, true)), 0.75, 1e-4);
    EXPECT_NEAR(alpha(prominent.fill(false, false)), 0.25, 1e-4);
    // Pressing a disabled prominent button changes nothing.
    EXPECT_EQ(prominent.fill(false, true), prominent.fill(false, false));
    // rgb() leaves the alpha out, so this compares the colour channels alone.
    EXPECT_EQ(prominent.fill(true, false).rgb(), Palette::amber().rgb());
    EXPECT_EQ(prominent.border().alpha(), 0);
    EXPECT_EQ(prominent.label(true), QColor::fromRgbF(0, 0, 0, 0.85f));
    EXPECT_EQ(prominent.label(false), QColor::fromRgbF(0, 0, 0, 0.5f));

    // A plain button ignores its accent and keeps its fill when disabled.
    EXPECT_EQ(plain.fill(true, false), Palette::bgRaised());
    EXPECT_EQ(plain.fill(false, false), Palette::bgRaised());
    // Unlike a prominent button, a plain one takes the pressed dimming even when disabled: both
    // calls expect 0.7.
    EXPECT_NEAR(alpha(plain.fill(true, true)), 0.7, 1e-4);
    EXPECT_NEAR(alpha(plain.fill(false, true)), 0.7, 1e-4);
    EXPECT_EQ(plain.border(), Palette::hairline());
    EXPECT_EQ(plain.label(true), Palette::textPrimary());
    EXPECT_NEAR(alpha(plain.label(false)), 0.368, 1e-4);
    EXPECT_EQ(plain.label(false).rgb(), QColor(Qt::white).rgb());
}

TEST(BigButton, ShowsItsFourStatesOnScreen)
{
    struct Case {
        const char* name;
        bool prominent;
        bool enabled;
        QColor fill;
        QColor label;
    };
    const QColor black85 = QColor::fromRgbF(0, 0, 0, 0.85f);
    const QColor black50 = QColor::fromRgbF(0, 0, 0, 0.5f);
    // Colours are listed as the style gives them, still translucent. The loop below flattens them,
    // each fill over the window and each label over that flattened fill.
    const Case cases[] = {
        {"prominent, enabled", true, true, Palette::amber(), black85},
        {"prominent, disabled", true, false, Palette::withOpacity(Palette::amber(), 0.25), black50},
        {"plain, enabled", false, true, Palette::bgRaised(), Palette::textPrimary()},
        {"plain, disabled", false, false, Palette::bgRaised(), Palette::withOpacity(Palette::textPrimary(), 0.4)},
    };
    Stage stage;
    std::vector<BigButton*> buttons;
    for (const Case& c : cases) {
        auto* button = new BigButton(QStringLiteral("Export Report"), BigButtonStyle{Palette::amber(), c.prominent});
        button->setEnabled(c.enabled);
        stage.row->addWidget(button);
        // Kept in the order of the cases, since the loop below pairs button i with case i.
        buttons.push_back(button);
    }
    const QImage shot = stage.shoot();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QRect box = buttons[i]->geometry();
        const QColor fill = over(c.fill, Palette::bgWindow());
        // Left of the label, inside the padding, clear of the rounded corners.
        EXPECT_COLOR_NEAR(shot.pixelColor(box.left() + 8, box.center().y()), fill);
        // Taking the padding off every side leaves just the label's rectangle, so neither the
        // border nor the corners can be mistaken for ink.
        const QRect labelArea = box.adjusted(BigButtonStyle::kPadX, BigButtonStyle::kPadY, -BigButtonStyle::kPadX,
                                             -BigButtonStyle::kPadY);
        EXPECT_COLOR_NEAR(inkIn(shot, labelArea, fill), over(c.label, fill));
        // The top edge: a hairline lies inside a plain button's edge; a
        // prominent one shows its fill up to the edge.
        const QColor edge = c.prominent ? fill : over(Palette::hairline(), fill);
        EXPECT_COLOR_NEAR(shot.pixelColor(box.center().x(), box.top()), edge);
        // Three pixels down the fill must be back, so a border that reached this far would fail.
        EXPECT_COLOR_NEAR(shot.pixelColor(box.center().x(), box.top() + 3), fill);
    }
}

TEST(BigButton, DimsItsFillWhilePressed)
{
    Stage stage;
    auto* prominent = new BigButton(QStringLiteral("Analyse"), BigButtonStyle{Palette::green(), true});
    auto* plain = new BigButton(QStringLiteral("Add"), BigButtonStyle{Palette::amber(), false});
    stage.row->addWidget(prominent);
    stage.row->addWidget(plain);
    // setDown() gives the pressed look without mouse events. It has to come before the shot, which
    // captures the state of that moment.
    prominent->setDown(true);
    plain->setDown(true);
    const QImage shot = stage.shoot();
    const auto fillOf = [&](QWidget* w) { return shot.pixelColor(w->geometry().left() + 8, w->geometry().center().y()); };
    EXPECT_COLOR_NEAR(fillOf(prominent), over(Palette::withOpacity(Palette::green(), 0.75), Palette::bgWindow()));
    EXPECT_COLOR_NEAR(fillOf(plain), over(Palette::withOpacity(Palette::bgRaised(), 0.7), Palette::bgWindow()));
}

TEST(BigButton, FollowsADisabledParent)
{
    Stage stage;
    auto* button = new BigButton(QStringLiteral("Export Report"), BigButtonStyle{Palette::amber(), true});
    stage.row->addWidget(button);
    // Disabling a parent disables its children too. The button never gets a setEnabled() call of
    // its own, so it must follow the inherited state to show the 0.25 fill.
    stage.setEnabled(false);
    const QImage shot = stage.shoot();
    const QRect box = button->geometry();
    EXPECT_COLOR_NEAR(shot.pixelColor(box.left() + 8, box.center().y()),
                      over(Palette::withOpacity(Palette::amber(), 0.25), Palette::bgWindow()));
}

TEST(BigButton, SizesToItsLabelAndTakesClicksOnItsWholeArea)
{
    test::useAppStyle();
    BigButton text(QStringLiteral("Export Report"), BigButtonStyle{Palette::amber(), false});
    const QFontMetricsF metrics(text.font());
    // The advance is fractional and is rounded up so the last letter is not cut. An advance of
    // 91.2, for example, gives 92 plus the padding on both sides.
    EXPECT_EQ(text.sizeHint().width(),
              int(std::ceil(metrics.horizontalAdvance(text.text()))) + 2 * BigButtonStyle::kPadX);
    EXPECT_EQ(text.sizeHint().height(), int(std::ceil(metrics.height())) + 2 * BigButtonStyle::kPadY);
    // QFontInfo reports the font that was actually resolved, whereas QFont only repeats what was
    // asked for.
    EXPECT_EQ(QFontInfo(text.font()).pixelSize(), 14);
    EXPECT_TRUE(QFontInfo(text.font()).bold());

    BigButton withSymbol(iconLabel(QStringLiteral("Export Report"), QStringLiteral("doc.text")),
                         BigButtonStyle{Palette::amber(), false});
    EXPECT_GT(withSymbol.sizeHint().width(), text.sizeHint().width());

    // No layout manages this button, so it gets its size by hand before it is clicked at fixed
    // points.
    text.resize(text.sizeHint());
    text.show();
    QSignalSpy clicked(&text, &QAbstractButton::clicked);
    // Inside the padding, far from the title's letters.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.count(), 1);
    text.setEnabled(false);
    QTest::mouseClick(&text, Qt::LeftButton, {}, text.rect().center());
    // The spy's count is cumulative, so staying at 1 means the click on the disabled button
    // emitted nothing.
    EXPECT_EQ(clicked.count(), 1);
}

// Shows the stage as the active window, so a child can take the keyboard focus.
void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    // A failed ASSERT leaves only this helper, not the calling test. The callers therefore assert
    // hasFocus() themselves before they judge a ring; a widget has focus only while its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(BigButton, RingsItsEdgeOnlyWhenReachedWithTheKeyboard)
{
    Stage stage;
    auto* plain = new BigButton(QStringLiteral("Cancel"), BigButtonStyle{Palette::amber(), false});
    auto* prominent = new BigButton(QStringLiteral("Done"), BigButtonStyle{Palette::amber(), true});
    stage.row->addWidget(plain);
    stage.row->addWidget(prominent);
    stage.adjustSize();
    activate(stage);
    // Just inside the hairline, in the middle of the top edge.
    const auto edgeOf = [&](BigButton* b) {
        // Grabs anew on each call, because the ring comes and goes with the focus. One pixel below
        // the top skips the hairline and lands where the ring is expected.
        return stage.grab().toImage().pixelColor(b->geometry().center().x(), b->geometry().top() + 1);
    };
    const QColor plainFill = over(Palette::bgRaised(), Palette::bgWindow());

    plain->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(plain->hasFocus());
    EXPECT_COLOR_NEAR(edgeOf(plain), plainFill);
    // Focus has to move away first. Calling setFocus() on a widget that already has it sends no
    // new focus event, so the Tab reason on the next line would never reach the plain button.
    prominent->setFocus(Qt::MouseFocusReason);
    plain->setFocus(Qt::TabFocusReason);
    EXPECT_COLOR_NEAR(edgeOf(plain), Palette::amber());
    // On the accent fill the ring takes the label's dark ink.
    prominent->setFocus(Qt::TabFocusReason);
    EXPECT_COLOR_NEAR(edgeOf(prominent), over(QColor::fromRgbF(0, 0, 0, 0.85f), Palette::amber()));
    EXPECT_COLOR_NEAR(edgeOf(plain), plainFill) << "the ring leaves with the focus";
}

// The ring of a switch reached with Tab lies outside its capsule: the widget
// leaves room for it, so it is drawn whole, not cut to its corners. Focus
// given any other way draws no ring.
TEST(ToggleSwitch, DrawsItsFocusRingWholeAroundTheCapsule)
{
    Stage stage;
    // Exists to take the focus away from the switch under test, so that it can be focused again
    // for another reason.
    auto* other = new ToggleSwitch;
    auto* toggle = new ToggleSwitch;
    stage.row->addWidget(other);
    stage.row->addWidget(toggle);
    stage.adjustSize();
    activate(stage);
    // Blended over the window, not over the capsule's fill, because the ring lies outside the
    // capsule.
    const QColor ring = over(Palette::withOpacity(Palette::amber(), 0.6), Palette::bgWindow());
    // The middle of the top and the bottom edge, beyond the capsule.
    const auto edges = [&](ToggleSwitch* w) {
        const QImage shot = stage.grab().toImage();
        const QRect box = w->geometry();
        // Each strip is five pixels wide and two rows high. QRect::bottom() is the last row inside
        // the box, so starting one above it covers the final two: with a top of 10 and a height of
        // 26, bottom() is 35 and the strip holds rows 34 and 35.
        return std::pair{inkIn(shot, QRect(box.center().x() - 2, box.top(), 5, 2), Palette::bgWindow()),
                         inkIn(shot, QRect(box.center().x() - 2, box.bottom() - 1, 5, 2), Palette::bgWindow())};
    };

    toggle->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(toggle->hasFocus());
    // Without a ring the strip holds nothing but the window's colour.
    EXPECT_COLOR_NEAR(edges(toggle).first, Palette::bgWindow());
    other->setFocus(Qt::OtherFocusReason);
    toggle->setFocus(Qt::TabFocusReason);
    const auto [top, bottom] = edges(toggle);
    EXPECT_COLOR_NEAR(top, ring);
    EXPECT_COLOR_NEAR(bottom, ring);
    test::savePicture(stage, QStringLiteral("toggle_switch_focused"));
}

TEST(Stepper, HasArrowsLargeEnoughToHit)
{
    test::useAppStyle();
    Stepper stepper(-10, 10, 1, [](double v) { return QString::number(v); }, QFont());
    for (const char* name : {"Stepper.up", "Stepper.down"}) {
        SCOPED_TRACE(name);
        // The arrows are looked up by object name, so renaming them in Stepper breaks this test.
        // The assertion after it stops the test before a null pointer is used.
        auto* arrow = stepper.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(arrow);
        EXPECT_GE(arrow->sizeHint().width(), 20);
        EXPECT_GE(arrow->sizeHint().height(), 13);
        EXPECT_EQ(arrow->minimumSize(), arrow->sizeHint()) << "never squeezed below it";
    }
}

// A detail line breaks between its facts, never inside one, and a final line
// (a timecode span) stays in view however narrow the label.
TEST(ClampedLabel, BreaksBetweenFactsAndKeepsTheLastLine)
{
    test::useAppStyle();
    const QFont font = Fonts::system(12.5);
    const QFontMetrics metrics(font);
    const QString facts = QStringLiteral("51.0 s of footage · 23.976 fps, 25 fps, 29.97 fps · 4 cameras");
    // Just wide enough for the text up to the "4", plus one pixel. Plain word wrapping then leaves
    // "4" on the first line and pushes "cameras" to the second, which is the split that keeping
    // phrases must prevent.
    const int narrow = metrics.horizontalAdvance(QStringLiteral("51.0 s of footage · 23.976 fps, 25 fps, 29.97 fps · 4")) + 1;

    ClampedLabel words(2, font, Palette::textSecondary());
    words.setText(facts);
    words.resize(narrow, 40);
    ASSERT_EQ(words.shownLines().constLast(), QStringLiteral("cameras")) << "at this width a word break splits the fact";
    ClampedLabel phrases(2, font, Palette::textSecondary());
    phrases.setKeepsPhrases(true);
    phrases.setText(facts);
    phrases.resize(narrow, 40);
    // The whole last fact moves down, while the separator before it stays at the end of the first
    // line.
    EXPECT_EQ(phrases.shownLines(), (QStringList{QStringLiteral("51.0 s of footage · 23.976 fps, 25 fps, 29.97 fps ·"),
                                                 QStringLiteral("4 cameras")}));
    EXPECT_FALSE(phrases.isCut());

    const QString span = QStringLiteral("10:00:00:00 – 12:10:00:00");
    const QString master = QStringLiteral("3 recordings · 2 h 10 min 05 s · LTC track + embedded TC + no TC");
    // The span fits this width on one line, but the facts have to wrap.
    const int spanWidth = metrics.horizontalAdvance(span) + 1;
    // A control with room for ten lines. It shows that the facts alone need more than two, without
    // which the cut expected below would prove nothing.
    ClampedLabel all(10, font, Palette::textSecondary());
    all.setKeepsPhrases(true);
    all.setText(master);
    all.resize(spanWidth, 200);
    ASSERT_GT(all.shownLines().size(), 2) << "the facts alone need more than two lines here";
    ClampedLabel detail(3, font, Palette::textSecondary());
    detail.setKeepsPhrases(true);
    detail.setKeepsLastLine(true);
    // The newline makes the span the last line. With three lines allowed and one kept for the
    // span, two remain for the facts, so the second of them must end in an ellipsis.
    detail.setText(master + QLatin1Char('\n') + span);
    detail.resize(spanWidth, 60);
    const QStringList lines = detail.shownLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], span);
    // Line spacing is the font's height plus its leading, and no leading is needed below the last
    // line. With a height of 15 and a leading of 2, three lines take 3 * 17 - 2 = 49.
    EXPECT_EQ(detail.heightForWidth(spanWidth), 3 * metrics.lineSpacing() - metrics.leading());
}

TEST(IconLabel, PairsATitleWithASymbol)
{
    EXPECT_EQ(iconLabel(QStringLiteral("Add"), QStringLiteral("plus")),
              (IconLabel{QStringLiteral("Add"), QStringLiteral("plus")}));
    EXPECT_EQ(clearLabel(), (IconLabel{QStringLiteral("Clear"), QStringLiteral("xmark")}));
}

TEST(Card, PadsItsContentOnARoundedBorderedFill)
{
    Stage stage;
    auto* card = new Card(18);
    auto* content = new QWidget;
    content->setFixedSize(100, 40);
    card->setContent(content);
    stage.row->addWidget(card);
    const QImage shot = stage.shoot();
    // Padding counts on both sides: 100 + 2 * 18 = 136 and 40 + 2 * 18 = 76. The border adds
    // nothing, as it is drawn inside the card's edge.
    EXPECT_EQ(card->size(), QSize(136, 76));
    EXPECT_EQ(content->geometry(), QRect(18, 18, 100, 40));

    const QRect box = card->geometry();
    const QColor fill = over(Palette::bgCard(), Palette::bgWindow());
    EXPECT_COLOR_NEAR(shot.pixelColor(box.center()), fill);
    EXPECT_COLOR_NEAR(shot.pixelColor(box.center().x(), box.top()), over(Palette::hairline(), fill));
    EXPECT_COLOR_NEAR(shot.pixelColor(box.left(), box.center().y()), over(Palette::hairline(), fill));
    // One pixel in, the fill is back, so the border is exactly one pixel thick.
    EXPECT_COLOR_NEAR(shot.pixelColor(box.center().x(), box.top() + 1), fill);
    // The rounded corner leaves the window showing.
    EXPECT_COLOR_NEAR(shot.pixelColor(box.topLeft()), Palette::bgWindow());
}

TEST(Card, WithoutPaddingStillShowsItsFillAndBorder)
{
    Stage stage;
    auto* card = new Card(0);
    // With no padding this covers the whole card. A plain child QWidget paints no background by
    // default, so the card's fill and border still show through.
    auto* content = new QWidget;
    content->setFixedSize(120, 60);
    card->setContent(content);
    stage.row->addWidget(card);
    const QImage shot = stage.shoot();
    EXPECT_EQ(card->size(), QSize(120, 60));
    const QRect box = card->geometry();
    const QColor fill = over(Palette::bgCard(), Palette::bgWindow());
    EXPECT_COLOR_NEAR(shot.pixelColor(box.center()), fill);
    EXPECT_COLOR_NEAR(shot.pixelColor(box.center().x(), box.bottom()), over(Palette::hairline(), fill));
    EXPECT_COLOR_NEAR(shot.pixelColor(box.topLeft()), Palette::bgWindow());
}

TEST(Card, ReplacesItsContent)
{
    test::useAppStyle();
    Card card(10);
    // A QPointer turns null when its object is destroyed, which lets the test see deletions
    // without touching a dangling pointer.
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"));
    card.setContent(first);
    auto* row = new QHBoxLayout;
    QPointer<QLabel> second = new QLabel(QStringLiteral("second"));
    row->addWidget(second);
    card.setContent(row);
    // Checked without running the event loop, so the old content must be deleted inside
    // setContent() and not by deleteLater().
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // A layout cannot be a widget's parent; its widgets belong to the widget the layout is
    // installed on, here the card itself.
    EXPECT_EQ(second->parentWidget(), &card);
    // The cast picks the widget overload, since setContent() takes layouts as well and a bare
    // nullptr could mean either.
    card.setContent(static_cast<QWidget*>(nullptr));
    // Deleting a QLayout does not delete the widgets in it, so clearing the card has to remove
    // those separately.
    EXPECT_TRUE(second.isNull());
}

TEST(Pill, DrawsItsTextOnAFaintCapsuleOfItsColour)
{
    Stage stage;
    auto* pill = new Pill(QStringLiteral("LTC track"), Palette::green());
    stage.row->addWidget(pill);
    const QImage shot = stage.shoot();
    const QFontMetricsF metrics(pill->font());
    // The 16 and 6 are padding of 8 on the left and right and 3 above and below, the same insets
    // used further down to isolate the text.
    EXPECT_EQ(pill->size(), QSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("LTC track")))) + 16,
                                  int(std::ceil(metrics.height())) + 6));
    EXPECT_EQ(QFontInfo(pill->font()).pixelSize(), 11);

    const QRect box = pill->geometry();
    // The capsule is the text's own colour at 0.16 opacity, while the text is expected at full
    // strength.
    const QColor fill = over(Palette::withOpacity(Palette::green(), 0.16), Palette::bgWindow());
    EXPECT_COLOR_NEAR(shot.pixelColor(box.left() + 4, box.center().y()), fill);
    EXPECT_COLOR_NEAR(inkIn(shot, box.adjusted(8, 3, -8, -3), fill), Palette::green());
    // Capsule ends: the corners stay the window's.
    EXPECT_COLOR_NEAR(shot.pixelColor(box.topLeft()), Palette::bgWindow());
}

TEST(SymbolView, PulsesAndBouncesOnlyWhileAnimationsAreOn)
{
    test::useAppStyle();
    SymbolView symbol(QStringLiteral("waveform"), Palette::amber(), 22, Fonts::Weight::semibold);
    symbol.setPulsing(true);
    symbol.bounce();
    // With animations off the request is remembered but nothing runs, so isPulsing() and
    // isAnimating() differ.
    EXPECT_TRUE(symbol.isPulsing());
    EXPECT_FALSE(symbol.isAnimating());
    // Cleared so that the setPulsing(true) made after animations are switched on is a real change
    // of state.
    symbol.setPulsing(false);

    // The switch is static and shared by the whole process, so the destructor turns it off again
    // however the test ends. As it is declared after the symbol, it is destroyed first, while the
    // symbol still exists.
    struct AnimationsOn {
        AnimationsOn() { Animations::setEnabled(true); }
        ~AnimationsOn() { Animations::setEnabled(false); }
    } on;
    symbol.setPulsing(true);
    EXPECT_TRUE(symbol.isAnimating());
    symbol.setPulsing(false);
    // The pulse must have stopped here, otherwise the last check could not tell that the bounce
    // alone started an animation.
    EXPECT_FALSE(symbol.isAnimating());
    symbol.bounce();
    EXPECT_TRUE(symbol.isAnimating());
}

} // namespace
} // namespace kn

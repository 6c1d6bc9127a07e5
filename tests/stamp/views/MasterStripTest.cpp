// The master card's channel line on recordings whose track names are long:
// too many labels for the line are named whole as far as they fit and the
// rest counted, before an analysis (every channel, joined by " · ") and after
// it (the channels matched on, joined by " + ") alike; only a first label
// wider than the line on its own is cut, at its end, and its count stays.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "ViewHarness.h"
#include "stamp/views/MasterStrip.h"
#include "support/WavWriter.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Phase = AppModel::Phase;

constexpr int64_t kRate = 48000;

// A two-second recording on a clock of its own (from `hour` o'clock), every
// channel heard, its first tracks named `names` as the recorder wrote them
// (the rest numbered by the reader).
fs::path writeMaster(const fs::path& path, int hour, int channels, std::vector<std::string> names)
{
    test::WavDescription d;
    d.channels = channels;
    d.bitsPerSample = 16;
    d.frames = 2 * kRate;
    d.sample = test::whiteNoise(0.1, static_cast<uint32_t>(hour));
    test::BextInfo bext;
    bext.timeReference = uint64_t(hour) * 3600 * kRate;
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    ixml.trackNames = std::move(names);
    d.ixml = ixml;
    test::writeWav(path, d);
    return path;
}

// The facts line of the card of the segment named `segment`.
ClampedLabel* factsOf(const MasterStrip& strip, const QString& segment)
{
    for (QWidget* card : strip.findChildren<QWidget*>(QStringLiteral("MasterStrip.segment")))
        if (card->findChild<QLabel*>(QStringLiteral("MasterStrip.name"))->text() == segment)
            return card->findChild<ClampedLabel*>(QStringLiteral("MasterStrip.facts"));
    ADD_FAILURE() << "no card " << segment.toStdString();
    return nullptr;
}

QWidget* cardOf(const MasterStrip& strip, const QString& segment)
{
    ClampedLabel* facts = factsOf(strip, segment);
    return facts ? facts->parentWidget() : nullptr;
}

// What a channel line shows after its duration and rate.
struct Shown {
    QStringList labels;    // named whole, in order
    bool firstCut = false; // in their place: the first label, cut at its end
    int64_t more = 0;      // the count of the channels not named; 0 for no count
};

// Checks the line the card draws against what it should show of `all`.
void expectLine(const ClampedLabel& facts, const QStringList& all, const QString& joiner, const Shown& shown)
{
    static const QString head = QStringLiteral("2.0 s · 25 fps · ");
    const QStringList lines = facts.shownLines();
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines[0];
    EXPECT_FALSE(facts.isCut()) << "the line is fitted to its place, never cut by it: " << line.toStdString();
    const QString more = shown.more > 0 ? QStringLiteral(" + %1 more").arg(shown.more) : QString();
    if (!shown.firstCut) {
        EXPECT_EQ(line, head + shown.labels.join(joiner) + more);
        return;
    }
    const QString cutEnd = QStringLiteral("…") + more;
    ASSERT_TRUE(line.startsWith(head) && line.endsWith(cutEnd)) << line.toStdString();
    const QString kept = line.mid(head.size(), line.size() - head.size() - cutEnd.size());
    EXPECT_FALSE(kept.isEmpty()) << "the first label starts the line";
    EXPECT_TRUE(all.front().startsWith(kept)) << kept.toStdString();
    EXPECT_LT(kept.size(), all.front().size());
}

} // namespace

TEST(MasterStrip, AChannelLineShowsWholeLabelsAndCountsTheRestBeforeAndAfterAnAnalysis)
{
    test::useViewStyle();
    test::TempDir dir;
    fs::create_directories(dir / "Sound");
    test::ModelHarness h;
    AppModel& m = h.model();

    QWidget stage;
    stage.setAutoFillBackground(true);
    QPalette p = stage.palette();
    p.setColor(QPalette::Window, Palette::bgWindow());
    stage.setPalette(p);
    auto* column = new QVBoxLayout(&stage);
    column->setContentsMargins(20, 20, 20, 20);
    auto* strip = new MasterStrip(m, &stage);
    column->addWidget(strip);
    column->addStretch(1);
    stage.resize(1200, 240);
    stage.show();

    // A card names its channels on one line of a width of its own; the
    // direction control a recorder left in a name is gone before any line shows it.
    const std::string longSecond = "Lav &unknown; on Cléo's collar, hidden under the blue shirt";
    std::string longFirst = "Overhead mic on the boom pole for the whole of scene twelve, take four";
    const QStringList twoLong = {QStringLiteral("Boom <MS> ☺"), QString::fromStdString(longSecond)};
    QStringList manyLong = {QString::fromStdString(longFirst)};
    for (int c = 2; c <= 40; ++c)
        manyLong << QStringLiteral("Ch%1").arg(c);
    m.add({writeMaster(dir / "Sound" / "LONGSECOND_T1.wav", 10, 2, {"\u202E" "Boom <MS> ☺", longSecond}),
           writeMaster(dir / "Sound" / "LONGFIRST_T1.wav", 14, 40, {longFirst + "\u202E"})},
          true);
    m.add({test::smallShoot().stranger}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();

    // A second name just short enough for the line joined by " · ", and
    // too long for it joined by " + ", the wider joiner: the place the
    // card gives its line, in the line's own font.
    ClampedLabel* probe = factsOf(*strip, QStringLiteral("LONGSECOND_T1"));
    ASSERT_TRUE(probe);
    const QFontMetrics metrics(probe->font());
    const int width = probe->maximumWidth();
    const auto fits = [&](const QString& text) { return metrics.elidedText(text, Qt::ElideRight, width) == text; };
    // Whole names if they can, for the pictures: the first label varies by
    // a letter, the second by the names it lists; else by its letters.
    const QString phrase = QStringLiteral("Cléo Lav <2> & Co, Ann, Eli, Max, Jo, Lily, Ivo, Tom, Ida, Kai, Ulf, Bo");
    QString plusFirst, plusName;
    for (const bool wordsOnly : {true, false})
        for (const QString& first : {QStringLiteral("Boom & Lav"), QStringLiteral("Boom & Lav L"),
                                    QStringLiteral("Boom & Lav R"), QStringLiteral("Boom & Lav M"),
                                    QStringLiteral("Boom & Lav I"), QStringLiteral("Boom & Lav S")})
            for (qsizetype n = phrase.size(); n > 0 && plusName.isEmpty(); --n) {
                if (wordsOnly && n < phrase.size() && phrase[n] != QLatin1Char(','))
                    continue;
                const QString name = phrase.left(n).trimmed();
                if (fits(QStringLiteral("2.0 s · 25 fps · ") + first + QStringLiteral(" · ") + name) &&
                    !fits(QStringLiteral("2.0 s · 25 fps · ") + first + QStringLiteral(" + ") + name)) {
                    plusFirst = first;
                    plusName = name;
                }
            }
    ASSERT_FALSE(plusName.isEmpty()) << "no second name between the two widths";
    const QStringList plusWider = {plusFirst, plusName};
    m.add({writeMaster(dir / "Sound" / "PLUSWIDER_T1.wav", 12, 2,
                       {plusFirst.toStdString(), "\u202E" + plusName.toStdString()})},
          true);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();
    ASSERT_EQ(m.segments().size(), 3u);
    ClampedLabel* plusFacts = factsOf(*strip, QStringLiteral("PLUSWIDER_T1"));
    ASSERT_TRUE(plusFacts);
    ASSERT_EQ(plusFacts->maximumWidth(), width) << "the card that was measured for";

    struct Case {
        const char* what;
        QString segment;
        QStringList labels; // every channel's, in order
        Shown before;       // joined by " · "
        Shown after;        // joined by " + "
    };
    const Case cases[] = {
        {"two channels, the second name long", QStringLiteral("LONGSECOND_T1"), twoLong,
         {{twoLong[0]}, false, 1}, {{twoLong[0]}, false, 1}},
        {"the \" + \" form wider than the line", QStringLiteral("PLUSWIDER_T1"), plusWider,
         {plusWider, false, 0}, {{plusWider[0]}, false, 1}},
        {"a first name longer than the line, channels left out", QStringLiteral("LONGFIRST_T1"), manyLong,
         {{}, true, 39}, {{}, true, 39}},
    };

    const auto check = [&](bool analysed) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (analysed ? ", after an analysis" : ", before an analysis"));
            ClampedLabel* facts = factsOf(*strip, c.segment);
            ASSERT_TRUE(facts);
            expectLine(*facts, c.labels, analysed ? QStringLiteral(" + ") : QStringLiteral(" · "),
                       analysed ? c.after : c.before);
            test::savePicture(*cardOf(*strip, c.segment), QStringLiteral("master_card_%1_%2")
                                                               .arg(c.segment.toLower())
                                                               .arg(analysed ? QStringLiteral("after")
                                                                             : QStringLiteral("before")));
        }
    };
    check(false);
    test::savePicture(stage, QStringLiteral("master_strip_long_names_before"));

    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    ASSERT_TRUE(m.segments().front().channelJoiner == QStringLiteral(" + ")) << "the summaries of an analysis";
    check(true);
    test::savePicture(stage, QStringLiteral("master_strip_long_names_after"));
}

} // namespace kn

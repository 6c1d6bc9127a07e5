/*
 * Turns symbol names into tinted pixmaps, icons and direct painting. A request goes to drawing(),
 * which finds the SVG bytes and adapts their line widths to the weight; tinted() then renders and
 * colours them, and Symbols::pixmap keeps the result in QPixmapCache. Symbols::paint and the icon
 * engine both end in that function, so they share its cached images. The tables inside drawing()
 * are filled without locking.
 */
#include "ui/style/Symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <QColor>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "ui/style/Palette.h"

// The images are compiled into the static ui library; a static library's
// resources must be registered by hand, and only outside any namespace.
static void registerSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace kn {

namespace {

// One row of the symbol table. A new row needs its SVG in the resources as well: without it the
// name is still listed by names() and accepted by has(), but draws nothing.
struct Entry {
    const char* name;
    const char* file; // in the ":/symbols" resource folder
};

// Every symbol name a view of either workflow uses, and its drawing.
constexpr std::array kTable{
    Entry{"arrow.down.circle", "arrow.down.circle.svg"},
    Entry{"arrow.down.doc", "arrow.down.doc.svg"},
    Entry{"arrow.up.circle", "arrow.up.circle.svg"},
    Entry{"arrow.up.forward.app", "arrow.up.forward.app.svg"},
    Entry{"arrow.uturn.backward", "arrow.uturn.backward.svg"},
    Entry{"checkmark.seal", "checkmark.seal.svg"},
    Entry{"checkmark.seal.fill", "checkmark.seal.fill.svg"},
    Entry{"chevron.down", "chevron.down.svg"},
    Entry{"chevron.left", "chevron.left.svg"},
    Entry{"chevron.right", "chevron.right.svg"},
    Entry{"chevron.up", "chevron.up.svg"},
    Entry{"cpu", "cpu.svg"},
    Entry{"doc.text", "doc.text.svg"},
    Entry{"exclamationmark.circle", "exclamationmark.circle.svg"},
    Entry{"exclamationmark.octagon.fill", "exclamationmark.octagon.fill.svg"},
    Entry{"exclamationmark.triangle.fill", "exclamationmark.triangle.fill.svg"},
    Entry{"hourglass", "hourglass.svg"},
    Entry{"pencil.and.outline", "pencil.and.outline.svg"},
    Entry{"plus", "plus.svg"},
    Entry{"scope", "scope.svg"},
    Entry{"slider.horizontal.3", "slider.horizontal.3.svg"},
    Entry{"square.and.arrow.down", "square.and.arrow.down.svg"},
    Entry{"stop.fill", "stop.fill.svg"},
    Entry{"text.alignleft", "text.alignleft.svg"},
    Entry{"tray.and.arrow.down", "tray.and.arrow.down.svg"},
    Entry{"video", "video.svg"},
    Entry{"waveform", "waveform.svg"},
    Entry{"waveform.badge.magnifyingglass", "waveform.badge.magnifyingglass.svg"},
    Entry{"waveform.path", "waveform.path.svg"},
    Entry{"xmark", "xmark.svg"},
};

// Line widths relative to the drawings' own, which are the regular weight.
double strokeScale(Fonts::Weight weight)
{
    // A 2-px line becomes 1.5 in light, 2.3 in semibold and 2.6 in bold.
    switch (weight) {
    case Fonts::Weight::light:
        return 0.75;
    case Fonts::Weight::regular:
    case Fonts::Weight::medium:
        return 1.0;
    case Fonts::Weight::semibold:
        return 1.15;
    case Fonts::Weight::bold:
        return 1.3;
    }
    return 1.0;
}

// The drawing of a known name at a weight, read once from the resources.
const QByteArray* drawing(const QString& name, Fonts::Weight weight)
{
    // The first call loads the whole table. The resources must be registered before the loop, or
    // the files cannot be opened.
    static QHash<QString, QByteArray> sources = [] {
        registerSymbolResources();
        QHash<QString, QByteArray> loaded;
        for (const Entry& entry : kTable) {
            QFile file(QStringLiteral(":/symbols/") + QLatin1String(entry.file));
            if (file.open(QIODevice::ReadOnly))
                loaded.insert(QLatin1String(entry.name), file.readAll());
            else
                qWarning("Symbol image %s is missing from the resources", entry.file);
        }
        return loaded;
    }();
    // Holds the rewritten drawings, one per name and weight, made on first use. The returned
    // pointer leads into this hash or into sources; a later insertion here can move the values, so
    // use the pointer before calling drawing() again.
    static QHash<QString, QByteArray> weighted;

    const auto source = sources.constFind(name);
    if (source == sources.constEnd()) {
        static std::set<QString> warned;
        // insert() reports true just for a name not seen before, which keeps repeated paints from
        // repeating the warning.
        if (warned.insert(name).second)
            qWarning("Unknown symbol name \"%s\": drawn as nothing", qUtf8Printable(name));
        return nullptr;
    }
    const double scale = strokeScale(weight);
    // The exact comparison works because strokeScale returns the literal 1.0; regular and medium
    // then share the loaded bytes unchanged.
    if (scale == 1.0)
        return &*source;
    const QString key = name + QLatin1Char('@') + QString::number(int(weight));
    auto found = weighted.find(key);
    if (found == weighted.end()) {
        // Every line width of a drawing is a stroke-width attribute.
        static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
        QString text = QString::fromUtf8(*source);
        QString out;
        qsizetype last = 0;
        for (auto it = width.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            // Copies the text between the previous match and this one, then writes the scaled
            // width: stroke-width="2" in bold becomes stroke-width="2.600". The tail after the
            // last match is added below the loop.
            out += QStringView(text).mid(last, match.capturedStart() - last);
            out += QStringLiteral("stroke-width=\"%1\"").arg(match.captured(1).toDouble() * scale, 0, 'f', 3);
            last = match.capturedEnd();
        }
        out += QStringView(text).mid(last);
        found = weighted.insert(key, out.toUtf8());
    }
    return &*found;
}

// Renders black-and-white ink into an image of `pixels` and tints it: black
// ink becomes `color`, white ink and the background stay clear.
QImage tinted(const QByteArray& svg, QSize pixels, const QColor& color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the pixels are edited directly and a second
        // painter opens on the same image.
        QSvgRenderer renderer(svg);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // With premultiplied pixels of grey ink, alpha minus red is the coverage of
    // black that no white covers.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Solid black (alpha 255, red 0) gives 255, solid white (255, 255) gives 0, and a
            // half-covered black edge (128, 0) gives 128. The lower bound of 0 keeps a red above
            // alpha from turning negative.
            const int alpha = std::max(0, qAlpha(line[x]) - qRed(line[x]));
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    QPainter painter(&image);
    // SourceIn keeps the fill colour in proportion to the alpha already there, so the coverage
    // shapes the symbol and the colour's own opacity still counts.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Keeps the name, colour and weight instead of a finished image, so an icon is rendered at the
// size and in the mode it is asked for.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, Fonts::Weight weight)
        : name_(std::move(name)), color_(color), weight_(weight)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        Symbols::paint(*painter, rect, name_, colorFor(mode), weight_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // `size` is in device pixels here; the pixmap is square.
        const int side = std::min(size.width(), size.height());
        // The size already counts device pixels, so a ratio of 1 is passed to avoid scaling twice:
        // a 16-px icon at ratio 2 arrives as 32 and is rendered at 32. The real ratio is set on
        // the result afterwards.
        QPixmap square = Symbols::pixmap(name_, colorFor(mode), side, 1, weight_);
        square.setDevicePixelRatio(scale);
        return square;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, weight_); }
    QString key() const override { return QStringLiteral("kn.symbol"); }
    QString iconName() override { return name_; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        // The faded colour is part of the pixmap cache key, so disabled images are cached apart
        // from normal ones. Active and selected look like normal.
        return mode == QIcon::Disabled ? Palette::withOpacity(color_, 0.4) : color_;
    }

    QString name_;
    QColor color_;
    Fonts::Weight weight_;
};

} // namespace

const QStringList& Symbols::names()
{
    static const QStringList all = [] {
        QStringList list;
        for (const Entry& entry : kTable)
            list.append(QLatin1String(entry.name));
        return list;
    }();
    return all;
}

bool Symbols::has(const QString& name)
{
    return names().contains(name);
}

int Symbols::boxSize(double textSize)
{
    // Text of 13 asks for 15.6, which Fonts::pixelSize turns into a whole number.
    return Fonts::pixelSize(textSize * 1.2);
}

QPixmap Symbols::pixmap(const QString& name, const QColor& color, int side, qreal devicePixelRatio, Weight weight)
{
    const QByteArray* svg = drawing(name, weight);
    if (!svg || side <= 0)
        return {};
    // The lower bound of 1 keeps a tiny side at a small ratio from rounding to an empty image. A
    // side of 16 at ratio 1.25 gives 20.
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    // The key holds device pixels, not side and ratio, so 16 at ratio 2 and 32 at ratio 1 share an
    // entry. The colour includes its alpha: opaque red is ffff0000.
    const QString key = QStringLiteral("kn.symbol/%1/%2/%3/%4")
                            .arg(name)
                            .arg(color.rgba64().toArgb32(), 8, 16, QLatin1Char('0'))
                            .arg(pixels)
                            .arg(int(weight));
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached)) {
        cached = QPixmap::fromImage(tinted(*svg, QSize(pixels, pixels), color));
        QPixmapCache::insert(key, cached);
    }
    // Set after the lookup, on this copy alone, because the shared entry may serve devices of
    // different ratios.
    cached.setDevicePixelRatio(devicePixelRatio);
    return cached;
}

QIcon Symbols::icon(const QString& name, const QColor& color, Weight weight)
{
    // Without this check an unknown name would give an icon that has an engine, and so is not
    // null, yet draws nothing.
    if (!drawing(name, weight))
        return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color, weight));
}

void Symbols::paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, Weight weight)
{
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, color, int(std::lround(side)), ratio, weight);
    if (image.isNull())
        return;
    // The logical size is taken back from the rendered pixels because rounding can change it: 15
    // at ratio 1.25 is rendered as 19 pixels, which is 15.2.
    const QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
    // Whole device pixels keep the lines as sharp as they were rendered.
    const QPointF corner = box.center() - QPointF(drawn.width() / 2, drawn.height() / 2);
    // At ratio 1.25 a corner at 10.3 lies at device pixel 12.875; it moves to 13, which is 10.4 in
    // logical units.
    const QRectF target(QPointF(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio), drawn);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image, QRectF(image.rect()));
    painter.restore();
}

} // namespace kn

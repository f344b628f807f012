#include "labels/Page.h"
#include "labels/LabelText.h"
#include "labels/Render.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <cmath>

#include <deque>

namespace qorv::labels {
namespace {

constexpr double kMetricDpi = kMeasureDpi;

// Measurements are made on one high-resolution device so that a layout's
// checks and its drawing agree whatever the back-end.
const QImage& metricDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(int(std::lround(kMetricDpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(kMetricDpi / 0.0254)));
        return img;
    }();
    return device;
}

// The metrics of a face and size, made once: every text of every page and
// report is measured, piece by piece where it wraps, to fit its box. The
// faces and sizes in use are few, so they are looked up by comparing
// them, with no key built for each measure.
// A face's widths are kept by text: long lists print the same names, dates
// and captions row after row, and shaping a text costs far more than
// finding it; the kept widths are let go when they grow many.
struct MetricsEntry {
    FontSpec spec;
    QFontMetricsF metrics;
    QHash<QString, double> widths;
};

MetricsEntry& metricsEntryFor(const FontSpec& font)
{
    thread_local std::deque<MetricsEntry> cache;
    for (MetricsEntry& e : cache)
        if (e.spec.points == font.points && e.spec.bold == font.bold && e.spec.italic == font.italic
            && e.spec.family == font.family)
            return e;
    return cache.emplace_back(MetricsEntry{font, QFontMetricsF(qfontFor(font), &metricDevice()), {}});
}

const QFontMetricsF& metricsFor(const FontSpec& font)
{
    return metricsEntryFor(font).metrics;
}

} // namespace

Item& Page::add(Item item)
{
    items.push_back(std::move(item));
    return items.back();
}

Item* Page::find(const QString& name)
{
    for (Item& i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

const Item* Page::find(const QString& name) const
{
    for (const Item& i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

void Page::offset(double dxMm, double dyMm)
{
    for (Item& i : items)
        i.box.translate(dxMm, dyMm);
}

Item textItem(const QString& name, const QRectF& box, const QString& text, const FontSpec& font, Qt::Alignment align)
{
    Item i;
    i.kind = ItemKind::Text;
    i.name = name;
    i.box = box;
    i.text = text;
    i.font = font;
    i.align = align;
    return i;
}

Item memoItem(const QString& name, const QRectF& box, const QStringList& lines, const FontSpec& font)
{
    Item i;
    i.kind = ItemKind::Memo;
    i.name = name;
    i.box = box;
    i.lines = lines;
    i.font = font;
    return i;
}

Item pictureItem(const QString& name, const QRectF& box, const QImage& image, PictureRole role)
{
    Item i;
    i.kind = ItemKind::Picture;
    i.name = name;
    i.box = box;
    i.image = image;
    i.role = role;
    return i;
}

Item codeItem(const QString& name, const QRectF& box, std::shared_ptr<const CodeSymbol> code)
{
    Item i;
    i.kind = ItemKind::Code;
    i.name = name;
    i.box = box;
    i.code = std::move(code);
    return i;
}

Item shapeItem(const QString& name, const QRectF& box, ShapeKind shape, double penMm)
{
    Item i;
    i.kind = ItemKind::Shape;
    i.name = name;
    i.box = box;
    i.shape = shape;
    i.penMm = penMm;
    return i;
}

Item roundedRectItem(const QString& name, const QRectF& box, double radiusMm, double penMm)
{
    Item i = shapeItem(name, box, ShapeKind::RoundedRectangle, penMm);
    i.radiusMm = radiusMm;
    return i;
}

Item pathItem(const QString& name, const QPainterPath& path, double penMm)
{
    const QRectF bounds = path.boundingRect();
    Item i = shapeItem(name, bounds, ShapeKind::Path, penMm);
    i.path = path.translated(-bounds.topLeft());
    return i;
}

bool printsInk(const Item& item)
{
    if (!item.visible)
        return false;
    if (item.kind != ItemKind::Text && item.kind != ItemKind::Memo)
        return true;
    const bool onNothing = item.transparent || item.background == QColor(Qt::white) || item.background.alpha() == 0;
    return !(onNothing && (item.color == QColor(Qt::white) || item.color.alpha() == 0));
}

QString substituteFamily(const QString& designFamily)
{
    const QString f = designFamily.trimmed().toLower();
    if (f == QLatin1String("courier new") || f == QLatin1String("courier"))
        return QStringLiteral("Liberation Mono");
    if (f == QLatin1String("arial narrow"))
        return QStringLiteral("Liberation Sans Narrow");
    if (f == QLatin1String("arial") || f == QLatin1String("myriad pro") || f.isEmpty())
        return QStringLiteral("Liberation Sans");
    return designFamily;
}

double memoLineHeightMm(const FontSpec& font)
{
    return metricsFor(font).height() / kMetricDpi * 25.4;
}

int memoCapacity(const FontSpec& font, double heightMm)
{
    // A line counts when its glyphs end inside the box; a hair of tolerance
    // keeps a memo designed for exactly n lines at n.
    return int(std::floor(heightMm / memoLineHeightMm(font) + 1e-6));
}

double textWidthMm(const QString& text, const FontSpec& font)
{
    MetricsEntry& e = metricsEntryFor(font);
    if (const auto it = e.widths.constFind(text); it != e.widths.constEnd())
        return *it;
    if (e.widths.size() >= 20000)
        e.widths.clear();
    const double w = e.metrics.horizontalAdvance(text) / kMetricDpi * 25.4;
    e.widths.insert(text, w);
    return w;
}

bool memoFits(const Item& memo)
{
    return inkedLineCount(memo.lines) <= memoCapacity(memo.font, memo.box.height());
}

namespace {

// Trailing blanks pad fixed columns; they take no room on paper.
QString inkOf(const QString& line)
{
    int n = int(line.size());
    while (n > 0 && line.at(n - 1).isSpace())
        --n;
    return line.left(n);
}

bool quarterTurned(double angle)
{
    const double a = std::fmod(std::fabs(angle), 180.0);
    return a > 45.0 && a < 135.0;
}

bool rightAngled(double angle)
{
    return std::fabs(std::remainder(angle, 90.0)) < 1e-6;
}

bool linesFitWidth(const QStringList& lines, const FontSpec& font, double widthMm)
{
    for (const QString& l : lines)
        if (textWidthMm(inkOf(l), font) > widthMm + 0.05)
            return false;
    return true;
}

// True when each prefix of `text` is at least as wide as the one before:
// printable Latin letters, digits and signs, whose advances only add up.
// Controls, tabs, soft hyphens, combining marks, surrogate halves and
// scripts shaped by context are left to the measure of every prefix.
bool prefixesOnlyWiden(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xAD || u > 0x24F)
            return false;
    }
    return true;
}

// Breaks one line into pieces no wider than `widthMm`, where lineBreakIn
// breaks the part that fits (a weekly rule after a day, else at a blank),
// or inside a word that is wider than the box by itself.
QStringList wrapLineToWidth(const QString& line, const FontSpec& font, double widthMm, bool indented = true)
{
    const QString indent = indented ? QStringLiteral("  ") : QString();
    QStringList out;
    QString rest = inkOf(line);
    bool first = true;
    while (!rest.isEmpty()) {
        const QString lead = first ? QString() : indent;
        if (textWidthMm(lead + rest, font) <= widthMm + 0.05) {
            out << lead + rest;
            break;
        }
        // The longest prefix that fits. Every piece of every wrapped line is
        // measured here, so where a prefix can only widen as it grows the
        // range is halved instead of stepped through; the whole of `rest`
        // is known not to fit.
        int fit = 0;
        if (prefixesOnlyWiden(rest)) {
            int over = int(rest.size());
            while (over - fit > 1) {
                const int mid = fit + (over - fit) / 2;
                if (textWidthMm(lead + rest.left(mid), font) <= widthMm + 0.05)
                    fit = mid;
                else
                    over = mid;
            }
        } else {
            while (fit < rest.size() && textWidthMm(lead + rest.left(fit + 1), font) <= widthMm + 0.05)
                ++fit;
        }
        if (fit == 0)
            return {}; // not even one character fits
        const int at = lineBreakIn(rest.left(fit + 1));
        const int cut = at > 0 ? at : fit;
        out << lead + inkOf(rest.left(cut));
        rest = rest.mid(cut);
        while (rest.startsWith(u' '))
            rest.remove(0, 1);
        first = false;
    }
    return out;
}

} // namespace

namespace {

// The frame a block of `n` lines of `font` is set in, as it reads. A
// quarter turn swaps the box's sides; a slanted block is as wide as a line
// of its height can run inside the box.
QSizeF frameForLines(const Item& item, const FontSpec& font, int n)
{
    if (rightAngled(item.angle))
        return quarterTurned(item.angle) ? item.box.size().transposed() : item.box.size();
    const double rad = item.angle * M_PI / 180.0;
    const double sn = std::fabs(std::sin(rad)), cs = std::fabs(std::cos(rad));
    const double block = std::max(1, n) * memoLineHeightMm(font);
    double w = 1e9;
    if (cs > 1e-6)
        w = std::min(w, (item.box.width() - block * sn) / cs);
    if (sn > 1e-6)
        w = std::min(w, (item.box.height() - block * cs) / sn);
    return QSizeF(std::max(0.0, w), block);
}

// The lines of a turned text as set in `font`: its own lines, broken at
// blanks to the frame when it wraps (a slanted frame narrows as lines are
// added, so the break is repeated until the count holds). `measured`, when
// given, is set when every line was measured to fit the frame as it was
// broken: a wrapped text whose lines all broke (the final frame is never
// narrower than the one they were broken to).
QStringList setTurnedLines(const Item& item, const FontSpec& font, QSizeF* frame, bool* ok, bool* measured = nullptr)
{
    if (measured)
        *measured = item.wrap;
    const QStringList given = item.text.split(QChar(10));
    *ok = true;
    QStringList lines = given;
    int n = int(given.size());
    for (int round = 0; round < 12; ++round) {
        *frame = frameForLines(item, font, n);
        if (!item.wrap)
            return given;
        lines.clear();
        *ok = true;
        for (const QString& l : given) {
            const QStringList pieces = wrapLineToWidth(l, font, frame->width(), false);
            if (pieces.isEmpty() && !inkOf(l).isEmpty()) {
                *ok = false;
                lines << l;
                continue;
            }
            lines << (pieces.isEmpty() ? QStringList{QString()} : pieces);
        }
        if (lines.size() <= n || rightAngled(item.angle)) {
            *frame = frameForLines(item, font, int(lines.size()));
            return lines;
        }
        n = int(lines.size());
    }
    return lines;
}

// Rotated text: the whole of its lines must fit the frame as it reads, in
// width and, for several lines, in height; wrapping only where asked.
BoxFit fitRotated(Item& item, double floorPoints)
{
    BoxFit r;
    r.points = item.font.points;
    const auto fits = [&](const FontSpec& f) {
        bool ok = true;
        QSizeF frame;
        bool measured = false;
        const QStringList lines = setTurnedLines(item, f, &frame, &ok, &measured);
        if (!ok || frame.width() <= 0 || (!measured && !linesFitWidth(lines, f, frame.width())))
            return false;
        if (!rightAngled(item.angle))
            return true;
        return lines.size() <= 1 || lines.size() <= memoCapacity(f, frame.height());
    };
    if (fits(item.font))
        return r;
    FontSpec f = item.font;
    for (double p = std::floor(item.font.points * 4 - 1) / 4; p >= floorPoints - 1e-9; p -= 0.25) {
        f.points = p;
        if (fits(f)) {
            item.font = f;
            r.points = p;
            r.shrunk = true;
            r.wrapped = item.wrap;
            return r;
        }
    }
    f.points = floorPoints;
    bool ok = true;
    QSizeF frame;
    const QStringList lines = setTurnedLines(item, f, &frame, &ok);
    for (const QString& l : lines)
        if (!ok || textWidthMm(inkOf(l), f) > frame.width() + 0.05)
            r.lost << l;
    if (r.lost.isEmpty())
        r.lost = lines; // too many lines for the frame
    return r;
}

} // namespace

QStringList textLines(const Item& item, QSizeF* frameMm)
{
    if (item.kind == ItemKind::Memo)
        return item.lines;
    if (item.angle == 0)
        return {item.text};
    bool ok = true;
    QSizeF frame;
    QStringList lines = setTurnedLines(item, item.font, &frame, &ok);
    if (frameMm)
        *frameMm = frame;
    return lines;
}

QSizeF textFrameMm(const Item& item)
{
    bool ok = true;
    QSizeF frame;
    setTurnedLines(item, item.font, &frame, &ok);
    return frame;
}

BoxFit fitToBox(Item& item, double floorPoints)
{
    BoxFit r;
    r.points = item.font.points;
    if ((item.kind != ItemKind::Text && item.kind != ItemKind::Memo) || !printsInk(item))
        return r;
    if (item.angle != 0) {
        // A slanted warning may cross its box by design; turned texts and
        // slanted ones that break at blanks fit.
        if (item.kind != ItemKind::Text || (!rightAngled(item.angle) && !item.wrap))
            return r;
        return fitRotated(item, floorPoints);
    }
    const bool memo = item.kind == ItemKind::Memo;
    const QStringList lines = memo ? item.lines : QStringList{item.text};
    const double width = item.box.width();
    // A memo's lines must also fit its height: more lines than it holds are
    // set smaller before any is lost.
    const int needed = memo ? inkedLineCount(lines) : 1;
    const auto fitsAt = [&](const FontSpec& f) {
        return linesFitWidth(lines, f, width) && (!memo || needed <= memoCapacity(f, item.box.height()));
    };
    if (fitsAt(item.font))
        return r;

    // Steps of a quarter point: sizes a printer driver renders faithfully.
    QList<double> sizes;
    for (double p = std::floor(item.font.points * 4 - 1) / 4; p >= floorPoints - 1e-9; p -= 0.25)
        sizes << p;
    FontSpec f = item.font;
    for (double p : sizes) {
        f.points = p;
        if (fitsAt(f)) {
            item.font = f;
            r.points = p;
            r.shrunk = true;
            return r;
        }
    }
    {
        // A text too long for one line at the smallest size takes as many
        // lines as the height of its box holds (a long name on two lines).
        sizes.prepend(item.font.points);
        for (double p : sizes) {
            f.points = p;
            QStringList wrapped;
            bool ok = true;
            for (const QString& l : lines) {
                const QStringList pieces = wrapLineToWidth(l, f, width);
                if (pieces.isEmpty() && !inkOf(l).isEmpty()) {
                    ok = false;
                    break;
                }
                wrapped << (pieces.isEmpty() ? QStringList{QString()} : pieces);
            }
            if (ok && wrapped.size() <= memoCapacity(f, item.box.height())) {
                r.shrunk = p < item.font.points;
                item.font = f;
                item.kind = ItemKind::Memo; // the text keeps its whole value
                item.lines = wrapped;
                r.points = p;
                r.wrapped = true;
                return r;
            }
        }
    }
    f.points = floorPoints;
    for (const QString& l : lines)
        if (textWidthMm(inkOf(l), f) > width + 0.05)
            r.lost << l;
    if (r.lost.isEmpty() && memo) {
        // Every line is narrow enough but there are too many: the smallest
        // type holds the most of them; what it cannot hold is listed by
        // memoFits' callers.
        r.shrunk = floorPoints < item.font.points;
        item.font = f;
        r.points = floorPoints;
    }
    return r;
}

QStringList wrapToWidth(const QStringList& lines, const FontSpec& font, double widthMm)
{
    QStringList out;
    for (const QString& l : lines) {
        if (textWidthMm(inkOf(l), font) <= widthMm + 0.05) {
            out << l;
            continue;
        }
        const QStringList pieces = wrapLineToWidth(l, font, widthMm);
        out << (pieces.isEmpty() ? QStringList{l} : pieces);
    }
    return out;
}

QStringList wrapParagraphs(const QString& text, const FontSpec& font, double widthMm)
{
    QStringList out;
    for (const QString& paragraph : text.split(QChar(10))) {
        const QStringList pieces = wrapToWidth({paragraph}, font, widthMm);
        for (int i = 0; i < pieces.size(); ++i)
            out << (i > 0 && pieces.at(i).startsWith(QLatin1String("  ")) ? pieces.at(i).mid(2) : pieces.at(i));
    }
    return out;
}

int inkedLineCount(const QStringList& lines)
{
    int n = int(lines.size());
    while (n > 0 && lines.at(n - 1).trimmed().isEmpty())
        --n;
    return n;
}

} // namespace qorv::labels

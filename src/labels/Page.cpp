#include "labels/Page.h"
#include "labels/Render.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <cmath>

namespace qorv::labels {
namespace {

constexpr double kMetricDpi = 1200;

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
    // Asked for every memo of every label: measured once per face and size.
    thread_local QHash<QString, double> cache;
    const QString key = font.family + u'|' + QString::number(font.points) + u'|' + QString::number(int(font.bold))
        + QString::number(int(font.italic));
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QFontMetricsF m(qfontFor(font), &metricDevice());
    const double h = m.height() / kMetricDpi * 25.4;
    cache.insert(key, h);
    return h;
}

int memoCapacity(const FontSpec& font, double heightMm)
{
    // A line counts when its glyphs end inside the box; a hair of tolerance
    // keeps a memo designed for exactly n lines at n.
    return int(std::floor(heightMm / memoLineHeightMm(font) + 1e-6));
}

double textWidthMm(const QString& text, const FontSpec& font)
{
    const QFontMetricsF m(qfontFor(font), &metricDevice());
    return m.horizontalAdvance(text) / kMetricDpi * 25.4;
}

bool memoFits(const Item& memo)
{
    return memo.lines.size() <= memoCapacity(memo.font, memo.box.height());
}

} // namespace qorv::labels

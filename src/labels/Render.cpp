#include "labels/Render.h"

#include "base/Language.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace qorv::labels {
namespace {

QRectF toDevice(const QRectF& mm, double k)
{
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k);
}

void drawText(QPainter& p, const Item& it, double k)
{
    const QRectF r = toDevice(it.box, k);
    p.setFont(qfontFor(it.font));
    p.setPen(it.color);
    if (it.angle != 0) {
        // Turned about the box centre, its lines set in the box as it reads
        // turned; a slanted warning may cross its box.
        p.save();
        p.translate(r.center());
        p.rotate(-it.angle);
        // The lines and their frame are set once: setting them measures
        // every piece of every line.
        QSizeF frameMm;
        const QStringList lines = textLines(it, &frameMm);
        const QRectF frame(-frameMm.width() * k / 2, -frameMm.height() * k / 2, frameMm.width() * k,
                           frameMm.height() * k);
        const double lh = memoLineHeightMm(it.font) * k;
        const double block = lh * lines.size();
        const Qt::Alignment v = it.align & Qt::AlignVertical_Mask;
        double top = frame.center().y() - block / 2;
        if (v & Qt::AlignTop)
            top = frame.top();
        else if (v & Qt::AlignBottom)
            top = frame.bottom() - block;
        Qt::Alignment h = it.align & Qt::AlignHorizontal_Mask;
        if (!h)
            h = Qt::AlignLeft;
        for (int i = 0; i < lines.size(); ++i) {
            // Wide enough for a slanted line that passes its box.
            const QRectF line(frame.left() - frame.width(), top + i * lh, frame.width() * 3, lh);
            const QRectF inFrame(frame.left(), top + i * lh, frame.width(), lh);
            if (h & Qt::AlignHCenter)
                p.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
            else if (h & Qt::AlignRight)
                p.drawText(QRectF(line.left(), inFrame.top(), inFrame.right() - line.left(), lh),
                           Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
            else
                p.drawText(QRectF(inFrame.left(), inFrame.top(), line.right() - inFrame.left(), lh),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
        }
        p.restore();
        return;
    }
    p.save();
    if (!it.transparent)
        p.fillRect(r, it.background);
    p.setClipRect(r);
    const Qt::Alignment h = it.align & Qt::AlignHorizontal_Mask;
    p.drawText(r, int(h ? h : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine, it.text);
    p.restore();
}

void drawMemo(QPainter& p, const Item& it, double k)
{
    const QRectF r = toDevice(it.box, k);
    p.save();
    if (!it.transparent)
        p.fillRect(r, it.background);
    p.setClipRect(r);
    p.setFont(qfontFor(it.font));
    p.setPen(it.color);
    const double lh = memoLineHeightMm(it.font) * k;
    const int n = std::min<int>(int(it.lines.size()), memoCapacity(it.font, it.box.height()));
    const Qt::Alignment h = it.align & Qt::AlignHorizontal_Mask;
    for (int i = 0; i < n; ++i)
        p.drawText(QRectF(r.left(), r.top() + i * lh, r.width(), lh),
                   int(h ? h : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine, it.lines.at(i));
    p.restore();
}

void drawPicture(QPainter& p, const Item& it, double k)
{
    if (it.image.isNull())
        return;
    QRectF r = toDevice(it.box, k);
    if (!it.stretch) {
        QSizeF s = it.image.size();
        s.scale(r.size(), Qt::KeepAspectRatio);
        r = QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(r, it.image);
    p.restore();
}

void drawCode(QPainter& p, const Item& it, double k)
{
    if (!it.code || it.code->width <= 0 || it.code->height <= 0)
        return;
    const CodeSymbol& c = *it.code;
    QRectF r = toDevice(it.box, k);
    QRectF textRect;
    if (!c.humanReadable.isEmpty()) {
        // The readable line takes the lower fifth of the box.
        const double th = r.height() / 5;
        textRect = QRectF(r.left(), r.bottom() - th, r.width(), th);
        r.setBottom(r.bottom() - th);
    }
    double sx = r.width() / c.width;
    double sy = r.height() / c.height;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Qt::white);
    if (c.kind == CodeKind::Qr || c.kind == CodeKind::DataMatrix) {
        // Square modules, centred in the box: a 2D code stretched out of
        // shape is what scanners fail on.
        sx = sy = std::min(sx, sy);
        r = QRectF(r.center().x() - c.width * sx / 2, r.center().y() - c.height * sy / 2, c.width * sx, c.height * sy);
    }
    for (const QRectF& d : c.dark)
        p.fillRect(QRectF(r.left() + d.x() * sx, r.top() + d.y() * sy, d.width() * sx, d.height() * sy), Qt::black);
    if (!textRect.isNull()) {
        p.fillRect(textRect, Qt::white);
        QFont f = qfontFor(FontSpec{QStringLiteral("Arial"), 6, false, false});
        f.setPixelSize(std::max(1, int(textRect.height() * 0.85)));
        // The whole readable line, set smaller when the box is narrower.
        const double w = QFontMetricsF(f).horizontalAdvance(c.humanReadable);
        if (w > textRect.width())
            f.setPixelSize(std::max(1, int(f.pixelSize() * textRect.width() / w)));
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, c.humanReadable);
    }
    p.restore();
}

void drawShape(QPainter& p, const Item& it, double k)
{
    const QRectF r = toDevice(it.box, k);
    p.save();
    QPen pen(it.color);
    // At least one pixel of the device, whatever the painter's scale.
    const double devicePixelsPerUnit = std::sqrt(std::abs(p.transform().determinant()));
    pen.setWidthF(std::max(1.0 / std::max(devicePixelsPerUnit, 1e-9), it.penMm * k));
    p.setPen(pen);
    p.setBrush(it.fill);
    switch (it.shape) {
    case ShapeKind::Rectangle:
        p.drawRect(r);
        break;
    case ShapeKind::HorizontalLine:
        p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        break;
    case ShapeKind::VerticalLine:
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        break;
    case ShapeKind::Ellipse:
        p.drawEllipse(r);
        break;
    case ShapeKind::RoundedRectangle:
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRoundedRect(r, it.radiusMm * k, it.radiusMm * k);
        break;
    case ShapeKind::Path: {
        p.setRenderHint(QPainter::Antialiasing);
        QTransform t;
        t.translate(r.left(), r.top());
        t.scale(k, k);
        p.drawPath(t.map(it.path));
        break;
    }
    }
    p.restore();
}

QPageLayout layoutFor(const QSizeF& mm)
{
    // A landscape sheet is its portrait paper turned, as printers expect it.
    const bool landscape = mm.width() > mm.height();
    const QSizeF portrait = landscape ? mm.transposed() : mm;
    QPageLayout layout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
    // Full-page mode: a printer's driver otherwise raises zero margins to
    // its unprintable ones and shifts the whole page by them. Keeping ink
    // inside the printable area is the layout's work, done before.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

} // namespace

QFont qfontFor(const FontSpec& spec)
{
    QFont f(substituteFamily(spec.family));
    f.setPointSizeF(spec.points);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

void renderPage(QPainter& painter, const Page& page, double k)
{
    for (const Item& it : page.items) {
        if (!printsInk(it))
            continue;
        switch (it.kind) {
        case ItemKind::Text:
            drawText(painter, it, k);
            break;
        case ItemKind::Memo:
            drawMemo(painter, it, k);
            break;
        case ItemKind::Picture:
            drawPicture(painter, it, k);
            break;
        case ItemKind::Code:
            drawCode(painter, it, k);
            break;
        case ItemKind::Shape:
            drawShape(painter, it, k);
            break;
        }
    }
}

QImage renderImage(const Page& page, double dpi)
{
    const double k = dpi / 25.4;
    QImage img(QSize(int(std::ceil(page.sizeMm.width() * k)), int(std::ceil(page.sizeMm.height() * k))),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // Texts are set at the resolution they are measured at and the
        // drawing scaled to the picture's: at the picture's own resolution a
        // font's rounded pixel size would draw a text fitted to its box
        // wider than measured, and the preview would cut its last letter.
        img.setDotsPerMeterX(int(std::lround(kMeasureDpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(kMeasureDpi / 0.0254)));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(dpi / kMeasureDpi, dpi / kMeasureDpi);
        renderPage(p, page, kMeasureDpi / 25.4);
    }
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    return img;
}

bool renderDocument(QPagedPaintDevice& device, const Document& doc, QString* error)
{
    if (doc.pages.empty()) {
        if (error)
            *error = QStringLiteral("no pages");
        return false;
    }
    device.setPageLayout(layoutFor(doc.pages.front().sizeMm));
    QPainter p;
    if (!p.begin(&device)) {
        if (error)
            *error = QStringLiteral("the output device cannot be painted on");
        return false;
    }
    const double k = device.logicalDpiX() / 25.4;
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0) {
            device.setPageLayout(layoutFor(doc.pages[i].sizeMm));
            if (!device.newPage()) {
                if (error)
                    *error = QStringLiteral("page %1 could not be started").arg(i + 1);
                p.end();
                return false;
            }
        }
        renderPage(p, doc.pages[i], k);
    }
    return p.end();
}

namespace {

// Where an item leaves ink; empty when it leaves none.
QRectF itemInk(const Item& it)
{
    if (!printsInk(it))
        return {};
    switch (it.kind) {
    case ItemKind::Text:
    case ItemKind::Memo: {
        const QStringList lines = it.kind == ItemKind::Memo ? it.lines : QStringList{it.text};
        if (inkedLineCount(lines) == 0)
            return {};
        if (it.angle != 0) {
            // A turned text stays within its box turned about its centre.
            QTransform t;
            t.translate(it.box.center().x(), it.box.center().y());
            t.rotate(-it.angle);
            t.translate(-it.box.center().x(), -it.box.center().y());
            return t.mapRect(it.box);
        }
        double widest = 0;
        for (const QString& l : lines)
            widest = std::max(widest, textWidthMm(l, it.font));
        widest = std::min(widest, it.box.width());
        const int n = it.kind == ItemKind::Memo ? inkedLineCount(lines) : 1;
        const double height = std::min(it.box.height(), n * memoLineHeightMm(it.font));
        const Qt::Alignment h = it.align & Qt::AlignHorizontal_Mask;
        double left = it.box.left();
        if (h & Qt::AlignHCenter)
            left = it.box.center().x() - widest / 2;
        else if (h & Qt::AlignRight)
            left = it.box.right() - widest;
        return QRectF(left, it.box.top(), widest, height);
    }
    case ItemKind::Picture:
        return it.image.isNull() ? QRectF() : it.box;
    case ItemKind::Code:
        return it.code ? it.box : QRectF();
    case ItemKind::Shape:
        // Lines are boxes of no width or height: their pen is their ink.
        return it.box.adjusted(-it.penMm / 2, -it.penMm / 2, it.penMm / 2, it.penMm / 2);
    }
    return {};
}

} // namespace

QRectF inkBounds(const Page& page)
{
    QRectF all;
    for (const Item& it : page.items) {
        const QRectF r = itemInk(it);
        if (r.isNull())
            continue;
        all = all.isNull() ? r : all.united(r);
    }
    return all;
}

namespace {

// keepInPrintableArea, with the memos whose lines outnumber what their box
// holds (at the smallest type) listed in `tooLong` by item index instead of
// being counted as lost, when it is given.
bool keepPageInArea(Page& page, const QMarginsF& unprintableMm, QStringList* lost, std::vector<size_t>* tooLong)
{
    const QRectF area = QRectF(QPointF(0, 0), page.sizeMm).marginsRemoved(unprintableMm);
    const QRectF ink = inkBounds(page);
    // A hair of tolerance: a box designed exactly on the area's edge stays.
    if (ink.isNull() || area.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(ink) || area.isEmpty())
        return true;
    const double s = std::min({1.0, area.width() / ink.width(), area.height() / ink.height()});
    const QSizeF size = ink.size() * s;
    // As near as it can stay to where it was designed.
    const QPointF to(std::clamp(ink.left(), area.left(), area.right() - size.width()),
                     std::clamp(ink.top(), area.top(), area.bottom() - size.height()));
    const auto map = [&](const QPointF& p) { return to + (p - ink.topLeft()) * s; };
    bool ok = true;
    for (size_t i = 0; i < page.items.size(); ++i) {
        Item& it = page.items[i];
        it.box = QRectF(map(it.box.topLeft()), it.box.size() * s);
        if (s < 1) {
            it.penMm *= s;
            it.radiusMm *= s;
            if (it.kind == ItemKind::Shape && it.shape == ShapeKind::Path)
                it.path = QTransform::fromScale(s, s).map(it.path);
            if (it.kind == ItemKind::Text || it.kind == ItemKind::Memo) {
                // Set smaller with the page, but never below the floor: what
                // then does not fit its box is wrapped.
                const double scaled = it.font.points * s;
                it.font.points = std::max(scaled, std::min(it.font.points, kFloorPoints));
                const BoxFit fit = fitToBox(it);
                QStringList gone = fit.lost;
                if (gone.isEmpty() && it.kind == ItemKind::Memo && !memoFits(it) && tooLong) {
                    tooLong->push_back(i);
                    continue;
                }
                if (it.kind == ItemKind::Memo && !memoFits(it))
                    gone << it.lines.mid(memoCapacity(it.font, it.box.height()));
                if (!gone.isEmpty()) {
                    ok = false;
                    if (lost)
                        *lost << gone;
                }
            }
        }
    }
    return ok;
}

} // namespace

bool keepInPrintableArea(Page& page, const QMarginsF& unprintableMm, QStringList* lost)
{
    return keepPageInArea(page, unprintableMm, lost, nullptr);
}

bool keepDocumentInPrintableArea(Document& doc, const std::function<QMarginsF(const QSizeF&)>& unprintableMm,
                                 QStringList* lost)
{
    bool ok = true;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        const QMarginsF margins = unprintableMm(doc.pages[p].sizeMm);
        std::vector<size_t> tooLong;
        ok = keepPageInArea(doc.pages[p], margins, lost, &tooLong) && ok;
        if (tooLong.empty())
            continue;
        // A list set smaller with the page may no longer hold all its lines:
        // what its box holds stays, the rest goes on to sheets of its own
        // right after it, as a layout continues a list that is too long.
        const QSizeF size = doc.pages[p].sizeMm;
        const QRectF area = QRectF(QPointF(0, 0), size).marginsRemoved(margins);
        std::vector<Page> sheets;
        for (size_t index : tooLong) {
            Item& memo = doc.pages[p].items[index];
            // Its box may reach past its lines and out of the area: only
            // what the area holds is kept on the page.
            memo.box = memo.box.intersected(area);
            const int cap = memoCapacity(memo.font, memo.box.height());
            const int needed = inkedLineCount(memo.lines);
            const double lh = memoLineHeightMm(memo.font);
            const int perSheet = memoCapacity(memo.font, area.height() - 7);
            if (cap < 2 || perSheet < 1 || memo.box.width() > area.width() + 1e-6) {
                ok = false;
                if (lost)
                    *lost << memo.lines.mid(cap);
                continue;
            }
            QStringList rest = memo.lines.mid(cap - 1, needed - (cap - 1));
            memo.lines = memo.lines.mid(0, cap - 1);
            memo.lines << Lng(QStringLiteral("STR_SIGUE_EN_HOJA"), QStringLiteral("... SIGUE EN LA HOJA %1"))
                              .arg(p + 2 + sheets.size());
            // The line saying where the rest went fits like any other.
            if (const BoxFit fit = fitToBox(memo); !fit.lost.isEmpty() || !memoFits(memo)) {
                ok = false;
                if (lost)
                    *lost << fit.lost << memo.lines.mid(memoCapacity(memo.font, memo.box.height()));
            }
            while (!rest.isEmpty()) {
                Page sheet;
                sheet.sizeMm = size;
                sheet.add(textItem(QStringLiteral("QRContinuacion"), QRectF(area.left(), area.top(), area.width(), 5),
                                   doc.title + QStringLiteral("   ")
                                       + Lng(QStringLiteral("STR_CONTINUACION"), QStringLiteral("CONTINUACIÓN")),
                                   FontSpec{QStringLiteral("Arial"), 9, true, false}));
                const QStringList part = rest.mid(0, perSheet);
                rest = rest.mid(part.size());
                Item cont = memo;
                cont.name = QStringLiteral("QRContinua") + memo.name;
                cont.lines = part;
                cont.box = QRectF(area.left(), area.top() + 7, memo.box.width(), lh * part.size() + 0.01);
                sheet.add(cont);
                sheets.push_back(std::move(sheet));
            }
        }
        doc.pages.insert(doc.pages.begin() + long(p) + 1, std::make_move_iterator(sheets.begin()),
                         std::make_move_iterator(sheets.end()));
        p += sheets.size();
    }
    return ok;
}

bool writePdf(const Document& doc, const QString& fileName, QString* error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    bool ok = false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(doc.title);
        writer.setCreator(QStringLiteral("Qorv"));
        writer.setResolution(int(kMeasureDpi));
        ok = renderDocument(writer, doc, error);
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace qorv::labels

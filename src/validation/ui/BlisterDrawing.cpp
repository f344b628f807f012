/*
 * Draws a weekly blister as a disc or as a grid, from the front or the back, and tells which cell
 * the mouse is on. Cells are numbered from 1 day by day, four takes to a day, even when the night
 * cells are left out; the centre is an extra cell of the round view. Setters store the look and
 * ask for a repaint. Positions are worked out in fixed design units: paintEvent scales the painter
 * to the widget, and cellAt converts the mouse position back, so drawing and hit testing use the
 * same rectangles.
 */
#include "validation/ui/BlisterDrawing.h"

#include "base/Language.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace qorv {

namespace {

// Design sizes in pixels; the drawing is scaled to the widget, keeping its
// proportions.
constexpr double kRoundW = 540;
constexpr double kRoundH = 486;
// The disc is 476 across, which leaves 5 above and below it in the 486 of height and 32 at either
// side.
constexpr double kDiscR = 238;
constexpr double kBandInner = 204;
// The rings must not run into each other. Cells centred at 178 with a radius of 16 reach from 162
// to 194, inside the day band that starts at 204; the marks at 146 with a radius of 8 end at 154.
// With 28 cells the centres are about 40 apart, leaving some 8 between neighbours.
constexpr double kRingR = 178;
constexpr double kMarkRingR = 146;
constexpr double kCellD = 32;
constexpr double kMarkD = 16;
constexpr double kCentreD = 58;

constexpr double kMargin = 10;
constexpr double kBandW = 110; // day band beside the rows
constexpr double kTitleH = 30; // take titles above the columns
constexpr double kPitchW = 100; // cell pitch
constexpr double kPitchH = 45;
// Smaller than the pitch by 10 both ways, so a cell keeps 5 free on each side.
constexpr double kSquareCellW = 90;
constexpr double kSquareCellH = 35;

constexpr double kPi = 3.14159265358979323846;

// Both ends are included, so the cell array needs kCells + 1 entries.
bool validCell(int n)
{
    return n >= 0 && n <= BlisterDrawing::kCells;
}

// The largest font up to `maxPx` pixels in which every line of `text` fits
// `width`.
QFont fittedFont(QFont font, const QString& text, double width, double height, double maxPx)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Tries whole pixel sizes downwards, from 14 to 7 for a maximum of 14. If none fits, size 6 is
    // returned even though the text may still overflow.
    for (double px = maxPx; px > 6; px -= 1) {
        font.setPixelSize(int(px));
        const QFontMetricsF fm(font);
        // Two pixels of excess height are tolerated, because a font's line height includes room
        // that most texts do not fill.
        bool fits = fm.height() * lines.size() <= height + 2;
        for (const QString& line : lines)
            fits = fits && fm.horizontalAdvance(line) <= width;
        if (fits)
            return font;
    }
    font.setPixelSize(6);
    return font;
}

} // namespace

QColor BlisterDrawing::outlineColour()
{
    return QColor(0x4E, 0x68, 0x9A);
}

QColor BlisterDrawing::dayBandColour()
{
    return QColor(0x04, 0xAF, 0xE1);
}

QColor BlisterDrawing::markedColour()
{
    return QColor(0x1F, 0x2F, 0x5F);
}

QStringList BlisterDrawing::defaultDayNames()
{
    return {Lng(QStringLiteral("STR_CLUNES"), QStringLiteral("LUNES")),
            Lng(QStringLiteral("STR_CMARTES"), QStringLiteral("MARTES")),
            Lng(QStringLiteral("STR_CMIERCOLES"), QStringLiteral("MIERCOLES")),
            Lng(QStringLiteral("STR_CJUEVES"), QStringLiteral("JUEVES")),
            Lng(QStringLiteral("STR_CVIERNES"), QStringLiteral("VIERNES")),
            Lng(QStringLiteral("STR_CSABADO"), QStringLiteral("SABADO")),
            Lng(QStringLiteral("STR_CDOMINGO"), QStringLiteral("DOMINGO"))};
}

QStringList BlisterDrawing::defaultTakeNames()
{
    // The position counts, not the key: the third entry titles the third take of a day and the
    // fourth the night, whatever word the key contains.
    return {Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO")),
            Lng(QStringLiteral("STR_CCOMIDA"), QStringLiteral("COMIDA")),
            Lng(QStringLiteral("STR_CMERIENDA"), QStringLiteral("CENA")),
            Lng(QStringLiteral("STR_CCENA"), QStringLiteral("NOCHE"))};
}

BlisterDrawing::BlisterDrawing(QWidget* parent)
    : QWidget(parent)
    , m_dayNames(defaultDayNames())
    , m_takeNames(defaultTakeNames())
{
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Comes after the name lists and default members exist, and gives the cells the visibility
    // that fits the initial form.
    clearCells();
}

void BlisterDrawing::setView(View view)
{
    m_view = view;
    // The size hints depend on the view, so the layout has to ask for them again.
    updateGeometry();
    update();
}

// The back is a mirror image of the same size, so a repaint is enough and the layout is not
// disturbed.
void BlisterDrawing::setSide(Side side)
{
    m_side = side;
    update();
}

// Rewrites the visible flag of the night cells, so a value set earlier through setCellVisible is
// lost for them; the other cells keep theirs.
void BlisterDrawing::setForm(Form form)
{
    m_form = form;
    for (int n = 1; n <= kCells; ++n)
        if (isNight(n))
            m_cells[n].visible = m_form == Form::Cells28;
    updateGeometry();
    update();
}

void BlisterDrawing::setSquareLayout(SquareLayout layout)
{
    m_layout = layout;
    updateGeometry();
    update();
}

// Back to the default look, texts, marks and hints included. Day cells hidden one by one become
// visible again, night cells follow the form, and the centre keeps the visibility it had.
void BlisterDrawing::clearCells()
{
    for (int n = 0; n <= kCells; ++n) {
        CellLook look;
        look.visible = n == kCentre ? m_cells[n].visible : !(m_form == Form::Cells21 && isNight(n));
        m_cells[n] = look;
    }
    update();
}

// A number out of range gives a default look instead of reading past the array.
BlisterDrawing::CellLook BlisterDrawing::cell(int n) const
{
    return validCell(n) ? m_cells[n] : CellLook{};
}

// Replaces the whole look, the visible flag and hint too. To change a few fields, start from
// cell(n). Like the setters below, it ignores a number out of range.
void BlisterDrawing::setCell(int n, const CellLook& look)
{
    if (!validCell(n))
        return;
    m_cells[n] = look;
    update();
}

void BlisterDrawing::setCellText(int n, const QString& text)
{
    if (!validCell(n))
        return;
    m_cells[n].text = text;
    update();
}

void BlisterDrawing::setCellParts(int n, const QString& parts)
{
    if (!validCell(n))
        return;
    m_cells[n].parts = parts;
    update();
}

void BlisterDrawing::setCellFill(int n, const QColor& fill)
{
    if (!validCell(n))
        return;
    m_cells[n].fill = fill;
    update();
}

// A width of 0 or less draws no outline at all.
void BlisterDrawing::setCellOutline(int n, const QColor& colour, int width)
{
    if (!validCell(n))
        return;
    m_cells[n].outline = colour;
    m_cells[n].outlineWidth = width;
    update();
}

void BlisterDrawing::setCellMarked(int n, bool marked)
{
    if (!validCell(n))
        return;
    m_cells[n].marked = marked;
    update();
}

void BlisterDrawing::setCellMarkShown(int n, bool shown)
{
    if (!validCell(n))
        return;
    m_cells[n].markShown = shown;
    update();
}

void BlisterDrawing::setCellVisible(int n, bool visible)
{
    if (!validCell(n))
        return;
    m_cells[n].visible = visible;
    update();
}

// The first value goes to cell 1, the second to cell 2 and so on; missing values blank their cells
// and surplus ones are dropped. Zeros are blanked too: "1;0;;0.5" writes "1" in cell 1 and "0.5"
// in cell 4 and empties the rest. Text that is not a number is kept as it stands.
void BlisterDrawing::setCellTexts(const QString& list28)
{
    const QStringList values = list28.split(QLatin1Char(';'));
    for (int n = 1; n <= kCells; ++n) {
        const QString v = n - 1 < values.size() ? values.at(n - 1).trimmed() : QString();
        bool ok = false;
        const double d = v.toDouble(&ok);
        m_cells[n].text = (v.isEmpty() || (ok && d == 0)) ? QString() : v;
    }
    update();
}

void BlisterDrawing::clearMarks()
{
    for (auto& c : m_cells)
        c.marked = false;
    update();
}

// Separate from the centre cell's own visible flag: cellDrawn wants both, and the round view as
// well.
void BlisterDrawing::setCentreShown(bool shown)
{
    m_centreShown = shown;
    update();
}

// Padded to seven entries, so a short list leaves bands unnamed; names after the seventh are not
// used.
void BlisterDrawing::setDayNames(const QStringList& names)
{
    m_dayNames = names;
    while (m_dayNames.size() < 7)
        m_dayNames << QString();
    update();
}

void BlisterDrawing::setTakeNames(const QStringList& names)
{
    m_takeNames = names;
    while (m_takeNames.size() < 4)
        m_takeNames << QString();
    update();
}

// Takes the place of the drawn disc and day bands in the round view; a null image brings them
// back. The cells are painted on top either way.
void BlisterDrawing::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

// For the grid it follows from the layout and the takes shown. Four takes give 530 by 365 with
// days in rows, and 830 by 230 with days in columns.
QSizeF BlisterDrawing::designSize() const
{
    if (m_view == View::Round)
        return {kRoundW, kRoundH};
    const int takes = takesShown();
    if (m_layout == SquareLayout::DaysInRows)
        return {2 * kMargin + kBandW + takes * kPitchW, 2 * kMargin + kTitleH + 7 * kPitchH};
    return {2 * kMargin + kBandW + 7 * kPitchW, 2 * kMargin + kTitleH + takes * kPitchH};
}

QSize BlisterDrawing::sizeHint() const
{
    return designSize().toSize();
}

QSize BlisterDrawing::minimumSizeHint() const
{
    return (designSize() / 2).toSize();
}

// The smaller ratio wins, so the drawing fits both ways undistorted. A round view in a widget of
// 1080 by 486 has ratios 2 and 1 and gets 1. A widget without size answers 1, which keeps toDesign
// from dividing by zero.
double BlisterDrawing::scale() const
{
    const QSizeF d = designSize();
    if (width() <= 0 || height() <= 0)
        return 1;
    return std::min(width() / d.width(), height() / d.height());
}

// Centres the drawing in the space left over: in a widget of 1080 by 486 the round view starts at
// x 270, y 0.
QPointF BlisterDrawing::offset() const
{
    const QSizeF d = designSize() * scale();
    return {(width() - d.width()) / 2, (height() - d.height()) / 2};
}

// The inverse of the translate and scale in paintEvent; the two must change together.
QPointF BlisterDrawing::toDesign(const QPointF& widgetPos) const
{
    return (widgetPos - offset()) / scale();
}

// The one test shared by painting, hit testing and cellRect, so a cell that is not seen cannot be
// clicked either. In the 21-cell form a night cell stays out even if its visible flag was set by
// hand.
bool BlisterDrawing::cellDrawn(int n) const
{
    if (!validCell(n) || !m_cells[n].visible)
        return false;
    if (n == kCentre)
        return m_view == View::Round && m_centreShown;
    if (m_form == Form::Cells21 && isNight(n))
        return false;
    return true;
}

// Beware of the order: the point holds the row in x and the column in y. Cell 7 is day 1, take 2
// (both from 0), so with days in rows it is at row 1, column 2; from the back with four takes, at
// column 1. With days in columns it is at row 2, column 1, or column 5 from the back.
QPoint BlisterDrawing::gridPos(int n) const
{
    const int day = (n - 1) / 4;
    int take = (n - 1) % 4;
    const int takes = takesShown();
    if (m_layout == SquareLayout::DaysInRows) {
        // Back: the take columns in reverse order (night first).
        const int col = m_side == Side::Back ? takes - 1 - take : take;
        return {day, col};
    }
    const int col = m_side == Side::Back ? 6 - day : day;
    return {take, col};
}

// Design units, whether or not the cell is drawn; callers that care ask cellDrawn first.
QRectF BlisterDrawing::designCellRect(int n) const
{
    if (!validCell(n))
        return {};
    if (m_view == View::Round) {
        QPointF c(kRoundW / 2, kRoundH / 2);
        if (n == kCentre)
            return {c.x() - kCentreD / 2, c.y() - kCentreD / 2, kCentreD, kCentreD};
        double huecos = kCells;
        double pos = n - 1;
        // With the nights left out, the numbers keep their gaps but the ring must not. Cell 5, the
        // first of the second day, takes place 3 and cell 7 takes place 5, counted from 0.
        if (m_form == Form::Cells21) {
            huecos = 21;
            // The day's place among the 21 cells: whole days of three.
            const int enElAnillo = ((n - 1) / 4) * 3 + (n - 1) % 4;
            pos = enElAnillo;
        }
        // Clockwise on screen from just left of the bottom (y grows down,
        // so a growing angle turns clockwise).
        const double a = (90.0 + (pos + 0.5) * 360.0 / huecos) * kPi / 180.0;
        // Cell 1 of 28 is at about 96.4 degrees, which puts its centre near x 250, y 420. From the
        // back x is mirrored to about 290 and y stays.
        double x = c.x() + kRingR * std::cos(a);
        const double y = c.y() + kRingR * std::sin(a);
        if (m_side == Side::Back)
            x = kRoundW - x;
        return {x - kCellD / 2, y - kCellD / 2, kCellD, kCellD};
    }
    // The grid has no centre cell, and its number would give gridPos a meaningless place.
    if (n == kCentre)
        return {};
    const QPoint g = gridPos(n);
    // The column is in g.y() and the row in g.x(). With days in rows, cell 1 seen from the front
    // starts at x 125, y 45.
    const double x = kMargin + kBandW + g.y() * kPitchW + (kPitchW - kSquareCellW) / 2;
    const double y = kMargin + kTitleH + g.x() * kPitchH + (kPitchH - kSquareCellH) / 2;
    return {x, y, kSquareCellW, kSquareCellH};
}

QRectF BlisterDrawing::designMarkRect(int n) const
{
    if (!validCell(n))
        return {};
    if (m_view == View::Round) {
        const QPointF c(kRoundW / 2, kRoundH / 2);
        if (n == kCentre)
            return {c.x() - kMarkD / 2, c.y() + kCentreD / 2 + 4, kMarkD, kMarkD};
        // The mark lies on the line from the disc's centre to the cell, pulled in to the mark
        // ring. As the cell's rectangle is already mirrored for the back, nothing more is needed
        // here. The centre cell has returned above, so the length is not zero.
        const QRectF r = designCellRect(n);
        const QPointF v = r.center() - c;
        const double len = std::hypot(v.x(), v.y());
        const QPointF m = c + v * (kMarkRingR / len);
        return {m.x() - kMarkD / 2, m.y() - kMarkD / 2, kMarkD, kMarkD};
    }
    const QRectF r = designCellRect(n);
    if (r.isEmpty())
        return {};
    // In the grid the mark sits inside the cell, 5 from its right edge and halfway down.
    const double d = 12;
    return {r.right() - d - 5, r.center().y() - d / 2, d, d};
}

// The cell in widget pixels, for placing something over it; empty when the cell is not drawn.
QRectF BlisterDrawing::cellRect(int n) const
{
    if (!cellDrawn(n))
        return {};
    const QRectF d = designCellRect(n);
    const double s = scale();
    return {offset() + d.topLeft() * s, d.size() * s};
}

// Gives -1 between cells. In the round view the distance to the cell's centre decides, so the
// corners of its rectangle do not count, and a ring cell's mark lies outside its hit area. In the
// grid the mark is part of the cell.
int BlisterDrawing::cellAt(const QPointF& pos) const
{
    const QPointF d = toDesign(pos);
    for (int n = 0; n <= kCells; ++n) {
        if (!cellDrawn(n))
            continue;
        const QRectF r = designCellRect(n);
        if (m_view == View::Round) {
            const QPointF v = d - r.center();
            if (std::hypot(v.x(), v.y()) <= r.width() / 2)
                return n;
        } else if (r.contains(d)) {
            return n;
        }
    }
    return -1;
}

void BlisterDrawing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The offset is in widget pixels, so it has to be applied before the scale; the other way
    // round it would be scaled too.
    p.translate(offset());
    p.scale(scale(), scale());
    if (m_view == View::Round)
        paintRound(p);
    else
        paintSquare(p);
}

void BlisterDrawing::paintRound(QPainter& p)
{
    const QPointF c(kRoundW / 2, kRoundH / 2);
    if (!m_picture.isNull()) {
        const QRectF target(0, 0, kRoundW, kRoundH);
        // Scaled to fit without distortion, then centred, so a picture of other proportions leaves
        // free strips.
        QImage pic = m_picture.scaled(target.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (m_side == Side::Back)
            pic = pic.mirrored(true, false);
        p.drawImage(QPointF(c.x() - pic.width() / 2.0, c.y() - pic.height() / 2.0), pic);
    } else {
        // The blister disc with one band per day around the cells.
        p.setPen(QPen(outlineColour(), 2));
        p.setBrush(QColor(0xF3, 0xF5, 0xF9));
        p.drawEllipse(c, kDiscR, kDiscR);
        const double huecos = m_form == Form::Cells21 ? 21 : 28;
        // Three or four cells a day, which comes to the same band of 360 / 7, about 51.4 degrees,
        // in both forms. A band thus always spans its own day's cells.
        const double perDay = huecos / 7;
        const QColor band = m_side == Side::Front ? dayBandColour() : QColor(Qt::white);
        QFont dayFont = font();
        dayFont.setBold(true);
        for (int day = 0; day < 7; ++day) {
            const double start = 90.0 + day * perDay * 360.0 / huecos;
            const double span = perDay * 360.0 / huecos;
            QPainterPath sector;
            // From radius and angle to a point, mirrored for the back exactly as designCellRect
            // does, so bands and cells stay together.
            auto pt = [&](double r, double deg) {
                const double a = deg * kPi / 180.0;
                double x = c.x() + r * std::cos(a);
                if (m_side == Side::Back)
                    x = kRoundW - x;
                return QPointF(x, c.y() + r * std::sin(a));
            };
            // Out along the outer arc and back along the inner one, in 16 straight steps of about
            // 3.2 degrees, short enough to look round.
            sector.moveTo(pt(kBandInner, start));
            const int steps = 16;
            for (int i = 0; i <= steps; ++i)
                sector.lineTo(pt(kDiscR - 2, start + span * i / steps));
            for (int i = steps; i >= 0; --i)
                sector.lineTo(pt(kBandInner, start + span * i / steps));
            sector.closeSubpath();
            QColor fill = band;
            if (day % 2 == 1)
                fill = m_side == Side::Front ? band.lighter(130) : QColor(0xE8, 0xEC, 0xF4);
            p.setPen(QPen(outlineColour(), 1));
            p.setBrush(fill);
            p.drawPath(sector);
            // The day's name follows the band, never upside down.
            const double mid = start + span / 2;
            const QPointF at = pt((kBandInner + kDiscR) / 2, mid);
            // Mirroring turns an angle a into 180 - a. The result is brought into the range above
            // -180 up to 180, and beyond 90 either way the text is turned by half a circle. Day 3
            // at the top has its middle at 270, so 180 becomes 360 and the name reads upright.
            double rot = (m_side == Side::Back ? 180.0 - mid : mid) - 90.0;
            while (rot > 180)
                rot -= 360;
            while (rot <= -180)
                rot += 360;
            if (std::abs(rot) > 90)
                rot += 180;
            const QString name = m_dayNames.value(day);
            // Length of the band along its middle radius, less 10 for air: about 188.
            const double arc = (kBandInner + kDiscR) / 2 * span * kPi / 180.0 - 10;
            // Saved for each day, or the shifts and turns would add up from one name to the next.
            p.save();
            p.translate(at);
            p.rotate(rot);
            p.setFont(fittedFont(dayFont, name, arc, kDiscR - kBandInner - 6, 14));
            p.setPen(m_side == Side::Front ? QColor(Qt::white) : outlineColour());
            p.drawText(QRectF(-arc / 2, -12, arc, 24), Qt::AlignCenter, name);
            p.restore();
        }
        p.setPen(QPen(outlineColour(), 1));
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(c, kCentreD / 2 + 22, kCentreD / 2 + 22);
    }
    // Cells first, then the centre, and the badges in a pass of their own: a badge sticks out over
    // the next cell, which would otherwise be painted over it.
    for (int n = 1; n <= kCells; ++n)
        if (cellDrawn(n))
            paintCell(p, n, true);
    if (cellDrawn(kCentre))
        paintCell(p, kCentre, true);
    for (int n = 0; n <= kCells; ++n)
        if (cellDrawn(n))
            paintParts(p, n);
}

// Titles are placed here with the same pitches and the same reversal as gridPos and
// designCellRect; a change in one place needs the other, or the titles will stand over the wrong
// cells.
void BlisterDrawing::paintSquare(QPainter& p)
{
    const int takes = takesShown();
    const bool rows = m_layout == SquareLayout::DaysInRows;
    const QColor band = m_side == Side::Front ? dayBandColour() : QColor(Qt::white);
    QFont bold = font();
    bold.setBold(true);
    // Day bands: beside each row (days in rows) or above each column.
    for (int day = 0; day < 7; ++day) {
        QRectF r;
        if (rows) {
            r = QRectF(kMargin, kMargin + kTitleH + day * kPitchH + 3, kBandW - 8, kPitchH - 6);
        } else {
            // Seen from the back, what runs across is reversed: the days here, the takes when the
            // days are in rows. The rows keep their order.
            const int col = m_side == Side::Back ? 6 - day : day;
            r = QRectF(kMargin + kBandW + col * kPitchW + 3, kMargin, kPitchW - 6, kTitleH - 4);
        }
        p.setPen(QPen(m_side == Side::Front ? band : outlineColour(), 1));
        p.setBrush(band);
        p.drawRoundedRect(r, 5, 5);
        const QString name = m_dayNames.value(day);
        p.setFont(fittedFont(bold, name, r.width() - 6, r.height(), 13));
        p.setPen(m_side == Side::Front ? QColor(Qt::white) : outlineColour());
        p.drawText(r, Qt::AlignCenter, name);
    }
    // Take titles: above each column (days in rows) or beside each row.
    for (int take = 0; take < takes; ++take) {
        QRectF r;
        if (rows) {
            const int col = m_side == Side::Back ? takes - 1 - take : take;
            r = QRectF(kMargin + kBandW + col * kPitchW, kMargin, kPitchW, kTitleH - 4);
        } else {
            r = QRectF(kMargin, kMargin + kTitleH + take * kPitchH, kBandW - 8, kPitchH);
        }
        const QString name = m_takeNames.value(take);
        p.setFont(fittedFont(bold, name, r.width() - 6, r.height(), 13));
        p.setPen(outlineColour());
        p.drawText(r, Qt::AlignCenter, name);
    }
    for (int n = 1; n <= kCells; ++n)
        if (cellDrawn(n))
            paintCell(p, n, false);
    // A second pass again, so that no later cell covers a badge.
    for (int n = 1; n <= kCells; ++n)
        if (cellDrawn(n))
            paintParts(p, n);
}

void BlisterDrawing::paintCell(QPainter& p, int n, bool round)
{
    const CellLook& look = m_cells[n];
    const QRectF r = designCellRect(n);
    QPen pen(look.outline, look.outlineWidth);
    // A QPen of width 0 still draws a hairline, so no outline needs the style NoPen.
    p.setPen(look.outlineWidth > 0 ? pen : QPen(Qt::NoPen));
    p.setBrush(look.fill);
    if (round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 8, 8);
    if (look.markShown) {
        p.setPen(QPen(outlineColour(), 1));
        p.setBrush(look.marked ? markedColour() : QColor(Qt::white));
        p.drawEllipse(designMarkRect(n));
    }
    if (!look.text.isEmpty()) {
        QFont f = font();
        f.setBold(true);
        QRectF textRect = r;
        // The text must end before the mark. A cell 90 wide keeps 64 for it: 18 go to the mark and
        // its gap, and 4 to the inset at each side. In the round view the mark is outside the cell
        // and takes nothing away.
        if (!round && look.markShown)
            textRect.setRight(designMarkRect(n).left() - 1);
        const double inset = round ? 3 : 4;
        textRect.adjust(inset, 0, -inset, 0);
        p.setFont(fittedFont(f, look.text, textRect.width(), textRect.height(), round ? 16 : 18));
        p.setPen(look.textColour);
        p.drawText(textRect, Qt::AlignCenter, look.text);
    }
}

void BlisterDrawing::paintParts(QPainter& p, int n)
{
    const CellLook& look = m_cells[n];
    const QRectF r = designCellRect(n);
    // Without a text in the cell, the parts are not shown.
    if (!look.parts.isEmpty() && !look.text.isEmpty()) {
        // A badge over the cell's upper right edge, drawn over the
        // neighbours: the count is of pieces, and half a tablet must not
        // pass for a whole one.
        QFont f = font();
        f.setBold(true);
        const double h = r.height() * 0.55;
        // Up to two characters may use 2.2 times the badge's height, longer texts 3.2 times,
        // before the font has to shrink.
        const QFont fitted = fittedFont(f, look.parts, h * (look.parts.size() > 2 ? 3.2 : 2.2), h, 14);
        // At least as wide as it is high, so a single character sits in a circle.
        const double w = std::max(h, QFontMetricsF(fitted).horizontalAdvance(look.parts) + 6);
        const QRectF badge(r.right() - w * 0.6, r.top() - h * 0.35, w, h);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(QColor(0xC0, 0, 0));
        p.drawRoundedRect(badge, h / 2, h / 2);
        p.setFont(fitted);
        // The white pen of the border also colours the text.
        p.drawText(badge, Qt::AlignCenter, look.parts);
    }
}

// Any mouse button counts. A double click first sends cellClicked for its first press and then
// cellDoubleClicked, so a handler of the single click must bear being run before the other.
void BlisterDrawing::mousePressEvent(QMouseEvent* event)
{
    const int n = cellAt(event->position());
    if (n >= 0)
        emit cellClicked(n);
    QWidget::mousePressEvent(event);
}

void BlisterDrawing::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int n = cellAt(event->position());
    if (n >= 0)
        emit cellDoubleClicked(n);
    QWidget::mouseDoubleClickEvent(event);
}

void BlisterDrawing::mouseMoveEvent(QMouseEvent* event)
{
    const int n = cellAt(event->position());
    // Signals a change of cell, not every movement. Moving into a gap is remembered without a
    // signal, so coming back to the same cell is announced again.
    if (n != m_hovered) {
        m_hovered = n;
        if (n >= 0)
            emit cellHovered(n);
    }
    QWidget::mouseMoveEvent(event);
}

void BlisterDrawing::leaveEvent(QEvent* event)
{
    // Forgotten on leaving, so that entering again over the same cell emits cellHovered.
    m_hovered = -1;
    QWidget::leaveEvent(event);
}

bool BlisterDrawing::event(QEvent* event)
{
    // Hints belong to cells, not to the widget, so the tooltip is handled here. Over a gap or a
    // cell without a hint, an open tip is hidden, and the event counts as handled in both cases.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int n = cellAt(help->pos());
        const QString tip = n >= 0 ? m_cells[n].hint : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace qorv

#include "moc_BlisterDrawing.cpp"

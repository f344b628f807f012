// The lid labels: the round lid (A4 portrait: the load's lot summary with,
// when asked, the lid label itself at the foot of the sheet) and the square
// lid (A4 landscape: the same list under the identification block printed
// twice side by side). Both list the medication outside the blister, then
// the blistered medication per lot and posology line, with quantities and
// warnings under their row.
#include "base/Language.h"
#include "labels/Banded.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/LotList.h"
#include "labels/PrintHooks.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qorv::labels {

using namespace detail;

namespace {

// Form pixels (96 per inch) in millimetres: the detail rules are given so.
constexpr double lidPx(double px)
{
    // An inch is 25.4 mm, so 17 px gives about 4.50 mm and 32 px about 8.47 mm. Results stay
    // fractional, since nothing is rounded to whole units here.
    return px * 25.4 / 96.0;
}

const QColor kLidMaroon(128, 0, 0);

// Colour is set on the finished item because textItem is not given one. Several callers pass white
// to blank a field: the item stays in the band under its name, but cannot be seen on white paper.
Item lidText(const QString& name, double x, double y, double w, double h, const QString& text, const FontSpec& f,
             Qt::Alignment a = Qt::AlignLeft, const QColor& c = Qt::black)
{
    Item i = textItem(name, QRectF(x, y, w, h), text, f, a);
    i.color = c;
    return i;
}

// The warning sign shown before a row's warnings: our own drawing.
Item lidWarningSign(double x, double y, double size)
{
    // A closed triangle filling a square of the given size, then two upright strokes on its middle
    // line for the exclamation mark. Each stroke needs its own moveTo, otherwise it would be
    // joined to the shape before it.
    QPainterPath p;
    p.moveTo(x + size / 2, y);
    p.lineTo(x + size, y + size);
    p.lineTo(x, y + size);
    p.closeSubpath();
    p.moveTo(x + size / 2, y + size * 0.3);
    p.lineTo(x + size / 2, y + size * 0.7);
    p.moveTo(x + size / 2, y + size * 0.8);
    p.lineTo(x + size / 2, y + size * 0.88);
    Item i = pathItem(QStringLiteral("ImgAviso"), p, 0.3);
    i.color = kLidMaroon;
    return i;
}

// Where the detail fields of a lid sit (millimetres in the band).
struct LidDetailGeometry {
    // There is no desc1X because the blistered description starts at medi1X, on the line under the
    // name.
    double medi0X, medi0W, desc0X, desc0W; // outside the blister
    double medi1X, medi1W, desc1W; // blistered
    double posoX, posoW;
    // These six must rise from left to right: lidDetailBand takes the width of a field as the
    // distance to the next one, so a swapped pair would give a negative width. Only the quantity
    // at cantX has a fixed width, 14 mm.
    double loteCapX, loteX, caduCapX, caduX, cantCapX, cantX;
    double avisoX, avisoW;
    // The small font also decides where a long posology is wrapped and how tall the warning lines
    // are, so changing it changes row heights as well as looks.
    FontSpec name, small;
};

// The band of one row and its height (the second-line fields at 17 px, the
// warnings under the row growing the band by their height).
struct LidDetail {
    // Positions count from the top of the row's band, not from the page.
    BandItems items;
    double height = 0;
};

// Lays out one row completely, items and height together, before any paging is done. The name,
// description and posology columns must not overlap: on the round lid an unblistered description
// ends near 154.3 mm and the posology starts at 155.5 mm.
LidDetail lidDetailBand(const LotListRow& row, const LidDetailGeometry& g, const LabelSettings& s, bool withCaptions)
{
    LidDetail d;
    BandItems& out = d.items;
    // A posology wider than its column even in the smallest type (a long
    // weekly rule) goes on to further lines in its own type, broken after
    // its days, and what is under it in the row goes down as far.
    double extra = 0;
    // A copy of the small font used only for measuring. The min keeps the test from using a larger
    // type than the row's own when g.small is already below kFloorPoints. A text that passes is
    // still added in g.small on a single line.
    FontSpec floor = g.small;
    floor.points = std::min(g.small.points, kFloorPoints);
    if (textWidthMm(row.posologia, floor) <= g.posoW) {
        out.push_back(lidText(QStringLiteral("QRPoso"), g.posoX, 0, g.posoW, 3.6, row.posologia, g.small));
    } else {
        const QStringList lines = wrapParagraphs(row.posologia, g.small, g.posoW);
        // Never less than the 3.6 mm of a single line, so extra cannot be negative. Taking 3 mm a
        // line, three lines need 9.1 mm and everything placed below moves down by 5.5 mm.
        const double h = std::max(3.6, double(lines.size()) * memoLineHeightMm(g.small) + 0.1);
        out.push_back(memoItem(QStringLiteral("QRPoso"), QRectF(g.posoX, 0, g.posoW, h), lines, g.small));
        extra = h - 3.6;
    }
    // Top of the lot, expiry and quantity line, about 4.5 mm down plus the growth of the posology.
    // On the round lid the quantity, at 159 to 173 mm, lies under the posology column of 155.5 to
    // 207.5 mm, so without extra the two would print over each other.
    const double second = lidPx(17) + extra;
    double avisoTop = lidPx(37) + extra, signTop = lidPx(34) + extra;
    // Rows outside the blister are one line high: the description stands beside the name and there
    // is no lot, expiry, quantity or picture. Name and description stay at the top when the
    // posology wraps, as they have columns of their own; only the warning and the height move
    // down.
    if (row.spd == 0) {
        d.height = lidPx(15) + extra;
        out.push_back(lidText(QStringLiteral("QRMedi"), g.medi0X, 0, g.medi0W, 3.6, row.medicamento, g.name));
        out.push_back(lidText(QStringLiteral("QRDesc"), g.desc0X, lidPx(3), g.desc0W, 3.4, row.descripcion, g.small));
        avisoTop = lidPx(17) + extra;
        signTop = lidPx(15) + extra;
    } else {
        // Both settings must be on, one held as text and the other as a number. The taller 32 px
        // band matches the height of the picture box, and it applies to a row even when no picture
        // is found for it.
        const bool pills = s.iVerPastilla == QLatin1String("1") && s.iPrintDibu == 1;
        d.height = (pills ? lidPx(32) : lidPx(30)) + extra;
        out.push_back(lidText(QStringLiteral("QRMedi"), g.medi1X, 0, g.medi1W, 3.6, row.medicamento, g.name));
        out.push_back(
            lidText(QStringLiteral("QRDesc"), g.medi1X, lidPx(19) + extra, g.desc1W, 3.4, row.descripcion, g.small));
        // The captions are printed in either case; withCaptions only decides whether they are
        // looked up through Lng or taken as the fixed default text.
        const auto cap = [&](const char* key, const char* def) {
            return withCaptions ? Lng(QLatin1String(key), QString::fromUtf8(def)) : QString::fromUtf8(def);
        };
        out.push_back(lidText(QStringLiteral("QRLLote"), g.loteCapX, second, g.loteX - g.loteCapX, 3.4,
                              cap("CAPTION_lOTE_M", "Lote :"), g.small));
        out.push_back(lidText(QStringLiteral("QRLote"), g.loteX, second, g.caduCapX - g.loteX, 3.4,
                              sinArrobas(row.lote), g.small));
        out.push_back(lidText(QStringLiteral("QRlCadu"), g.caduCapX, second, g.caduX - g.caduCapX, 3.4,
                              cap("CAPTION_CADUCIDAD_M", "Caducidad :"), g.small));
        out.push_back(lidText(QStringLiteral("QRCadu"), g.caduX, second, g.cantCapX - g.caduX, 3.4,
                              sinArrobas(row.caducidad), g.small));
        // iprintv16 hides the quantity (printed white).
        const QColor cant = s.iprintv16 == 1 ? QColor(Qt::white) : QColor(Qt::black);
        out.push_back(lidText(QStringLiteral("Lcantidad"), g.cantCapX, second, g.cantX - g.cantCapX, 3.4,
                              cap("CAPTION_CANTIDAD_M", "Cantidad"), g.small, Qt::AlignLeft, cant));
        out.push_back(lidText(QStringLiteral("QRCantidad"), g.cantX, second, 14, 3.4, cantidadTexto(row.cantidad),
                              g.small, Qt::AlignLeft, cant));
        if (pills) {
            // An idMedicamento that is not a number becomes 0 through toInt. A null image simply
            // leaves the picture out, without moving the other fields. The box starts 10 mm left
            // of the name and is 9 mm wide, which leaves a 1 mm gap.
            const QImage pill = pillPicture(row.idMedicamento.toInt(), Qt::white, 0, 2, 1);
            if (!pill.isNull()) {
                Item p = pictureItem(QStringLiteral("ImgPasti"), QRectF(g.medi1X - 10.0, 0, 9.0, lidPx(32)), pill,
                                     PictureRole::File);
                p.stretch = false;
                out.push_back(p);
            }
        }
    }
    if (!row.avisos.isEmpty()) {
        // The box starts with no height because the room needed depends on the number of warnings,
        // which is filled in below before fitting.
        Item aviso = memoItem(QStringLiteral("LavisoLin"), QRectF(g.avisoX, avisoTop, g.avisoW, 0), row.avisos,
                              g.small);
        aviso.color = kLidMaroon;
        // One line of height per warning has to be set before fitToBox, which would otherwise work
        // on an empty box. Afterwards the height is taken again from the lines and font of the
        // fitted item, since these may differ from what went in.
        aviso.box.setHeight(row.avisos.size() * memoLineHeightMm(g.small));
        fitToBox(aviso);
        aviso.box.setHeight(aviso.lines.size() * memoLineHeightMm(aviso.font));
        // The sign starts 20 px left of the text and is 18 px wide, leaving a gap of 2 px, about
        // half a millimetre.
        out.push_back(lidWarningSign(g.avisoX - lidPx(20), signTop, lidPx(18)));
        // The band must hold the warning text and also the sign, which can reach lower than a
        // single line. For an unblistered row with one 3 mm warning line the three candidates are
        // about 6.97, 8.00 and 9.23 mm, so the sign decides and the next row starts clear of it.
        d.height = std::max({d.height + aviso.box.height(), aviso.box.bottom() + 0.5, signTop + lidPx(18) + 0.5});
        out.push_back(aviso);
    }
    return d;
}

// The test here is for 1 while lidDetailBand tests for 0, so heading and row layout agree as long
// as spd is one of these two values. A further value would need a decision in both places.
QString lidGroupCaption(int spd)
{
    return spd == 1 ? Lng(QStringLiteral("STR_MED_EMBLISTADA"), QStringLiteral("MEDICACION EMBLISTADA"))
                    : Lng(QStringLiteral("STR_MED_NO_EMBLISTADA"), QStringLiteral("MEDICACION NO EMBLISTADA"));
}

// The banded report of a lid's list: the two groups (outside the blister,
// blistered), each headed by its caption at `captionX` and the column
// titles, then a band for each row; its pages are A4 with a 5 mm bottom
// margin.
BandedReport lidReport(const char* form, const QString& title, const QSizeF& paper, double marginLeft, double marginTop,
                       double captionX, const std::vector<LotListRow>& rows, const LidDetailGeometry& g,
                       const LabelSettings& s, bool withCaptions)
{
    // The rows are taken in the order given and not sorted here. Page header and footer are left
    // for the caller to fill in, as these differ between the two lids.
    BandedReport b;
    b.title = title;
    b.paperMm = paper;
    b.marginLeft = marginLeft;
    b.marginRight = 0;
    b.marginTop = marginTop;
    b.marginBottom = 5.0;
    b.rowCount = int(rows.size());
    // Held by shared pointers because the lambdas below are used after this function has returned,
    // when its locals are gone. They capture neither rows nor g by reference for the same reason.
    auto spd = std::make_shared<std::vector<int>>();
    auto details = std::make_shared<std::vector<LidDetail>>();
    for (const LotListRow& r : rows) {
        spd->push_back(r.spd);
        // Each row is laid out once, here. The height reported for paging and the items drawn
        // later come from the same LidDetail and cannot disagree.
        details->push_back(lidDetailBand(r, g, s, withCaptions));
    }
    b.groupKey = [spd](int row) { return QString::number((*spd)[size_t(row)]); };
    // The column titles start at 5.0 mm and are 3.4 mm high, so they end at 8.4 mm, just inside
    // the band.
    b.groupHeader.heightMm = 8.5;
    const QString medicamento = formCaption(form, "QRColMedicamento", "MEDICAMENTO");
    const QString posologia = formCaption(form, "QRColPosologia", "POSOLOGÍA");
    // The two column positions are copied into the lambda instead of keeping a reference to g.
    // Both groups have the medicine title at medi1X, although the unblistered names start further
    // left at medi0X.
    b.groupHeader.fill = [spd, captionX, medi1X = g.medi1X, posoX = g.posoX, medicamento,
                          posologia](BandItems& out, const BandInfo& info) {
        out.push_back(lidText(QStringLiteral("lbLISTER"), captionX, 0.3, 120, 5.2,
                              lidGroupCaption((*spd)[size_t(info.row)]), arial(12)));
        out.push_back(lidText(QStringLiteral("QRColMedicamento"), medi1X, 5.0, 40, 3.4, medicamento, arial(7)));
        out.push_back(lidText(QStringLiteral("QRColPosologia"), posoX, 5.0, 40, 3.4, posologia, arial(7)));
    };
    b.detailHeight = [details](int row) { return (*details)[size_t(row)].height; };
    // This assigns the stored items, replacing whatever the list held, whereas the other fill
    // functions append to it.
    b.detail.fill = [details](BandItems& out, const BandInfo& info) { out = (*details)[size_t(info.row)].items; };
    return b;
}

// The identification values both lids print.
struct LidHeader : LoadHeaderFields {
    QString preparadoPor, validadoPor, temp, humedad;
    // White is the starting value, so the QRSem field stays invisible unless lidHeaderValues turns
    // it black.
    QColor semColor = Qt::white;
};

LidHeader lidHeaderValues(LabelContext& ctx)
{
    LidHeader h;
    // Fills only the inherited part of the header; the lid's own fields keep their defaults until
    // they are set below.
    static_cast<LoadHeaderFields&>(h) = loadHeaderFields(ctx);
    // A sample stops here with empty names, temperature and humidity and a white semColor, so the
    // context is not asked for values that belong to a real load.
    if (ctx.input().sample())
        return h;
    h.semColor = ctx.settings().provincia19Marcada ? QColor(Qt::black) : QColor(Qt::white);
    h.preparadoPor = ctx.preparerName();
    h.validadoPor = ctx.validator();
    h.temp = ctx.temperature();
    h.humedad = ctx.humidity();
    return h;
}

// The identification block of the page header, at `x0` (the square lid
// prints it twice; the second copy's names end in `suffix`), its picture
// `logoX` from `x0`.
void lidIdentification(BandItems& out, const char* form, const LidHeader& h, double x0, const QString& suffix,
                       const FontSpec& f, double logoX)
{
    // The suffix goes only on item names. Captions are looked up with the plain name, so both
    // copies on the square lid show the same caption from one entry.
    const auto n = [&](const char* name) { return QLatin1String(name) + suffix; };
    const FontSpec cap = arial(f.points);
    out.push_back(lidText(n("QRFueraPaciente"), x0 + 2, 1.0, 105, 5.5, h.paciente, arial(12, true), Qt::AlignRight));
    // Lines are 4 mm apart, and 16.0 is left free in this table because the week needs two dates
    // and is written separately below. Captions end at x0 + 26 and values begin at x0 + 27.
    const struct {
        const char* capName;
        const char* capText;
        const char* name;
        QString value;
        double y;
    } rows[] = {
        {"QRLabelRef", "REFERNCIA", "QRFueraCodigo", h.codigo, 8.0},
        {"QRLabelBlister", "Nº BLISTER", "QRFueraBlister", h.blister, 12.0},
        {"QRLabelPreparacion", "F. PREPARACION", "QRFueraPreparado", h.preparado, 20.0},
    };
    for (const auto& r : rows) {
        out.push_back(
            lidText(n(r.capName), x0 + 2, r.y, 24, 3.6, formCaption(form, r.capName, r.capText), cap, Qt::AlignRight));
        out.push_back(lidText(n(r.name), x0 + 27, r.y, 45, 3.6, r.value, f));
    }
    out.push_back(lidText(n("QRLabelSemana"), x0 + 2, 16.0, 24, 3.6, formCaption(form, "QRLabelSemana", "SEMANA DEL"),
                          cap, Qt::AlignRight));
    // Start date, dash and end date are butted together: 27 to 44, 44 to 48 and 48 to 65 mm from
    // x0. Widening one of them means moving those after it.
    out.push_back(lidText(n("QRFueraInicio"), x0 + 27, 16.0, 17, 3.6, h.inicio, f));
    out.push_back(lidText(n("QRLabelGuion"), x0 + 44, 16.0, 4, 3.6, QStringLiteral("--"), f));
    out.push_back(lidText(n("QRFueraFin"), x0 + 48, 16.0, 17, 3.6, h.fin, f));
    out.push_back(lidText(n("QRSem"), x0 + 27, 24.0, 25, 3.6, h.sem, f, Qt::AlignLeft, h.semColor));
    // A photo gets an upright box and a logo a wide one. The 8 mm shift keeps both centred at
    // nearly the same place, 15.8 against 16.4 mm from logoX. With a logoX of 112 the wide box
    // ends at 144.8 mm, before the square lid's second copy at 148.5 mm.
    const QRectF logo = h.pic.isPhoto() ? QRectF(x0 + logoX + 8, 2, 15.6, 17.5) : QRectF(x0 + logoX, 2, 32.8, 12.4);
    if (!h.pic.image.isNull())
        out.push_back(pictureItem(n("QRFueraLogo"), logo, h.pic.image, h.pic.role));
}

// The two lids' detail places: the round lid's names in 8 point, the
// square lid's in 7.
const LidDetailGeometry kRoundLidGeometry{.medi0X = lidPx(25),
                                          .medi0W = lidPx(392),
                                          .desc0X = lidPx(449),
                                          .desc0W = lidPx(134),
                                          .medi1X = lidPx(125),
                                          .medi1W = lidPx(457),
                                          .desc1W = lidPx(191),
                                          .posoX = 155.5,
                                          .posoW = 52.0,
                                          .loteCapX = 85.0,
                                          .loteX = 94.0,
                                          .caduCapX = 117.0,
                                          .caduX = 132.0,
                                          .cantCapX = 147.0,
                                          .cantX = 159.0,
                                          .avisoX = lidPx(125),
                                          .avisoW = 170.0,
                                          .name = arial(8, true),
                                          .small = arial(7)};
// The wider sheet lets the quantity stand right of the posology, which ends at 206 mm, instead of
// below it as on the round lid. The pill picture still needs its 10 mm left of medi1X, which is
// about 12.2 mm here.
const LidDetailGeometry kSquareLidGeometry{.medi0X = lidPx(2),
                                           .medi0W = lidPx(300),
                                           .desc0X = lidPx(360),
                                           .desc0W = lidPx(150),
                                           .medi1X = lidPx(46),
                                           .medi1W = lidPx(457),
                                           .desc1W = lidPx(191),
                                           .posoX = 136.0,
                                           .posoW = 70.0,
                                           .loteCapX = 64.0,
                                           .loteX = 73.0,
                                           .caduCapX = 96.0,
                                           .caduX = 111.0,
                                           .cantCapX = 208.0,
                                           .cantX = 220.0,
                                           .avisoX = lidPx(46),
                                           .avisoW = 180.0,
                                           .name = arial(7, true),
                                           .small = arial(7)};

// The lid of the round blister drawn behind the sheet: the frame of the
// sheet and, at its foot, the lid's outline with the ring of its cells.
Item roundLidBackground(const QPointF& centre, double radius)
{
    // Coordinates are those of the whole page, not of a band. The frame ends at 206.6 mm across
    // and 292.3 mm down. The two circles are 1.5 mm apart, with the given radius belonging to the
    // outer one.
    QPainterPath p;
    p.addRoundedRect(QRectF(0.8, 19.8, 205.8, 272.5), 4, 4);
    p.addEllipse(centre, radius, radius);
    p.addEllipse(centre, radius - 1.5, radius - 1.5);
    Item i = pathItem(QStringLiteral("QRImgFondo"), p, 0.25);
    i.color = QColor(170, 170, 170);
    return i;
}

// The lines of the lid label's lists.
struct LidBlockLists {
    QStringList otros, medicamentos;
};

// Prepares the text of both lists on the lid label. The unblistered lines are composed here from
// the CDSOtros table, and the blistered ones come ready from lineasMedicamentosResumen. Without a
// CDSOtros table the first list is simply empty.
LidBlockLists lidBlockLists(const LabelContext& ctx)
{
    LidBlockLists l;
    const LabelSettings& s = ctx.settings();
    const bool pais3 = s.Pais == QLatin1String("3");
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            QString nombre = str(*t, r, "medicamento");
            // Either condition is enough to take the name through QuitarCodigo with the medicine's
            // id; the trim then removes blanks left at the ends. Otherwise the name is printed as
            // stored.
            if (pais3 || s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, str(*t, r, "idmedicamento")).trimmed();
            // A medicine with several posology lines repeats its name and description on each of
            // them. The column widths and separators add up to 84 characters and line up only in a
            // fixed-width font, which is why the lists are set in Courier.
            for (const QString& linea : posologyLines(str(*t, r, "posologia")))
                l.otros << fixedColumns({{nombre, 28, QStringLiteral("  ")},
                                         {str(*t, r, "descripcion"), 20, QStringLiteral("    ")},
                                         {linea.leftJustified(30), 30, {}}});
        }
    }
    l.medicamentos = lineasMedicamentosResumen(ctx);
    return l;
}

} // namespace

// The round lid: identification in the page header, the list, and at the
// foot the pharmacy, the doctor, the QR code and the lid label itself.
LayoutOutcome ImprimirEtiquetaTapaRedonda(LabelContext& ctx, bool preview, bool withLabelBlock)
{
    static const QString kLayout = QStringLiteral("Resumen Blister");
    // Checked before anything is gathered, so a refused label does no lookups for lists or codes.
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    const std::vector<LotListRow> rows = listaMedicamentosLote(ctx);
    const LidHeader h = lidHeaderValues(ctx);
    const LidDetailGeometry& g = kRoundLidGeometry;

    std::shared_ptr<const CodeSymbol> qr, dm;
    QImage groupLogo;
    // A sample gets neither codes nor group logo. The QR code follows iPrintQR, while the
    // DataMatrix depends only on the label block being asked for, since it is printed inside that
    // block.
    if (real) {
        if (s.iPrintQR != 0)
            qr = ctx.qrCode();
        groupLogo = ctx.groupLogo();
        if (withLabelBlock)
            dm = ctx.dataMatrix(true);
    }
    const LidBlockLists lists = real ? lidBlockLists(ctx) : LidBlockLists{};

    BandedReport b = lidReport("QREtiquetasForm_Listado_Lote", QStringLiteral("Lablel"), QSizeF(210, 297), 0, 15.0, 3,
                               rows, g, s, true);

    const FontSpec f8 = arial(8);
    b.pageHeader.heightMm = 28.3;
    // The fill functions of this layout capture the locals by reference, so the report may only be
    // used while this function is running. That holds because finishBanded is called below with b
    // and the locals still alive.
    b.pageHeader.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(shapeItem(QStringLiteral("QRBand1Arriba"), QRectF(0, 0, 210, 0), ShapeKind::HorizontalLine));
        out.push_back(shapeItem(QStringLiteral("QRBand1Abajo"), QRectF(0, 28.3, 210, 0), ShapeKind::HorizontalLine));
        // The picture right of the preparer and validator, clear of them.
        lidIdentification(out, "QREtiquetasForm_Listado_Lote", h, 0, QString(), f8, 170);
        // One colour for captions and values alike: with iPrintTyH off, the temperature and
        // humidity lines are there but white, and the lines around them keep their places.
        const QColor tyh = s.iPrintTyH == 1 ? QColor(Qt::black) : QColor(Qt::white);
        const struct {
            const char* capName;
            const char* cap;
            const char* name;
            QString value;
            double y;
            QColor color;
        } right[] = {
            {"QRLPreparadoPor", "PREPARADO POR", "lPreparadoPor", h.preparadoPor, 8.0, Qt::black},
            {"QRLValidadoPor", "VALIDADO POR", "LValidadoPor", h.validadoPor, 12.0, Qt::black},
            {"QRLTemp", "TEMPERATURA", "QRVTemp", real ? h.temp : QString(), 16.0, tyh},
            {"QRLHumedad", "HUMEDAD", "QRVHumedad", real ? h.humedad : QString(), 20.0, tyh},
        };
        for (const auto& r : right) {
            out.push_back(lidText(QLatin1String(r.capName), 74, r.y, 26, 3.6,
                                  formCaption("QREtiquetasForm_Listado_Lote", r.capName, r.cap), f8, Qt::AlignRight,
                                  r.color));
            out.push_back(lidText(QLatin1String(r.name), 101, r.y, 36, 3.6, r.value, f8, Qt::AlignLeft, r.color));
        }
        // The box starts at 14.5 mm, just below the wide logo of the identification block, which
        // ends at 14.4 mm. The two overlap slightly across, from 170 to 171.4 mm, so this vertical
        // order matters.
        if (!groupLogo.isNull())
            out.push_back(pictureItem(QStringLiteral("QRDentroCodigoBarras"), QRectF(146, 14.5, 25.4, 13.0), groupLogo,
                                      PictureRole::GroupLogo));
        out.push_back(lidText(QStringLiteral("cPaginasC"), 172, 23.5, 35, 3.6, pageOfPages(info.page, info.pageCount),
                              f8, Qt::AlignRight));
    };

    // The foot: pharmacy, doctor and QR code left, the lid label right in
    // the circle of the lid.
    const double footH = 98.7;
    // Centre of the lid within the footer band, at half its height. With a radius of 47 mm the
    // label spans 89 to 183 mm across and 2.35 to 96.35 mm down, clear of the pharmacy and doctor
    // texts, which end at 83 mm.
    const QPointF lid(136.0, 49.35);
    const double radius = 47.0;
    const FontSpec c5 = courier(5);
    b.pageFooter.heightMm = footH;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo&) {
        out.push_back(lidText(QStringLiteral("QRLFarmacia"), 3, 3, 40, 3.6,
                              formCaption("QREtiquetasForm_Listado_Lote", "QRLFarmacia", "FARMACIA"), arial(8, true)));
        out.push_back(lidText(QStringLiteral("QRFueraFarmacia"), 3, 7, 80, 3.6, s.ofNombre, f8));
        out.push_back(lidText(QStringLiteral("QRFueraTelefono"), 3, 11, 80, 3.6, s.ofTelefono, f8));
        out.push_back(
            lidText(QStringLiteral("QRDirFrama"), 3, 15, 80, 3.6, real ? ctx.pharmacyAddress() : QString(), f8));
        out.push_back(lidText(QStringLiteral("QRLMedico"), 3, 21, 40, 3.6,
                              formCaption("QREtiquetasForm_Listado_Lote", "QRLMedico", "MEDICO"), arial(8, true)));
        out.push_back(lidText(QStringLiteral("QRDentroFarmacia"), 3, 25, 80, 3.6, h.medico, f8));
        out.push_back(lidText(QStringLiteral("QRDentroTelefono"), 3, 29, 80, 3.6, h.medicoTel, f8));
        if (qr)
            out.push_back(codeItem(QStringLiteral("QR_QR"), QRectF(8, 36, 22.0, 27.5), qr));
        // Only the contents of the circle are left out. The footer keeps its height and left-hand
        // side, and the outline is still drawn by the page step at the end.
        if (!withLabelBlock)
            return;
        const FontSpec b8 = arial(8, true), f6 = arial(6), f5 = arial(5);
        // Left edge of the circle, 89 mm. Centred fields are placed evenly about the middle: the
        // patient's name starts at 110 mm and is 52 mm wide, so its centre is 136 mm.
        const double x0 = lid.x() - radius;
        out.push_back(lidText(QStringLiteral("ET1Nombre"), x0 + 21, 9.5, 52, 3.6, h.paciente, b8, Qt::AlignHCenter));
        // Two columns, 30 mm apart: 13 mm of caption, a 0.5 mm gap and 16.5 mm of value fill
        // exactly one step. The first row is the tightest, for at 15 mm down the circle reaches
        // only about 32 mm either side of its centre, to about 103.9 mm, and the captions start at
        // 104 mm.
        const struct {
            const char* capName;
            const char* cap;
            const char* name;
            QString value;
            double x, y;
        } pairs[] = {
            {"Let1Numblister", "Nª BLISTER:", "Et1Numblister", h.blister, x0 + 15, 15.0},
            {"LET1Preparado", "PREPARADO:", "ET1Preparado", h.preparado, x0 + 45, 15.0},
            {"LET1Fecini", "FECHA INICIO:", "ET1Fecini", h.inicio, x0 + 15, 18.3},
            {"LEt1fecfin", "FECHA FIN:", "Et1fecfin", h.fin, x0 + 45, 18.3},
            {"LET1Farmacia", "FARMACIA:", "ET1Farmacia", s.ofNombre, x0 + 15, 21.6},
            {"LET1FarmaTelef", "TEL:", "ET1FarmaTelef", s.ofTelefono, x0 + 45, 21.6},
        };
        for (const auto& p : pairs) {
            out.push_back(lidText(QLatin1String(p.capName), p.x, p.y, 13, 3.0,
                                  formCaption("QREtiquetasForm_Listado_Lote", p.capName, p.cap), f5, Qt::AlignRight));
            out.push_back(lidText(QLatin1String(p.name), p.x + 13.5, p.y, 16.5, 3.0, p.value, f6));
        }
        out.push_back(lidText(QStringLiteral("Et1RefPaci"), x0 + 27, 24.9, 40, 3.0, h.codigo, f6, Qt::AlignHCenter));
        const double listX = lid.x() - 37.5;
        out.push_back(
            lidText(QStringLiteral("LET2Tit"), listX, 28.5, 75, 3.0,
                    formCaption("QREtiquetasForm_Listado_Lote", "LET2Tit", "MEDICACIÓN INCLUIDA EN EL BLISTER"),
                    arial(6, true)));
        // The lists and headings are stacked without overlap: this list from 31.5 to 55 mm, the
        // next heading at 55.5 mm, the second list from 58.5 to 71 mm and the advice from 72 mm.
        // Both memo items are kept in variables because the warnings below reuse their boxes.
        Item meds = memoItem(QStringLiteral("LMedicamentos"), QRectF(listX, 31.5, 75, 23.5), lists.medicamentos, c5);
        out.push_back(meds);
        out.push_back(
            lidText(QStringLiteral("Let1Tit"), listX, 55.5, 75, 3.0,
                    formCaption("QREtiquetasForm_Listado_Lote", "Let1Tit", "MEDICACIÓN NO INCLUIDA EN EL BLISTER"),
                    arial(6, true)));
        Item otros = memoItem(QStringLiteral("LOtros"), QRectF(listX, 58.5, 75, 12.5), lists.otros, c5);
        out.push_back(otros);
        const char* advice[][2] = {{"lET1AV1", "EN CASO DE DUDA CONSULTE A SU MEDICO O FARMACITICO"},
                                   {"LET1av2", "GUARDAR EN LUGAR FRESCO, SECO Y PROTEGIDO DE LA LUZ"},
                                   {"LET1av3", "MANTENER FUERA DEL ALCANCE DE LOS NIÑOS"}};
        for (int i = 0; i < 3; ++i)
            out.push_back(lidText(QLatin1String(advice[i][0]), lid.x() - 30, 72.0 + i * 3.0, 60, 2.8,
                                  formCaption("QREtiquetasForm_Listado_Lote", advice[i][0], advice[i][1]), f5,
                                  Qt::AlignHCenter));
        // The warning over the lists: the care text wins over the blistered one.
        const bool mp = real && ctx.load("IAvisoMP").toInt() != 0;
        const bool bli = real && ctx.load("IAvisoBli").toInt() != 0;
        if (mp || bli) {
            const QString text = mp
                ? Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"),
                      QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"))
                : Lng(QStringLiteral("CAPTION_INFO_BLISTER"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
            Item a = textItem(QStringLiteral("LAviso"), meds.box, text, arial(10, true), Qt::AlignHCenter);
            a.color = Qt::red;
            out.push_back(a);
            // Starts with the box of the second list and is then made taller. The 12.5 mm list
            // plus 26.5 or 13.2 mm would give 39 or 25.7 mm, but the limit of 82.0 - 58.5 = 23.5
            // mm applies to both, so the warning stops where the DataMatrix begins.
            Item a2 = textItem(QStringLiteral("Laviso2"), otros.box, text, arial(10, true), Qt::AlignHCenter);
            a2.color = Qt::red;
            // As tall as the list and the advice lines under it.
            a2.box.setHeight(std::min(otros.box.height() + (mp ? 26.5 : 13.2), 82.0 - otros.box.top()));
            out.push_back(a2);
        }
        if (dm)
            out.push_back(codeItem(QStringLiteral("QRDataMatrix"), QRectF(lid.x() - 6.1, 82.0, 12.2, 10.8), dm));
    };

    // Turns the lid's centre from footer to page coordinates: 297 - 5 - 98.7 + 49.35 = 242.65 mm
    // down. Across there is nothing to add, as the left margin is 0. A change of footer height or
    // bottom margin must be reflected here, or outline and label drift apart.
    const QPointF lidOnPage(lid.x(), 297.0 - 5.0 - footH + lid.y());
    // The background is added once the pages exist and goes in at the front of each item list, so
    // that it lies under the text. Passing radius + 1.5 makes the inner circle the 47 mm one that
    // the label is laid out in.
    LayoutOutcome out = finishBanded(ctx, b, kLayout, preview, [&](std::vector<Page>& pages) {
        for (Page& p : pages)
            p.items.insert(p.items.begin(), roundLidBackground(lidOnPage, radius + 1.5));
    });
    if (out.ok)
        out.document.title = QStringLiteral("Lablel");
    // Every page repeats the lid label: name each line that does not fit once.
    if (!out.ok) {
        // The error holds one message per line. Removing duplicates keeps the first of each and
        // their order, so A, B, A, B over two pages becomes A, B.
        QStringList lines = out.error.split(u'\n');
        lines.removeDuplicates();
        out.error = lines.join(u'\n');
    }
    return out;
}

// The square lid: the identification twice side by side, the same list in
// 7 point, pharmacy, doctor and DataMatrix at the foot.
LayoutOutcome ImprimirEtiquetaTapaCuadrada(LabelContext& ctx, bool preview)
{
    static const QString kLayout = QStringLiteral("Label");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    const std::vector<LotListRow> rows = listaMedicamentosLote(ctx);
    const LidHeader h = lidHeaderValues(ctx);
    const LidDetailGeometry& g = kSquareLidGeometry;
    std::shared_ptr<const CodeSymbol> dm;
    // On this lid iPrintQR controls the DataMatrix, as no QR code is printed here.
    if (real && s.iPrintQR != 0)
        dm = ctx.dataMatrix(true);
    const QString aviso = real ? ctx.warningText() : QString();

    // The left margin of 2 mm is why the header lines below are 295 mm long on a 297 mm sheet. The
    // last argument keeps the row captions in their fixed default text.
    BandedReport b = lidReport("QREtiquetasForm_Listado_Lote_Cua", QStringLiteral("Label"), QSizeF(297, 210), 2.0, 5.0,
                               1, rows, g, s, false);
    const FontSpec f7 = arial(7);
    // Shared by the header and footer warnings so that both have the same text, type and colour;
    // only name and box differ. Callers test for an empty text first.
    const auto warning = [&](const char* name, const QRectF& box) {
        Item a = textItem(QLatin1String(name), box, aviso, arial(10, true), Qt::AlignHCenter);
        a.color = Qt::red;
        return a;
    };
    b.pageHeader.heightMm = 28.3;
    b.pageHeader.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(shapeItem(QStringLiteral("QRBand1Arriba"), QRectF(0, 0, 295, 0), ShapeKind::HorizontalLine));
        out.push_back(shapeItem(QStringLiteral("QRBand1Abajo"), QRectF(0, 28.3, 295, 0), ShapeKind::HorizontalLine));
        lidIdentification(out, "QREtiquetasForm_Listado_Lote_Cua", h, 0, QString(), f7, 112);
        // The second copy starts half a sheet width further on, 297 / 2 = 148.5 mm, and its item
        // names end in 2 to stay distinct from the first.
        lidIdentification(out, "QREtiquetasForm_Listado_Lote_Cua", h, 148.5, QStringLiteral("2"), f7, 112);
        out.push_back(lidText(QStringLiteral("cPaginasC"), 255, 24.0, 38, 3.4, pageOfPages(info.page, info.pageCount),
                              f7, Qt::AlignRight));
        if (!aviso.isEmpty())
            out.push_back(warning("Laviso2", QRectF(lidPx(153), 1.0, 70.1, 25.7)));
    };
    // Must hold the tallest item, the warning box, which ends at 14.5 mm; the DataMatrix ends at
    // 13.9 mm.
    b.pageFooter.heightMm = 15.1;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo&) {
        if (dm)
            out.push_back(codeItem(QStringLiteral("QRDataMatrix"), QRectF(1, 1.2, 14.6, 12.7), dm));
        out.push_back(lidText(QStringLiteral("QRLFarmacia"), 18, 1.0, 18, 3.4,
                              formCaption("QREtiquetasForm_Listado_Lote_Cua", "QRLFarmacia", "FARMACIA"),
                              arial(7, true)));
        out.push_back(lidText(QStringLiteral("QRFueraFarmacia"), 37, 1.0, 80, 3.4, s.ofNombre, f7));
        out.push_back(lidText(QStringLiteral("QRFueraTelefono"), 37, 4.6, 80, 3.4, s.ofTelefono, f7));
        out.push_back(
            lidText(QStringLiteral("QRDirFrama"), 37, 8.2, 80, 3.4, real ? ctx.pharmacyAddress() : QString(), f7));
        out.push_back(lidText(QStringLiteral("QRLMedico"), 160, 1.0, 18, 3.4,
                              formCaption("QREtiquetasForm_Listado_Lote_Cua", "QRLMedico", "MEDICO"), arial(7, true)));
        out.push_back(lidText(QStringLiteral("QRDentroFarmacia"), 179, 1.0, 80, 3.4, h.medico, f7));
        out.push_back(lidText(QStringLiteral("QRDentroTelefono"), 179, 4.6, 80, 3.4, h.medicoTel, f7));
        if (!aviso.isEmpty())
            out.push_back(warning("LAviso", QRectF(lidPx(153), 0.5, 70.1, 14.0)));
    };
    LayoutOutcome out = finishBanded(ctx, b, kLayout, preview);
    // The title is set only on a finished document; on failure the outcome is returned as
    // finishBanded gave it.
    if (out.ok)
        out.document.title = QStringLiteral("Label");
    return out;
}

} // namespace qorv::labels

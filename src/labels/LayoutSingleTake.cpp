// Labels of single-take loads, whose 28 cells are 28 days of one take: the
// round lid drawn on an A4 sheet with the take and date in each cell and
// the load in the central disc, and the printable A4 label that prints only
// the texts, codes and pictures at the lid's places (previewed first).
#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "rules/PosologyText.h"

#include <QPainterPath>

#include <cmath>

namespace qorv::labels {

using namespace detail;

namespace {

// One cell's text box in millimetres: x and y are the top left corner, w and h the size before
// turning, and angle goes to the cell's text item in degrees. No margin is included, so each label
// function adds its own offset when it places the box.
struct CellBox {
    double x, y, w, h, angle;
};

// Each cell's box on the drawn lid and on the printable label.
struct CellBoxes {
    // The two boxes are measured from different origins: round is moved down by the 5 mm top
    // margin, printable by 3 mm across and 12 mm down. Numbers can't be copied from one to the
    // other without allowing for that.
    CellBox round, printable;
};

// Index i holds cell i + 1, beginning beside the notch. The round boxes of the first and last
// entries also steer the drawing, because roundLidPath derives every sector from them. Moving
// either one turns or stretches the whole ring, while moving another entry shifts just that cell's
// text.
constexpr CellBoxes kA4Cells[28] = {
    {{83.6, 170.7, 11.4, 33.3, 260}, {72.6, 157.1, 29.0, 51.0, 80}},
    {{64.3, 167.5, 17.7, 38.6, 250}, {52.7, 151.8, 35.0, 51.0, 66}},
    {{42.3, 159.8, 28.3, 32.0, 235}, {38.9, 144.3, 34.0, 48.0, 53}},
    {{20.9, 152.1, 39.4, 30.2, 222}, {25.0, 131.3, 34.0, 48.0, 43}},
    {{13.2, 140.2, 40.0, 20.9, 208}, {15.9, 117.4, 34.0, 48.0, 30}},
    {{13.2, 127.8, 34.4, 15.1, 195}, {10.2, 102.0, 34.0, 48.0, 20}},
    {{10.8, 114.0, 34.4, 5.0, 182.5}, {6.9, 84.3, 34.0, 48.0, 5}},
    {{11.1, 98.7, 34.4, 6.6, 176}, {6.4, 64.4, 34.0, 48.0, 352}},
    {{8.5, 71.4, 39.7, 21.2, 164}, {12.3, 47.5, 34.0, 48.0, 338}},
    {{20.4, 52.9, 34.7, 27.8, 150}, {20.0, 38.9, 35.0, 36.0, 325}},
    {{33.9, 36.0, 29.9, 33.9, 135}, {31.3, 26.3, 35.0, 36.0, 315}},
    {{48.7, 27.5, 25.1, 33.6, 128}, {45.5, 15.5, 35.0, 36.0, 301}},
    {{70.6, 22.8, 14.8, 32.5, 110}, {60.3, 9.8, 35.0, 36.0, 289}},
    {{92.1, 15.1, 6.9, 37.0, 95}, {77.8, 6.1, 33.0, 36.0, 276}},
    {{108.0, 15.6, 11.4, 36.8, 84}, {94.0, 3.5, 35.0, 41.0, 265}},
    {{120.9, 21.2, 17.2, 34.1, 70}, {111.1, 8.9, 35.0, 41.0, 250}},
    {{133.6, 31.5, 25.9, 29.9, 56}, {125.5, 15.9, 35.0, 41.0, 240}},
    {{144.5, 40.2, 31.5, 29.6, 45.5}, {138.7, 26.3, 35.0, 41.0, 229}},
    {{153.7, 52.9, 39.2, 26.2, 29}, {148.2, 40.4, 35.0, 41.0, 217}},
    {{159.3, 76.2, 36.8, 15.1, 18}, {158.1, 55.6, 35.0, 41.0, 201}},
    {{163.5, 96.6, 37.8, 8.7, 7.5}, {162.1, 71.9, 34.0, 41.0, 188}},
    {{163.5, 112.7, 37.8, 10.1, 355}, {161.4, 89.3, 34.0, 41.0, 176}},
    {{160.6, 126.7, 38.6, 16.1, 345}, {160.6, 104.4, 34.0, 41.0, 164}},
    {{155.3, 140.0, 35.5, 25.7, 327}, {156.2, 120.9, 32.0, 41.0, 153}},
    {{148.4, 150.5, 32.8, 27.0, 318}, {147.0, 135.2, 31.0, 41.0, 140}},
    {{138.6, 159.8, 17.2, 32.0, 301}, {135.1, 149.2, 27.0, 40.0, 126}},
    {{126.2, 167.5, 18.5, 32.0, 290}, {121.2, 159.3, 24.0, 39.0, 113}},
    {{114.0, 170.7, 10.6, 36.0, 279}, {104.1, 162.7, 24.0, 42.0, 102}},
};

// The direction of a point seen from the centre, in degrees counter-clockwise
// from the right, as on paper (y grows downwards).
double directionDeg(const QPointF& c, const QPointF& p)
{
    // The vertical difference is taken as centre minus point because y grows downwards; the other
    // way round, the directions would run clockwise and the ring would come out mirrored top to
    // bottom.
    const double a = std::atan2(c.y() - p.y(), p.x() - c.x()) * 180.0 / M_PI;
    // atan2 gives -180 to 180, so the lower half of the lid comes out negative and is lifted by a
    // full turn. Cell 1, at about -101.3, becomes 258.7.
    return a < 0 ? a + 360.0 : a;
}

// The lid of the round blister: a ring of 28 radial cells about a central
// disc, with the notch at the bottom between cells 1 and 28. The cells are
// drawn where the cells' boxes put their texts: equal sectors from cell 1
// clockwise to cell 28, centred on those two cells' boxes, so that the gap
// between cell 28 and cell 1 at the notch is as wide as the boxes leave it
// (about one and a half cells) and every day text lies inside its sector.
// `c` is the lid's centre in the coordinates of the cells' boxes.
QPainterPath roundLidPath(const QPointF& c, double rOut, double rIn)
{
    // The angles are taken from the middles of the boxes and not from their corners, as a corner's
    // direction would depend on the box's size.
    const auto boxCentre = [](const CellBox& b) { return QPointF(b.x + b.w / 2, b.y + b.h / 2); };
    const double first = directionDeg(c, boxCentre(kA4Cells[0].round));
    const double last = directionDeg(c, boxCentre(kA4Cells[27].round));
    // Clockwise from cell 1 to cell 28: decreasing directions.
    const double span = std::fmod(first - last + 360.0, 360.0);
    // There are 28 cell centres but 27 steps between them. With the present table cell 1 lies at
    // about 258.7 degrees and cell 28 at about 280.8, so span is 258.7 - 280.8 + 360 = 337.9 and a
    // step is about 12.5 degrees.
    const double step = span / 27.0;
    QPainterPath p;
    p.addEllipse(c, rOut, rOut);
    p.addEllipse(c, rIn, rIn);
    // Each line starts with its own moveTo, so the lines stay separate strokes from the inner
    // circle to the outer one and are not joined to each other. The sine is subtracted because y
    // grows downwards.
    const auto radial = [&](double deg) {
        const double a = deg * M_PI / 180.0;
        p.moveTo(c.x() + rIn * std::cos(a), c.y() - rIn * std::sin(a));
        p.lineTo(c.x() + rOut * std::cos(a), c.y() - rOut * std::sin(a));
    };
    // Cell 1's notch side, the 27 lines between the cells, cell 28's notch side.
    for (int k = 0; k <= 28; ++k)
        radial(first + step / 2 - k * step);
    // The notch in the rim, midway between cells 28 and 1.
    const double notch = (first + (360.0 - span) / 2) * M_PI / 180.0;
    // The notch direction is half the remaining gap past cell 1: 258.7 + 22.1 / 2 is about 269.8
    // degrees, almost straight down, which puts this point at the lowest part of the rim.
    const QPointF rim(c.x() + rOut * std::cos(notch), c.y() - rOut * std::sin(notch));
    // Despite its name this unit vector points from the centre out towards the rim, so subtracting
    // it moves a point inwards. The vector across is the same one turned by 90 degrees and runs
    // along the rim.
    const QPointF in(std::cos(notch), -std::sin(notch));
    const QPointF across(-in.y(), in.x());
    // The notch is an open V, 6 mm wide at the rim with its tip 4 mm further in. The outer circle
    // was added whole, so its line still runs across the mouth of the V.
    p.moveTo(rim + 3 * across);
    p.lineTo(rim - 4 * in);
    p.lineTo(rim - 3 * across);
    return p;
}

// Caption right-justified before its value, both 4.5 mm high.
Item& captionValue(Page& page, const char* capName, const QString& caption, double cx, double y, const char* valName,
                   double vx, double vw, const FontSpec& cf, const FontSpec& vf)
{
    // The caption's width is worked out so that it ends half a millimetre before the value. For
    // the ID caption, 125.9 - 116.4 - 0.5 gives 9.0, so it ends at 125.4. The value's x must
    // therefore be more than 0.5 mm greater than the caption's.
    label(page, capName, cx, y, vx - cx - 0.5, 4.5, caption, cf, Qt::AlignRight);
    // The value starts empty and is filled later through its name. It is the value's item, not the
    // caption's, that is returned, so a caller can still change its alignment.
    return label(page, valName, vx, y, vw, 4.5, QString(), vf);
}

// The day texts of the load with the patient's own take names.
QString diasDeLaCarga(const LabelContext& ctx)
{
    // The result is read by the cell functions as entries separated by semicolons, each with the
    // take before its first comma and the date after it. A take name holding either character
    // would shift what the cells show.
    return NombresTomasPaciente(ctx.patient("DescTomas").toString(),
                                HorarioSemanalTexto(ctx.load("Toma").toInt(), ctx.startDay(), ctx.endDay()));
}

// An end-of-treatment text that is not a date is written to the log and
// the line goes unmarked.
bool marcaFin(LabelContext& ctx, const QString& fin)
{
    // Both a filled end text and the setting at exactly 1 are needed, so with marking switched off
    // a malformed text causes no note either.
    if (fin.trimmed().isEmpty() || ctx.settings().iPrintTtrata_fin != 1)
        return false;
    const QString f = fin.trimmed();
    // Either date form is enough; the text is turned down when both readings fail.
    if (!QDate::fromString(f, QStringLiteral("dd/MM/yyyy")).isValid() && !QDate::fromString(f, Qt::ISODate).isValid()) {
        ctx.notes << QStringLiteral(": LABEL: load %1: treatment end '%2' is not a date; not marked")
                         .arg(ctx.input().idRecarga)
                         .arg(f);
        // The note has to be appended before this line, since it is read back as the last one. The
        // same text thus reaches both the context's notes and the log.
        LogWrite(ctx.notes.last());
        return false;
    }
    return ctx.endsWithinLoad(f);
}

// The blistered line of the A4 lid labels (name, description, posology
// column with or without the total in front).
QStringList lineaBlisterA4(const LabelSettings& s, const QString& id, const QString& medicamento, const QString& desc,
                           const QString& linea, double total, bool trimName)
{
    QString nombre = QuitarPrefijosPorcion(medicamento);
    // For country 3 the code is taken off whatever iprintCNlabel says, and that happens before the
    // quantity is put in front of the name.
    if (s.Pais == QLatin1String("3"))
        nombre = cantidadDelante(cantidadTexto(total), QuitarCodigo(nombre, id));
    if (s.iprintCNlabel == 0)
        nombre = QuitarCodigo(nombre, id);
    // Trimming happens last, so it also removes spaces left over from taking off the prefix and
    // the code. The round lid asks for names untrimmed, the printable label for trimmed ones.
    if (trimName)
        nombre = nombre.trimmed();
    // The posology column holds 19 characters; a longer one goes on under it.
    const QString pos = s.iprintv16 == 1 ? linea.leftJustified(19)
                                         : cantidadAntesDePosologia(cantidadTexto(total), linea).leftJustified(19);
    // Every column prints whole: what it cannot hold goes on under it.
    return fixedColumns({{nombre, 28, QStringLiteral("   ")}, {desc, 19, QStringLiteral("  ")}, {pos, 19, {}}});
}

// The blistered lines of the A4 lid labels: one for each medication and
// posology line.
QStringList lineasBlisterA4(const LabelSettings& s, const MemTable& t, bool trimName)
{
    QStringList lines;
    forEachPosologyLine(t, [&](int r, const QString& id, const QString& linea, double total) {
        // One call can add several entries to the list, because a column too long for its width
        // goes on in further lines. The size of the result is therefore not the number of
        // medications.
        lines << lineaBlisterA4(s, id, str(t, r, "medicamento"), str(t, r, "descripcion"), linea, total, trimName);
    });
    return lines;
}

} // namespace

// Gives exactly 28 texts, one for each cell, by walking both lists in step on local copies. An
// entry "M,X" whose use mark is 1 becomes M, a space, a line break and X; with another mark, or
// none, the cell's text is empty but keeps its place in the result.
QStringList celdasRedondaA4(const QString& diasTexto, const QString& usoAlveolo)
{
    QString dias = diasTexto, uso = usoAlveolo;
    QStringList out;
    for (int i = 0; i < 28; ++i) {
        // One token is taken from each list on every turn, even for an unused cell. Skipping the
        // day entry of an unused cell would move all later days one cell forward.
        const QString u = ExtraerToken(uso, u';');
        const QString entrada = ExtraerToken(dias, u';');
        // Only the first comma divides the entry, so further commas stay in the date part. Without
        // a comma the whole entry counts as the take and the date line is empty.
        const int coma = entrada.indexOf(u',');
        const QString toma = coma < 0 ? entrada : entrada.left(coma);
        const QString fecha = coma < 0 ? QString() : entrada.mid(coma + 1);
        out << (u == QLatin1String("1") ? toma + QStringLiteral(" \n") + fecha : QString());
    }
    return out;
}

// Builds the printable label's cell text: the number in brackets, then the date with its weekday,
// then the take. celda counts from 1. For cell 3, entry "A#B,x" and use 1, x is not a date, so the
// lines are (3), then x, then A and B with two spaces between them.
QString TextoCeldaEtiqueta(int celda, const QString& entrada, const QString& uso)
{
    // Anything but exactly 1, an empty mark included, leaves the cell blank without even its
    // number.
    if (uso != QLatin1String("1"))
        return {};
    const int coma = entrada.indexOf(u',');
    QString primera = coma < 0 ? entrada : entrada.left(coma);
    const QString resto = coma < 0 ? QString() : entrada.mid(coma + 1);
    primera.replace(u'#', QStringLiteral("  "));
    QString t = u'(' + QString::number(celda) + QStringLiteral(")\n");
    // With nothing after the comma, or no comma at all, the text ends after the number line.
    if (resto.isEmpty())
        return t;
    // The date is parsed just to find the weekday; the text itself is printed as it came. A text
    // that does not parse is still shown, without a weekday.
    const QDate d = QDate::fromString(resto, QStringLiteral("dd/MM/yyyy"));
    if (d.isValid())
        return t + resto + QStringLiteral(" - ") + nombreDiaSemana(d) + u'\n' + primera;
    return t + resto + u'\n' + primera;
}

// Places every item first, with the values empty, then fills the items by name when the load is
// real. A sample stops after the first stage and shows the lid with its captions alone. The names
// given when placing must match those used when filling, because the results of find are used
// without a null test.
LayoutOutcome ImprimirEtiquetaA4Redonda(LabelContext& ctx)
{
    static const QString kLayout = QStringLiteral("A4 Redonda");
    // A non-empty text is the reason for refusing, and it is returned before any page is built.
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    // Added to each y below, so the coordinates stay relative to the band and the whole label can
    // be moved from this one place.
    constexpr double top = 5.0; // the report's top margin
    Page page;
    page.sizeMm = QSizeF(210, 297);
    // The drawn lid (its picture's place on the band), moved to the page.
    const QPointF centre(3.7 + 201.6 / 2, 10.3 + 201.9 / 2);
    // The path is computed round the unshifted centre (104.5, 111.25) and moved afterwards.
    // roundLidPath compares that centre with the raw boxes, so passing a centre already moved by
    // the margin would skew all the sector angles. With a radius of 99 the rim runs from 5.5 to
    // 203.5 mm across the 210 mm page.
    page.add(pathItem(QStringLiteral("QRImageTapa"), roundLidPath(centre, 99.0, 57.0).translated(0, top), 0.3));

    const QStringList cells = ctx.input().sample()
        ? QStringList()
        : celdasRedondaA4(diasDeLaCarga(ctx), ctx.load("UsoAlveolo").toString());
    // For a sample the list of texts is empty, and value(i) then gives an empty string where plain
    // indexing would run past the end.
    for (int i = 0; i < 28; ++i) {
        const CellBox& b = kA4Cells[i].round;
        Item& c = page.add(textItem(QStringLiteral("A") + QString::number(i + 1), QRectF(b.x, b.y + top, b.w, b.h),
                                    cells.value(i), arial(8), Qt::AlignLeft | Qt::AlignVCenter));
        c.angle = b.angle;
        c.wrap = true;
    }

    const FontSpec a8 = arial(8);
    // The product logo is the picture a sample shows; a real load replaces its image, role and box
    // further down.
    picture(page, "QRDelanteLogo", 83.6, 68.5 + top, 32.8, 12.4, productLogo(), PictureRole::ProductLogo);
    label(page, "QRFueraPaciente", 65.9, 81.8 + top, 48.9, 4.5, QString(), arial(8, true));
    captionValue(page, "QRLabelId", QStringLiteral("ID:"), 116.4, 81.8 + top, "QRFueraCodigo", 125.9, 21.4, a8, a8);
    captionValue(page, "QRLabelBlister", QStringLiteral("Nº BLISTER:"), 65.9, 84.9 + top, "QRFueraBlister", 83.6, 20.6,
                 a8, a8)
        .align = Qt::AlignHCenter;
    captionValue(page, "QRLabelPreparado", QStringLiteral("PREPARADO:"), 106.1, 84.9 + top, "QRFueraPreparado", 125.9,
                 20.9, a8, a8);
    captionValue(page, "QRLabelInicio", QStringLiteral("FECHA INICIO:"), 61.1, 89.2 + top, "QRFueraInicio", 83.6, 20.9,
                 a8, a8);
    captionValue(page, "QRLabelFin", QStringLiteral("FECHA FIN:"), 109.0, 89.2 + top, "QRFueraFin", 125.9, 20.9, a8,
                 a8);
    captionValue(page, "QRLabelFarmacia", QStringLiteral("FARMACIA:"), 61.1, 93.7 + top, "QRFueraFarmacia", 83.6, 34.1,
                 a8, a8);
    captionValue(page, "QRLabelTel", QStringLiteral("TEL:"), 117.7, 93.7 + top, "QRFueraTelefono", 126.2, 15.6, a8, a8);
    label(page, "QRDirFrama", 83.6, 98.4 + top, 68.5, 4.5, QString());
    const QColor heading(0x7C, 0x41, 0x99);
    label(page, "QRLabelIncluida", 57.9, 102.4 + top, 88.6, 4.2, QStringLiteral("MEDICACION INCLUIDA EN EL BLISTER"),
          arial(9), Qt::AlignHCenter)
        .color = heading;
    label(page, "QRColMedicamento", 57.9, 105.8 + top, 40, 4.0, QStringLiteral("MEDICAMENTO"), arial(7)).color =
        heading;
    label(page, "QRColDescripcion", 99.5, 105.8 + top, 24, 4.0, QStringLiteral("DESCRIPCIÓN"), arial(7),
          Qt::AlignHCenter)
        .color = heading;
    label(page, "QRColPosologia", 124.9, 105.8 + top, 25, 4.0, QStringLiteral("POSOLOGÍA"), arial(7), Qt::AlignHCenter)
        .color = heading;
    // This name and LOtros are used again to fill the lists, to lay the warning over the
    // medications and to continue overlong lists on further sheets, so a renamed list must be
    // changed in all those places.
    memo(page, "LMedicamentos", 58.5, 110.1 + top, 91.8, 20.1, courier(7));
    label(page, "QRLabelNoIncluida", 58.7, 129.6 + top, 88.6, 4.2,
          QStringLiteral("MEDICACION NO INCLUIDA EN EL BLISTER"), arial(9), Qt::AlignHCenter)
        .color = heading;
    memo(page, "LOtros", 58.5, 133.9 + top, 91.8, 11.6, courier(7));
    Item& cadu = memo(page, "QRCadu", 77.8, 145.8 + top, 55.8, 12.7, arial(8, true));
    cadu.align = Qt::AlignHCenter;

    if (!ctx.input().sample()) {
        setText(page, "QRFueraPaciente", ctx.patientName());
        // Country 10 identifies the patient by the DNI field, the others by refPACIENTE. The
        // printable label makes no such distinction.
        setText(page, "QRFueraCodigo",
                s.Pais == QLatin1String("10") ? ctx.patient("DNI").toString() : ctx.patient("refPACIENTE").toString());
        setText(page, "QRFueraBlister", ctx.blisterNumber());
        // The preparer's name takes the place of the date under this caption when there is one;
        // the date is the fallback.
        setText(page, "QRFueraPreparado", ctx.preparer().isEmpty() ? ctx.preparationDate() : ctx.preparer());
        setText(page, "QRFueraInicio", ctx.startDate());
        setText(page, "QRFueraFin", ctx.endDate());
        setText(page, "QRFueraFarmacia", s.ofNombre);
        setText(page, "QRFueraTelefono", s.ofTelefono);
        setText(page, "QRDirFrama", ctx.pharmacyAddress());

        // The blister's expiry and lot, each on its own line.
        QStringList caduLines;
        // The expiry is counted from the day the load was made, not from its start date: a setting
        // of 30 gives the day 30 days after FechaRealizado. This switch and the lot's are
        // independent, so the field can hold no line, one or two.
        if (s.iprintCaduBlister == 1)
            caduLines << Lng(QStringLiteral("CAPTION_F_CADUCIDAD"), QStringLiteral("F. CADUCIDAD : ")) + u' '
                    + fechaCorta(dbToDate(ctx.load("FechaRealizado")).addDays(s.nDiascaduBlister));
        if (s.iPrintBlisterlote == 1)
            caduLines << Lng(QStringLiteral("CAPTION_BLISTER_LOTE"), QStringLiteral("LOTE BLISTER : ")) + u' '
                    + ctx.load("BlisterLote").toString();
        cadu.lines = caduLines;

        // The photo, else the pharmacy logo; the product logo otherwise.
        const PictureChoice pic = ctx.photoOrLogo();
        Item* logo = page.find(QStringLiteral("QRDelanteLogo"));
        logo->image = pic.image;
        logo->role = pic.role;
        // A photo gets an upright box and a logo a wide one, but both end at nearly the same
        // height: 63.5 + 17.5 = 81.0 and 68.5 + 12.4 = 80.9. That is just above the patient's name
        // at 81.8, so a taller picture has to start higher up.
        logo->box = pic.isPhoto() ? QRectF(94.7, 63.5 + top, 15.6, 17.5) : QRectF(83.6, 68.5 + top, 32.8, 12.4);

        QStringList otros;
        if (const MemTable* t = ctx.input().CDSOtros) {
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString id = str(*t, r, "idmedicamento");
                QString nombre = str(*t, r, "medicamento");
                // Here one test covers both reasons for removing the code, as no quantity is put
                // in front of medication outside the blister.
                if (s.Pais == QLatin1String("3") || s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                otros << fixedColumns({{nombre, 28, QStringLiteral("  ")},
                                       {str(*t, r, "descripcion"), 20, QStringLiteral("    ")},
                                       {str(*t, r, "posologia").leftJustified(30), 30, {}}});
            }
        }
        page.find(QStringLiteral("LOtros"))->lines = otros;

        // Without a load table the list stays empty and the rest of the label still prints.
        if (const MemTable* t = ctx.input().CDSRecarga)
            page.find(QStringLiteral("LMedicamentos"))->lines = lineasBlisterA4(s, *t, false);

        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty())
            overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 18);
    }
    // A single-take load has no other label: what its lists cannot hold
    // even in the smallest type goes on a sheet of its own.
    std::vector<Page> pages;
    // The page is moved into the vector, so from here on it must be reached through pages.front()
    // and no longer through page.
    pages.push_back(std::move(page));
    // Each list is passed with the text of its own heading, read back from the page, so a change
    // of heading above is followed here. A sample's lists are empty and have nothing to continue.
    if (!ctx.input().sample())
        continueOnSheets(ctx, pages,
                         {{QStringLiteral("LMedicamentos"), textOf(pages.front(), "QRLabelIncluida")},
                          {QStringLiteral("LOtros"), textOf(pages.front(), "QRLabelNoIncluida")}});
    return finishPages(ctx, std::move(pages), kLayout, false);
}

// Divides the blistered medications between the two boxes at the foot of the printable label.
// iprintLotecadu chooses between plain lines and entries by lot. Without a load table both boxes
// come back empty, and the caller then blanks the right block as well.
SplitBoxes lineasBDinamica(LabelContext& ctx)
{
    const LabelSettings& s = ctx.settings();
    SplitBoxes out;
    const MemTable* t = ctx.input().CDSRecarga;
    if (!t)
        return out;
    if (s.iprintLotecadu == 0) {
        // Twenty medications to the left box, the rest to the right one; a
        // medication whose columns go on over several lines keeps them in
        // its box, never its posology's end apart from its name.
        int entries = 0;
        // The counter goes up once per medication and posology line, not per printed line: calls 0
        // to 19 fill the left box and the rest the right one, however many lines each call adds.
        forEachPosologyLine(*t, [&](int r, const QString& id, const QString& linea, double total) {
            (entries++ < 20 ? out.first : out.second)
                << lineaBlisterA4(s, id, str(*t, r, "medicamento"), str(*t, r, "descripcion"), linea, total, true);
        });
        return out;
    }
    // Lot mode: one entry per medication, posology line, lot and expiry,
    // with the quantity of that lot and expiry.
    QHash<QString, double> totals;
    // Sums the whole table before anything is printed, because an entry is printed at its first
    // row but must show the quantity of all its rows: rows of 7 and 14 with the same medication,
    // lot and expiry print 21. The separator keeps keys apart that would otherwise run together,
    // such as 1 with 23 and 12 with 3. The lookup below must build its key in the same order.
    for (int r = 0; r < t->rowCount(); ++r)
        totals[str(*t, r, "idmedicamento") + u'\x1f' + str(*t, r, "lote") + u'\x1f' + str(*t, r, "caducidad")] +=
            t->value(r, QStringLiteral("Cantidad")).toDouble();
    QStringList printed;
    int entries = 0;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString id = str(*t, r, "idmedicamento");
        const QString lote = str(*t, r, "lote"), cad = str(*t, r, "caducidad");
        // A medication with several posology lines gets an entry for each, and every one shows the
        // same quantity, since the totals are kept by medication, lot and expiry and not by
        // posology line.
        for (const QString& linea : posologyLines(FormatearFraccion(str(*t, r, "posologia")))) {
            const QString key = id + u'-' + linea + u'-' + lote + u'-' + cad;
            // Rows that repeat a combination already seen print nothing more; their quantity is
            // already in the total.
            if (ListaContieneTexto(printed, key))
                continue;
            printed << key;
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            nombre = nombre.trimmed();
            // An entry without a name is left out before the counter moves, so it takes no place
            // in the left box.
            if (nombre.isEmpty())
                continue;
            // Each entry shows its own posology line.
            // Two lines an entry, every column printed whole under itself.
            const QStringList two = fixedColumns({{nombre, 48, QStringLiteral("  ")}, {linea, 20, {}}})
                + fixedColumns({{QString(), 8, {}},
                                {str(*t, r, "descripcion"), 20, QStringLiteral("  ")},
                                {Lng(QStringLiteral("CAPTION_ETI_LOT"), QStringLiteral("LOT :")) + sinArrobas(lote), 20,
                                 QStringLiteral("  ")},
                                {Lng(QStringLiteral("CAPTION_ETI_CAD"), QStringLiteral("CAD :")) + sinArrobas(cad), 15,
                                 QStringLiteral("  ")},
                                {Lng(QStringLiteral("CAPTION_ETI_CANT"), QStringLiteral("CANT :"))
                                     + cantidadTexto(totals.value(id + u'\x1f' + lote + u'\x1f' + cad)),
                                 15,
                                 {}}});
            (entries < 10 ? out.first : out.second) << two;
            // Ten entries go to the left box here against twenty in the plain mode, because each
            // takes at least two lines. The count is of entries, so the lines of one entry stay
            // together in one box.
            ++entries;
        }
    }
    return out;
}

// Places all items with empty values, then fills them by name for a real load, as the round lid
// does. The order of the filling matters: the lists come before the warnings laid over them, and
// the right block is blanked last, after its texts and picture have been set.
LayoutOutcome ImprimirEtiquetaBDinamica(LabelContext& ctx)
{
    static const QString kLayout = QStringLiteral("Etiqueta Imprimible A4");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    // The band starts 5 mm below the 7 mm top margin; the left margin is 3 mm.
    constexpr double dx = 3.0, dy = 12.0;
    Page page;
    page.sizeMm = QSizeF(210, 297);
    // Turns band coordinates into page coordinates. It suits raw positions only; a box read back
    // from an item already holds the offset and must not pass through it again.
    const auto at = [&](double x, double y, double w, double h) { return QRectF(x + dx, y + dy, w, h); };

    // The cells.
    QString dias = ctx.input().sample() ? QString() : diasDeLaCarga(ctx);
    // When Toma is 0 all 28 cells count as used and UsoAlveolo is not read. Otherwise its marks
    // decide, and a cell without a mark stays blank.
    QString uso = ctx.load("Toma").toInt() == 0 ? QStringLiteral("1;").repeated(28) : ctx.load("UsoAlveolo").toString();
    for (int i = 0; i < 28; ++i) {
        const CellBox& b = kA4Cells[i].printable;
        const QString u = ExtraerToken(uso, u';');
        const QString entrada = ExtraerToken(dias, u';');
        Item& c = page.add(textItem(QStringLiteral("A") + QString::number(i + 1), at(b.x, b.y, b.w, b.h),
                                    ctx.input().sample() ? QString() : TextoCeldaEtiqueta(i + 1, entrada, u),
                                    arial(7, true), Qt::AlignHCenter | Qt::AlignVCenter));
        c.angle = b.angle;
        c.wrap = true;
    }

    // The centre.
    const FontSpec cap = arial(8);
    const FontSpec val{QStringLiteral("Arial Narrow"), 8, true, false};
    page.add(pictureItem(QStringLiteral("QRFueraLogo"), at(90.3, 53.8, 21.0, 12.0), QImage(), PictureRole::Logo));
    page.add(textItem(QStringLiteral("CAB_NOM_PACI"), at(51.6, 69.2, 68.0, 4.0), QString(),
                      FontSpec{QStringLiteral("Arial Narrow"), 9, true, false}, Qt::AlignRight));
    // Each row describes a caption and its value: the caption's item name, language key, Spanish
    // default and box, then the value's item name and box. All the boxes are 4 mm high, and the
    // val names are the ones the filling below relies on.
    const struct {
        const char* cap;
        const char* key;
        const char* def;
        double cx, cy, cw;
        const char* val;
        double vx, vy, vw;
    } pairs[] = {
        {"QRLabelId", "CAPTION_ETI_ID", "ID:", 119.9, 69.0, 7.5, "CAB_ID_PACI", 127.8, 69.2, 26},
        {"QRLabelBlister", "CAPTION_ETI_BLISTER", "Nº BLISTER:", 51.4, 73.3, 25.2, "CAB_REF_BLISTER", 77.1, 73.3, 28},
        {"QRLabelPreparado", "CAPTION_ETI_PREPARADO", "PREPARADO:", 107.1, 73.3, 20.3, "CAB_F_PREPARADO", 127.9, 73.3,
         26},
        {"QRLabelInicio", "CAPTION_ETI_FECHA_INICIO", "FECHA INICIO:", 51.6, 77.2, 24.8, "CAB_F_INICIO", 76.9, 76.9,
         28},
        {"QRLabelFin", "CAPTION_ETI_FECHA_FIN", "FECHA FIN:", 105.4, 76.9, 22.0, "CAB_F_FIN", 127.9, 76.9, 26},
        {"QRLabelFarmacia", "CAPTION_ETI_NOM_FARMACIA", "FARMACIA:", 51.6, 80.9, 24.8, "CAB_NOM_FARMA", 76.9, 80.9, 40},
        {"QRLabelTel", "CAPTION_ETI_TELEF_FARMACIA", "TEL:", 117.8, 80.9, 9.6, "CAB_TELEF_FARMA", 127.9, 80.9, 26},
    };
    for (const auto& p : pairs) {
        // The default goes through fromUtf8 because one of them holds a character outside ASCII;
        // read as Latin-1, that sign would print as two wrong characters.
        page.add(textItem(QLatin1String(p.cap), at(p.cx, p.cy, p.cw, 4.0),
                          Lng(QLatin1String(p.key), QString::fromUtf8(p.def)), cap, Qt::AlignRight));
        page.add(textItem(QLatin1String(p.val), at(p.vx, p.vy, p.vw, 4.0), QString(), val));
    }
    page.add(textItem(QStringLiteral("CADU_BLISTER"), at(57.9, 85.2, 97.0, 4.0), QString(), val, Qt::AlignHCenter));
    page.add(
        textItem(QStringLiteral("QRLabelNoSpd"), at(61.0, 89.4, 83.0, 4.5),
                 Lng(QStringLiteral("CAPTION_ETI_TIT_NO_SPD"), QStringLiteral("MEDICACION NO INCLUIDA EN EL BLISTER")),
                 arial(10, true), Qt::AlignHCenter));
    page.add(memoItem(QStringLiteral("LMEDI"), at(56.5, 94.4, 93.0, 39.0), {}, courier(5)));

    // The two blocks of the bottom.
    const FontSpec narrow6{QStringLiteral("Arial Narrow"), 6, false, false};
    // The two blocks stand side by side with the same items, and the suffix is added to each item
    // name to tell them apart. capMedTop and valTelTop each serve a caption and its value, so
    // changing one moves both. The filling code uses the finished names, such as LMEDISPD1 and
    // LMEDISPD2.
    const struct {
        double pic, head, box, boxTop, aviso, avisoTop, capMed, capMedTop, valMed, capTel, valTelTop;
        const char* suffix;
    } blocks[2] = {{41.8, 17.0, 19.8, 219.2, 23.0, 224.0, 13.0, 274.5, 36.0, 26.9, 276.9, "1"},
                   {142.0, 117.0, 119.0, 219.3, 122.9, 224.1, 109.7, 274.5, 133.9, 123.6, 277.4, "2"}};
    const QString tMedico = Lng(QStringLiteral("CAPTION_ETI_NOM_MEDICO"), QStringLiteral("MEDICO:"));
    const QString tTel = Lng(QStringLiteral("CAPTION_ETI_TELEF_MEDICO"), QStringLiteral("TEL:"));
    for (const auto& b : blocks) {
        const QString n = QLatin1String(b.suffix);
        page.add(
            pictureItem(QStringLiteral("QRTraseraLogo") + n, at(b.pic, 207.9, 20.0, 9.0), QImage(), PictureRole::Logo));
        page.add(
            textItem(QStringLiteral("QRLabelSpd") + n, at(b.head, 216.1, 66.0, 3.5),
                     Lng(QStringLiteral("CAPTION_ETI_TIT_SPD"), QStringLiteral("MEDICACION INCLUIDA EN EL BLISTER")),
                     arial(8, true), Qt::AlignHCenter));
        // The font follows the same setting that lineasBDinamica branches on: the plain lines are
        // columns padded with spaces and get the fixed-width type, the entries by lot the narrow
        // one. A change to that setting's meaning must be made in both places.
        page.add(memoItem(QStringLiteral("LMEDISPD") + n, at(b.box, b.boxTop, 70.0, 53.0), {},
                          s.iprintLotecadu == 0 ? courier(5) : narrow6));
        page.add(textItem(QStringLiteral("QRLabelMedico") + n, at(b.capMed, b.capMedTop, 23.0, 3.0), tMedico, arial(7),
                          Qt::AlignRight));
        page.add(textItem(QStringLiteral("CAB_NOM_MEDI") + n, at(b.valMed, b.capMedTop - 0.1, 54.0, 3.0), QString(),
                          arial(7)));
        page.add(textItem(QStringLiteral("QRLabelTelMedico") + n, at(b.capTel, b.valTelTop, 9.0, 3.0), tTel, arial(7),
                          Qt::AlignRight));
        page.add(
            textItem(QStringLiteral("CAB_TELEF_MEDI") + n, at(b.valMed, b.valTelTop, 27.0, 3.0), QString(), arial(7)));
    }

    if (!ctx.input().sample()) {
        setText(page, "CAB_NOM_PACI", ctx.patientName());
        setText(page, "CAB_ID_PACI", ctx.patient("refPACIENTE").toString());
        QString medico = ctx.patient("MedicoNombre").toString(), medicoTel = ctx.patient("MedicoTelefono").toString();
        // The load's own doctor wins over the patient's whenever the field is not null, even if it
        // is an empty text. Name and telephone are tested separately, so one can come from the
        // load and the other from the patient.
        if (!ctx.load("Medico_nom").isNull())
            medico = ctx.load("Medico_nom").toString();
        if (!ctx.load("Medico_Telef").isNull())
            medicoTel = ctx.load("Medico_Telef").toString();
        for (const char* n : {"CAB_NOM_MEDI1", "CAB_NOM_MEDI2"})
            setText(page, n, medico);
        for (const char* n : {"CAB_TELEF_MEDI1", "CAB_TELEF_MEDI2"})
            setText(page, n, medicoTel);
        setText(page, "CAB_REF_BLISTER", ctx.blisterNumber());
        setText(page, "CAB_F_PREPARADO", ctx.preparationDate());
        setText(page, "CAB_F_INICIO", ctx.startDate());
        setText(page, "CAB_F_FIN", ctx.endDate());
        setText(page, "CAB_NOM_FARMA", s.ofNombre);
        setText(page, "CAB_TELEF_FARMA", s.ofTelefono);

        // Outside medication, treatments ending within the load marked.
        QStringList otros;
        if (const MemTable* t = ctx.input().CDSOtros) {
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString nombre = nombreFueraBlister(s, *t, r);
                const QString desc = str(*t, r, "descripcion").leftJustified(19);
                const QString pos = str(*t, r, "posologia");
                // A treatment that ends within the load gets the end mark and the end date in
                // front of its name. An end text that cannot be read leaves the line in its plain
                // form, so the medication is still listed.
                const QString fin = str(*t, r, "TTRATA_FIN");
                // Whole: the box sets a long line smaller, then wraps it.
                if (marcaFin(ctx, fin))
                    otros << ctx.endMark() + fin.trimmed() + u' ' + nombre + u' ' + desc + u' ' + pos;
                else
                    otros << nombre + u' ' + desc + u' ' + pos;
            }
        }
        page.find(QStringLiteral("LMEDI"))->lines = otros;

        // Kept in a variable because, besides filling the lists, the right half decides at the end
        // whether its block is shown at all.
        const SplitBoxes boxes = lineasBDinamica(ctx);
        page.find(QStringLiteral("LMEDISPD1"))->lines = boxes.first;
        page.find(QStringLiteral("LMEDISPD2"))->lines = boxes.second;

        bool caduVisible = false;
        setText(page, "CADU_BLISTER", ctx.expiryLotLine(&caduVisible).trimmed());
        // The flag gets its value from the call in the line before, so it can't be tested earlier.
        // When it stays false, the text just set is taken away again.
        if (!caduVisible)
            setText(page, "CADU_BLISTER", QString());

        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty()) {
            overlay(page, "LAVISO", *page.find(QStringLiteral("LMEDI")), aviso, 25);
            // Each warning gets a box a little smaller than the list it covers: this one spans 59
            // to 144 across, within the list's 56.5 to 149.5. If a list is moved, its warning has
            // to be moved by hand.
            page.find(QStringLiteral("LAVISO"))->box = at(59.0, 98.0, 85.0, 34.0);
            page.find(QStringLiteral("LAVISO"))->font = arial(8);
            overlay(page, "LAVISO1", *page.find(QStringLiteral("LMEDISPD1")), aviso, 25);
            page.find(QStringLiteral("LAVISO1"))->box = at(23.0, 224.0, 64.0, 48.0);
            page.find(QStringLiteral("LAVISO1"))->font = arial(8);
            overlay(page, "LAVISO2", *page.find(QStringLiteral("LMEDISPD2")), aviso, 25);
            page.find(QStringLiteral("LAVISO2"))->box = at(122.9, 224.1, 64.0, 48.0);
            page.find(QStringLiteral("LAVISO2"))->font = arial(8);
        }

        // The QR code prints whatever iPrintQR says.
        if (auto qr = ctx.qrCode())
            page.add(codeItem(QStringLiteral("QR_QR"), at(95.5, 135.2, 16.0, 16.0), std::move(qr)));

        // Front picture: the photo (moved and sized), else the pharmacy
        // logo; back pictures: the pharmacy logo, or the group's.
        const PictureChoice pic = ctx.photoOrLogo();
        Item* front = page.find(QStringLiteral("QRFueraLogo"));
        if (pic.isPhoto()) {
            front->image = pic.image;
            front->role = pic.role;
            // The shift is applied to the box already on the page. The photo starts at 93.3 + 2.6
            // = 95.9 and, being 15.6 wide, stays centred about where the 21 mm box was; it ends at
            // 63.2 + 17.5 = 80.7, just above the name line at 81.2.
            front->box = QRectF(front->box.left() + 2.6, front->box.top() - 2.6, 15.6, 17.5);
        } else {
            // Only the size changes, so the logo grows to the right and downwards from the same
            // corner.
            front->box.setSize(QSizeF(32.8, 12.4));
            // A picture with any other role is not taken over, and the front then stays empty
            // unless the group logo case below fills it.
            if (pic.role == PictureRole::Logo)
                front->image = pic.image;
        }
        QImage back = ctx.pharmacyLogo();
        const QImage group = ctx.groupLogo();
        // With a group logo the back shows the group and the front the pharmacy, except that a
        // photo keeps the front. Without one, the pharmacy logo stays on the back.
        if (!group.isNull()) {
            back = group;
            if (!pic.isPhoto())
                front->image = ctx.pharmacyLogo();
        }
        for (const char* n : {"QRTraseraLogo1", "QRTraseraLogo2"})
            page.find(QLatin1String(n))->image = back;

        // An empty right box leaves its whole block empty.
        if (boxes.second.isEmpty()) {
            // These texts were filled above together with those of the left block, so clearing
            // them must come after that. The list itself is already empty and needs nothing.
            for (const char* n :
                 {"QRLabelSpd2", "QRLabelMedico2", "QRLabelTelMedico2", "CAB_NOM_MEDI2", "CAB_TELEF_MEDI2"})
                setText(page, n, QString());
            // This item exists only when there is a warning text, hence the null test, which the
            // items placed unconditionally do without.
            if (Item* a = page.find(QStringLiteral("LAVISO2")))
                a->text.clear();
            page.find(QStringLiteral("QRTraseraLogo2"))->image = QImage();
        }
    }
    LayoutOutcome out = finish(ctx, std::move(page), kLayout, false);
    // Title and preview belong to the outcome that finish returns, so they can be set only after
    // it. The round lid leaves both as finishPages gives them.
    out.document.title = Lng("CAPTION_INFORME_ETIQUETAS", "Informe Etiquetas");
    out.preview = true;
    return out;
}

} // namespace qorv::labels

// The folded A5 labels -m.005: the outside face (patient, load, pharmacy,
// the medication outside the blister, the QR code and the storage advice)
// on the left half, the inside face on the right half with the blister's
// medication as a list ((1) and (3)) or in eight slots with pill pictures
// ((2)). A list longer than the inside face goes on to continuation sheets
// that carry a short header and two inside faces. Page marks count faces.
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/PrintHooks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qorv::labels {

using namespace detail;

namespace {

// The kind picks the caption form in m005Form, the vertical positions that differ by a millimetre
// or so between the list and slot designs, and the branch insideFace takes. Lista1 and Lista3
// share their geometry and differ in form, entries a face and the type of the list with lots.
enum class M005Kind { Lista1, Lista3, Huecos };

// One printed entry, filled by m005Entries. descMedi is only a sort key, the name after its first
// blank. lote, caducidad, cantidad and descMedi stay at their defaults when the spec has no lots,
// and entryLines does not read them in that case.
struct M005Entry {
    QString id, nombre, descripcion, posologia, lote, caducidad, descMedi;
    double cantidad = 0;
    // False on the slots that carry on a rule too long for one: the total
    // is the medication's, printed once, never once a piece.
    bool total = true;
};

// What sets one -m.005 layout apart from the others; printM005 does the same work for all three.
// perFace counts entries, not lines, so with lots it has to be lower, because an entry then takes
// at least two lines.
struct M005Spec {
    M005Kind kind;
    QString layout;
    int perFace;
    bool lots; // the list with lots (two lines an entry)
    double shiftMm; // how far face 1 moves left on continuation sheets
};

const FontSpec kNarrow7{QStringLiteral("Arial Narrow"), 7, false, false};
const FontSpec kNarrow7Bold{QStringLiteral("Arial Narrow"), 7, true, false};
const FontSpec kNarrow8{QStringLiteral("Arial Narrow"), 8, false, false};

// Gives the sample text of a value field by its item name, without its hyphens: "REF-0000" prints
// as "REF0000". A name that is not in the table gives an empty string, so a new field prints blank
// in the sample until it gets a row here.
QString m005Sample(const char* name)
{
    static const QHash<QString, QString> samples = {
        {QStringLiteral("QRFueraPaciente"), QStringLiteral("NOMBRE-PACIENTE")},
        {QStringLiteral("QRFueraCodigo"), QStringLiteral("REF-0000")},
        {QStringLiteral("QRFueraBlister"), QStringLiteral("B-000001")},
        {QStringLiteral("QRFueraPreparado"), QStringLiteral("01/01/2000")},
        {QStringLiteral("QRFueraInicio"), QStringLiteral("01/01/2000")},
        {QStringLiteral("QRFueraFin"), QStringLiteral("07/01/2000")},
        {QStringLiteral("QRFueraFarmacia"), QStringLiteral("FARMACIA-MUESTRA")},
        {QStringLiteral("QRFueraTelefono"), QStringLiteral("000-000-000")},
        {QStringLiteral("QRDentroFarmacia"), QStringLiteral("MEDICO-MUESTRA")},
        {QStringLiteral("QRDentroTelefono"), QStringLiteral("000-000-000")},
    };
    return samples.value(QLatin1String(name)).remove(u'-');
}

// The form of each layout, whose fixed captions these are.
const char* m005Form(M005Kind kind)
{
    // Huecos leaves the switch and takes the final return, which also gives the function a result
    // on every path.
    switch (kind) {
    case M005Kind::Lista1:
        return "QREtiquetasForm_Prototipo_5";
    case M005Kind::Lista3:
        return "QREtiquetas_Dosarion_m_005_3";
    case M005Kind::Huecos:
        break;
    }
    return "QREtiquetasForm_Prototipo_4";
}

// The outside face, filled (or with its sample texts).
void outsideFace(Page& page, LabelContext& ctx, M005Kind kind)
{
    const bool slotted = kind == M005Kind::Huecos;
    const char* form = m005Form(kind);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    // Values are placed with their sample text first, whether the label is real or not. A real
    // label overwrites them by item name further down, so a value added here also needs a line
    // that fills it there.
    const auto value = [&](const char* name, double x, double y, double w, const FontSpec& f, Qt::Alignment a) {
        label(page, name, x, y, w, 4.5, m005Sample(name), f, a);
    };
    const auto caption = [&](const char* name, const char* text, double x, double y, double w) {
        label(page, name, x, y, w, 4.5, formCaption(form, name, text), kNarrow8, Qt::AlignRight);
    };
    // This name is looked up again below and in printM005, and the result is used without a null
    // check, so the item must be added under exactly this name.
    picture(page, "QRFueraLogo", 39.7, 31.8, 32.8, 12.4, productLogo(), PictureRole::ProductLogo);
    value("QRFueraPaciente", 14.6, 48.9, 52.7, arial(9, true), Qt::AlignLeft);
    label(page, "QRLabelId", 66.3, 48.9, 6.0, 4.5, formCaption(form, "QRLabelId", "ID:"), arial(8), Qt::AlignRight);
    value("QRFueraCodigo", 72.8, 48.9, 18.5, arial(8), Qt::AlignHCenter);
    caption("QRLabelBlister", "Nº BLISTER:", 14.8, 52.7, 16.1);
    value("QRFueraBlister", 31.0, 52.7, 26.7, arial(8), Qt::AlignHCenter);
    caption("QRLabelPreparado", "PREPARADO:", 59.3, 52.7, 16.1);
    value("QRFueraPreparado", 76.5, 52.7, 20.9, arial(8), Qt::AlignLeft);
    caption("QRLabelInicio", "FECHA INICIO:", 12.2, 56.1, 18.8);
    value("QRFueraInicio", 33.1, 56.1, 20.9, arial(8), Qt::AlignLeft);
    caption("QRLabelFin", "FECHA FIN:", 59.3, 56.1, 16.1);
    value("QRFueraFin", 76.5, 56.1, 20.9, arial(8), Qt::AlignLeft);
    caption("QRLabelFarmacia", "FARMACIA:", 12.2, 59.8, 18.8);
    value("QRFueraFarmacia", 33.1, 59.8, 39.7, arial(8), Qt::AlignLeft);
    caption("QRLabelTel", "TEL:", 69.1, 59.8, 6.3);
    value("QRFueraTelefono", 76.7, 59.8, 15.6, arial(8), Qt::AlignLeft);
    label(page, "QRDirFrama", 33.1, 63.2, 68.5, 4.5, QString());
    label(page, "LTitulo_Alante", 19.8, 66.7, 74.3, 5.6,
          formCaption(form, "LTitulo_Alante", "MEDICACIÓN  NO INCLUIDA EN EL BLISTER"),
          FontSpec{QStringLiteral("Arial Narrow"), 11, true, false}, Qt::AlignHCenter);
    label(page, "QRCadu", 14.8, 72.2, 87.6, 4.0, QString(), arial(8, true), Qt::AlignHCenter);
    label(page, "QRColMedicamento", 16.1, 75.7, 22.2, 4.0, formCaption(form, "QRColMedicamento", "MEDICAMENTO"),
          arial(8, true));
    label(page, "QRColDescripcion", 52.9, 75.7, 22.2, 4.0, formCaption(form, "QRColDescripcion", "DESCRIPCIÓN"),
          arial(8, true));
    label(page, "QRColPosologia", 74.1, 75.7, 22.2, 4.0, formCaption(form, "QRColPosologia", "POSOLOGIA"),
          arial(8, true));
    Item& otros = slotted ? memo(page, "LOtros", 16.1, 79.4, 88.1, 24.9, courier(5))
                          : memo(page, "LOtros", 16.1, 79.6, 88.1, 23.8, courier(5));
    static const char* const advice[7] = {"Manténgase fuera del alcance de los niños",
                                          "No utilizar después del periodo de validez indicado",
                                          "Conserver en lugar fresco, seco",
                                          " y protegido de la luz",
                                          "Recuerde comunicar a su farmacéutico",
                                          "cuanto antes cualquier",
                                          "cambio de medicación"};
    // The top of each of the seven advice lines, first for the list forms and then for the slotted
    // one, whose lines sit about 1 mm lower, as its QR code does.
    const double tops1[7] = {105.0, 107.2, 109.3, 110.6, 113.0, 114.6, 116.2};
    const double tops2[7] = {106.1, 108.2, 110.3, 111.7, 114.0, 115.6, 117.2};
    // The advice ends clear of the QR code beside it (from 51.9 mm), whose
    // white ground would otherwise cover the last letter of a line.
    const double right = 51.4;
    // The seven items share one name, while their captions are looked up as QRConsejo1 to
    // QRConsejo7. Each box runs from 13.4 to 51.4 mm and is set flush right. The temporary
    // QByteArray lives until the label call has returned, so the pointer into it stays valid.
    for (int i = 0; i < 7; ++i)
        label(page, "QRConsejo", right - 38.0, slotted ? tops2[i] : tops1[i], 38.0, 1.9,
              formCaption(form, ("QRConsejo" + QByteArray::number(i + 1)).constData(), advice[i]),
              FontSpec{QStringLiteral("Arial Narrow"), 4, false, false}, Qt::AlignRight);

    // The sample stops here with three filler lines, before anything that reads the patient, the
    // load or the medication tables.
    if (!real) {
        otros.lines = QStringList(3,
                                  QStringLiteral("XXXXXXXX XXXXXXXXXXX         XXXXXXXXXXXXX           XXXXXXXXXXX"));
        return;
    }
    setText(page, "QRFueraPaciente", ctx.patientName());
    setText(page, "QRFueraCodigo", ctx.patient("refPACIENTE").toString());
    setLoadFields(page, ctx, s.Pais == QLatin1String("1") || s.iPrintDir == 1);

    QStringList lines;
    // A null table just leaves the list empty.
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            const QString nombre = nombreFueraBlister(s, *t, r);
            // leftJustified pads to 19 characters but does not cut, so the columns line up for
            // texts up to that length and a longer one pushes the posology to the right instead of
            // losing characters.
            const QString desc = str(*t, r, "descripcion").leftJustified(19);
            const QString pos = str(*t, r, "posologia").leftJustified(19);
            const QString fin = str(*t, r, "TTRATA_FIN");
            // A treatment that ends within this load starts its line with the mark and the end
            // date, and the code is taken out of its name. Other lines keep the name as
            // nombreFueraBlister gives it.
            if (ctx.endsWithinLoad(fin))
                lines << ctx.endMark() + fin.trimmed() + u' ' + QuitarCodigo(nombre, id) + u' ' + desc + u' ' + pos;
            else
                lines << nombre + u' ' + desc + u' ' + pos;
        }
    }
    otros.lines = lines;

    const PictureChoice pic = ctx.photoOrLogo();
    Item* logo = page.find(QStringLiteral("QRFueraLogo"));
    logo->image = pic.image;
    logo->role = pic.role;
    // A photo gets an upright box of 15.6 by 17.5 mm; a logo keeps the wide box it was placed
    // with.
    logo->box = pic.isPhoto() ? QRectF(45.2, 31.8, 15.6, 17.5) : QRectF(39.7, 31.8, 32.8, 12.4);

    // qrCode can come back null, in which case the corner stays empty and the label still prints.
    if (s.iPrintQR != 0)
        if (auto qr = ctx.qrCode())
            page.add(codeItem(QStringLiteral("QR_QR"),
                              slotted ? QRectF(51.9, 104.2, 14.6, 14.6) : QRectF(51.9, 103.2, 14.6, 14.6),
                              std::move(qr)));
}

// The entries of the inside face, ordered as the label lists them.
std::vector<M005Entry> m005Entries(LabelContext& ctx, const M005Spec& spec)
{
    const LabelSettings& s = ctx.settings();
    std::vector<M005Entry> out;
    const MemTable* t = ctx.input().CDSRecarga;
    // Without a medication table there are no entries, and printM005 still prints one sheet with
    // an empty inside face.
    if (!t)
        return out;
    // Without lots, forEachPosologyLine supplies the row, the medication, the line and its total,
    // and only the name and posology texts are composed here. The entries keep the order in which
    // they arrive; the sort at the end applies to the list with lots only.
    if (!spec.lots) {
        forEachPosologyLine(*t, [&](int r, const QString& id, const QString& linea, double total) {
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.Pais == QLatin1String("3"))
                nombre = cantidadDelante(cantidadTexto(total), QuitarCodigo(nombre, id));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            M005Entry e;
            e.id = id;
            e.nombre = nombre.trimmed();
            e.descripcion = str(*t, r, "descripcion");
            // With iprintv16 at 1 the posology stands alone; otherwise the total is written before
            // it.
            e.posologia = s.iprintv16 == 1 ? linea : cantidadAntesDePosologia(cantidadTexto(total), linea);
            out.push_back(e);
        });
        return out;
    }
    // With lots: one entry per medication, posology line, lot and expiry,
    // each showing its own line and that line's total.
    QStringList printed;
    // The totals are summed over the whole table before an entry is made. An entry is created at
    // the first row with its key, when the quantities of later rows would still be missing.
    QHash<QString, double> totals;
    const auto totalKey = [](const QString& id, const QString& lote, const QString& cad, const QString& linea) {
        // The control character keeps neighbouring fields apart: medication 1 with lot 23 and
        // medication 12 with lot 3 give different keys, where plain joining would make both start
        // with 123.
        return id + u'\x1f' + lote + u'\x1f' + cad + u'\x1f' + linea;
    };
    // A missing key starts at 0. Two rows with the same medication, lot, expiry and line and a
    // quantity of 7 each give 14. A row with several posology lines adds its quantity to the total
    // of each of them. The line must go through the same FormatearFraccion call as in the next
    // loop, or its key would not be found there.
    for (int r = 0; r < t->rowCount(); ++r)
        for (const QString& linea : posologyLines(FormatearFraccion(str(*t, r, "posologia"))))
            totals[totalKey(str(*t, r, "idmedicamento"), str(*t, r, "lote"), str(*t, r, "caducidad"), linea)] +=
                t->value(r, QStringLiteral("Cantidad")).toDouble();
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString id = str(*t, r, "idmedicamento");
        const QString lote = str(*t, r, "lote"), cad = str(*t, r, "caducidad");
        for (const QString& linea : posologyLines(FormatearFraccion(str(*t, r, "posologia")))) {
            const QString key = id + u'-' + linea + u'-' + lote + u'-' + cad;
            // Later rows with the same key are skipped, since their quantity is already in the
            // total of the first.
            if (ListaContieneTexto(printed, key))
                continue;
            printed << key;
            M005Entry e;
            e.id = id;
            e.nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            // The sort key drops the first word, so "123456 PARACETAMOL" sorts under P and not by
            // its number. A name without a blank gets an empty key and comes first.
            const int blank = e.nombre.indexOf(u' ');
            e.descMedi = blank < 0 ? QString() : e.nombre.mid(blank + 1);
            e.descripcion = str(*t, r, "descripcion");
            e.posologia = linea;
            e.lote = lote;
            e.caducidad = cad;
            e.cantidad = totals.value(totalKey(id, lote, cad, linea));
            // Entries whose name is blank are left out, so they take up no line or slot.
            if (!e.nombre.trimmed().isEmpty())
                out.push_back(e);
        }
    }
    // Being stable, the sort leaves entries with the same key in table order, which keeps the
    // lines of one medication in their original sequence. The comparison is case-sensitive.
    std::stable_sort(out.begin(), out.end(),
                     [](const M005Entry& a, const M005Entry& b) { return a.descMedi < b.descMedi; });
    return out;
}

// Returns the text lines of one entry for the list layouts; the slots do not use it. The number of
// lines can vary from entry to entry, so insideFace checks that the whole list fits after
// collecting them.
QStringList entryLines(const LabelSettings& s, const M005Spec& spec, const M005Entry& e)
{
    if (!spec.lots)
        return fixedColumns({{e.nombre, 28, QStringLiteral(" ")},
                             {e.descripcion, 20, QStringLiteral(" ")},
                             {e.posologia.leftJustified(20), 20, {}}});
    // The entry keeps its full name, from which the sort key was cut, and the code is removed only
    // from this printed copy.
    QString nombre = e.nombre;
    if (s.iprintCNlabel == 0)
        nombre = QuitarCodigo(nombre, e.id);
    nombre = nombre.trimmed();
    // Each part is trimmed after joining, so an empty lot or expiry leaves its caption without a
    // trailing blank.
    const QString lot =
        (Lng(QStringLiteral("CAPTION_ETI_LOT"), QStringLiteral("LOT :")) + sinArrobas(e.lote)).trimmed();
    const QString cad =
        (Lng(QStringLiteral("CAPTION_ETI_CAD"), QStringLiteral("CAD :")) + sinArrobas(e.caducidad)).trimmed();
    const QString cant =
        (Lng(QStringLiteral("CAPTION_ETI_CANT"), QStringLiteral("CANT :")) + cantidadTexto(e.cantidad)).trimmed();
    // Two lines an entry, each column whole under itself.
    return fixedColumns({{nombre, 48, QStringLiteral("  ")}, {e.posologia.leftJustified(20), 20, {}}})
        + fixedColumns({{QString(), 0, QStringLiteral(" ")},
                        {e.descripcion, 28, QStringLiteral(" ")},
                        {lot + u' ' + cad + u' ' + cant, 0, {}}});
}

// Positions of one slot in millimetres on the sheet, in groups of x, y and width: n is the name, d
// the description, s the posology, l the lot, c the expiry and q the quantity. The pill picture,
// p, has no width here because its box is a fixed 10.1 by 5.0 mm.
struct SlotPos {
    double nx, ny, nw, px, py, dx, dy, dw, sx, sy, sw, lx, ly, lw, cx, cy, cw, qx, qy, qw;
};
// The values are positional, 20 a slot in the order of SlotPos. The slots differ in width: names
// get 84.1 mm in the fifth and 64.3 mm in the first. The narrowest posology, 23.0 mm in the
// eighth, sets the length at which printM005 cuts a rule.
constexpr SlotPos kSlots[8] = {
    {123.0, 42.3,  64.3, 120.9, 45.8,  131.2, 45.5, 31.5,  163.5, 45.5,
     27.8,  131.0, 48.2, 14.6,  150.3, 48.2,  21.2, 173.6, 48.2,  19.1},
    {117.5, 50.8,  75.1, 117.5, 54.5,  127.5, 54.0, 37.3,  163.0, 54.0,
     33.1,  127.5, 56.9, 22.5,  150.8, 56.9,  21.2, 177.8, 56.9,  14.6},
    {114.3, 60.1,  82.0, 114.3, 63.5,  124.9, 62.7, 37.6,  163.5, 62.7,
     33.3,  125.1, 65.6, 21.2,  150.8, 65.6,  21.2, 177.8, 65.6,  14.6},
    {113.0, 68.3,  83.9, 112.7, 71.4,  123.8, 70.4, 38.9,  163.5, 71.2,
     33.3,  123.0, 73.6, 21.2,  150.8, 73.6,  21.2, 177.8, 73.6,  14.6},
    {112.4, 76.5,  84.1, 113.2, 79.6,  124.6, 79.6, 37.8,  163.5, 79.6,
     33.3,  124.6, 82.0, 21.2,  150.8, 82.0,  21.2, 177.8, 82.0,  14.6},
    {114.3, 84.9,  82.5, 115.1, 88.4,  126.7, 88.6, 37.3,  167.2, 88.6,
     29.9,  127.0, 91.3, 21.2,  150.0, 91.3,  21.2, 177.5, 91.3,  14.6},
    {117.7, 93.9,  77.3, 120.1, 97.6,  130.4, 96.6, 35.2,  166.2, 96.6,
     26.5,  130.4, 99.5, 21.2,  150.8, 99.5,  21.2, 177.5, 99.5,  14.6},
    {122.2, 103.2, 67.5,  125.9, 106.4, 137.1, 105.8, 28.0,  160.9, 105.8,
     23.0,  137.1, 108.5, 23.0,  151.3, 111.1, 21.2,  164.8, 108.5, 19.1},
};

// One inside face: header, then the list or the slots of `entries`.
void insideFace(Page& page, LabelContext& ctx, const M005Spec& spec, const std::vector<const M005Entry*>& entries,
                double shift, const QString& suffix, int face, int faces, const QImage& insideLogo)
{
    const LabelSettings& s = ctx.settings();
    const bool slotted = spec.kind == M005Kind::Huecos;
    const char* form = m005Form(spec.kind);
    // Two inside faces can share a continuation sheet, so the items of the second carry a suffix
    // that keeps their names apart. An empty suffix also serves below as the sign of a sheet's
    // first inside face.
    const auto nm = [&](const char* base) { return QLatin1String(base) + suffix; };
    // Coordinates in this function are those of the right half, and everything it places goes
    // through here to be moved left by the shift. With 105 mm the list box goes from 119.3 to 14.3
    // mm. An item added to the page directly would stay on the right half.
    const auto add = [&](Item i) -> Item& {
        i.box.translate(-shift, 0);
        return page.add(std::move(i));
    };
    add(pictureItem(nm("QRAtrasLogo"), slotted ? QRectF(146.3, 29.9, 19.6, 10.8) : QRectF(146.3, 30.2, 19.6, 10.8),
                    insideLogo, PictureRole::Logo));
    Item circle = shapeItem(nm("QRShape1"), slotted ? QRectF(170.1, 33.9, 4.5, 4.8) : QRectF(170.1, 34.1, 4.5, 4.8),
                            ShapeKind::Ellipse);
    circle.fill = QColor(0xE0, 0xE0, 0xE0);
    add(circle);
    add(textItem(nm("PAG"), slotted ? QRectF(170.7, 34.7, 3.4, 3.7) : QRectF(170.7, 34.9, 3.4, 3.7),
                 QString::number(face) + u'/' + QString::number(faces), kNarrow7, Qt::AlignHCenter));
    add(textItem(nm("LTitulo_Atras"), slotted ? QRectF(124.1, 38.9, 65.6, 4.5) : QRectF(124.1, 40.2, 65.6, 5.6),
                 formCaption(form, "LTitulo_Atras", "MEDICACIÓN INCLUIDA EN EL BLISTER"),
                 FontSpec{QStringLiteral("Arial Narrow"), 9, true, false}, Qt::AlignHCenter));
    const bool real = !ctx.input().sample();
    // The doctor comes from the patient's record unless the load has its own. Name and telephone
    // are replaced separately, and a load value that is not null wins even if its text is empty.
    QString medico = real ? ctx.patient("MedicoNombre").toString() : m005Sample("QRDentroFarmacia");
    QString medicoTel = real ? ctx.patient("MedicoTelefono").toString() : m005Sample("QRDentroTelefono");
    if (real && !ctx.load("Medico_nom").isNull())
        medico = ctx.load("Medico_nom").toString();
    if (real && !ctx.load("Medico_Telef").isNull())
        medicoTel = ctx.load("Medico_Telef").toString();
    const double my = slotted ? 115.1 : 115.4, ty = slotted ? 118.0 : 118.3;
    add(textItem(nm("QRLabel19"), QRectF(135.2, my, 16.1, 3.7), formCaption(form, "QRLabel19", "MEDICO  :"),
                 kNarrow7Bold, Qt::AlignRight));
    add(textItem(nm("QRDentroFarmacia"), QRectF(151.9, my, 29.4, 3.7), medico, kNarrow7));
    add(textItem(nm("QRLabel20"), QRectF(slotted ? 135.5 : 135.2, ty, 16.1, 3.7),
                 formCaption(form, "QRLabel20", "TEL. :"), kNarrow7Bold, Qt::AlignRight));
    add(textItem(nm("QRDentroTelefono"), QRectF(151.9, ty, 27.5, 3.7), medicoTel, kNarrow7));
    // The patient's name on the back, on face 1 of every sheet (face 2 of
    // a continuation sheet has none).
    if (suffix.isEmpty() && !slotted && real && s.IPrintNetra == 1) {
        Item back = textItem(nm("QRPacienteAtras"), QRectF(121.7, 111.9, 68.0, 4.0), ctx.patientName(), arial(8, true),
                             Qt::AlignHCenter);
        back.transparent = false;
        add(back);
    }
    const QString aviso = real ? ctx.warningText() : QString();
    if (!aviso.isEmpty()) {
        Item w = textItem(nm("LAviso"), QRectF(101.9, 17.2, 100.5, 95.25), aviso, arial(10, true), Qt::AlignHCenter);
        w.color = Qt::red;
        w.angle = 18;
        add(w);
    }
    // The list is one memo box. Its type depends on the lots first, then on the face, then on the
    // kind.
    if (!slotted) {
        FontSpec f = kNarrow7;
        Qt::Alignment a = Qt::AlignLeft;
        // Without lots the columns are padded with blanks, which line up only in a fixed-pitch
        // type. The order of the tests matters: the second face is asked for before Lista3, so
        // there both lists use 6 point set left, and the centred 5 point is for Lista3's first
        // face alone.
        if (!spec.lots)
            f = courier(5);
        else if (!suffix.isEmpty())
            f = FontSpec{QStringLiteral("Arial Narrow"), 6, false, false};
        else if (spec.kind == M005Kind::Lista3) {
            f = FontSpec{QStringLiteral("Arial Narrow"), 5, false, false};
            a = Qt::AlignHCenter;
        }
        // The second name differs in the case of its m as well as in the suffix, so nm cannot
        // build it.
        Item list = memoItem(suffix.isEmpty() ? QStringLiteral("LMedicamentos") : QStringLiteral("Lmedicamentos_2"),
                             QRectF(119.3, 47.4, 77.0, 60.9), {}, f);
        list.align = a;
        for (const M005Entry* e : entries)
            list.lines << entryLines(s, spec, *e);
        // A full face of entries takes the whole list box: the type is set
        // smaller (not below the floor) rather than a line left off.
        while (!memoFits(list) && list.font.points - 0.25 >= kFloorPoints - 1e-9)
            list.font.points -= 0.25;
        // The type goes down in quarter points, and the 1e-9 lets it reach the floor exactly
        // despite rounding. At the floor the loop ends even if the list still does not fit. This
        // has to come before the call, which takes a copy of the item.
        add(list);
        return;
    }
    const QString lotCap = Lng(QStringLiteral("CAPTION_ETI_LOT"), QStringLiteral("LOT :"));
    const QString cadCap = Lng(QStringLiteral("CAPTION_ETI_CAD"), QStringLiteral("CAD :"));
    const QString cantCap = Lng(QStringLiteral("CAPTION_ETI_CANT"), QStringLiteral("CANT :"));
    const QString pre = suffix.isEmpty() ? QString() : QStringLiteral("2_");
    // The limit of 8 keeps the index inside kSlots. It matches the perFace of this layout; with a
    // higher perFace the entries past the eighth would be dropped here without notice.
    for (size_t i = 0; i < entries.size() && i < 8; ++i) {
        const SlotPos& p = kSlots[i];
        const M005Entry& e = *entries[i];
        // On the second face the number is prefixed, so its third name is MED1_2_3 where the first
        // face has MED1_3.
        const QString n = pre + QString::number(i + 1);
        add(textItem(QStringLiteral("MED1_") + n, QRectF(p.nx, p.ny, p.nw, 3.7), e.nombre, kNarrow7Bold));
        // The item called POSO_ carries the description and the one called DESC_ the posology; go
        // by the position and the text, not by the name.
        add(textItem(QStringLiteral("POSO_") + n, QRectF(p.dx, p.dy, p.dw, 3.7), e.descripcion, kNarrow7));
        add(textItem(QStringLiteral("DESC_") + n, QRectF(p.sx, p.sy, p.sw, 3.7), e.posologia, kNarrow7,
                     Qt::AlignRight));
        add(textItem(QStringLiteral("LOTE_") + n, QRectF(p.lx, p.ly, p.lw, 3.7), lotCap + sinArrobas(e.lote),
                     kNarrow7));
        add(textItem(QStringLiteral("CADU_") + n, QRectF(p.cx, p.cy, p.cw, 3.7), cadCap + sinArrobas(e.caducidad),
                     kNarrow7));
        // Name, description, lot and expiry repeat on every piece of a divided rule, so that each
        // slot can be read alone; the quantity is held back on the later ones.
        if (e.total)
            add(textItem(QStringLiteral("CANT_") + n, QRectF(p.qx, p.qy, p.qw, 3.7),
                         cantCap + cantidadTexto(e.cantidad), kNarrow7));
        // An id that is not a number becomes 0 in toInt. Without a picture no item is added and
        // the text of the slot stays where it is.
        const QImage pill = pillPicture(e.id.toInt(), Qt::white, 0, 2, 1);
        if (!pill.isNull()) {
            Item img = pictureItem(QStringLiteral("IMG") + n, QRectF(p.px, p.py, 10.1, 5.0), pill, PictureRole::File);
            img.stretch = false;
            add(img);
        }
    }
}

// Runs the whole print: refusal, entries, first sheet, continuation sheets. The number of faces
// must be known before the first inside face is drawn, because each one prints its number and the
// total.
LayoutOutcome printM005(LabelContext& ctx, const M005Spec& spec)
{
    // A non-empty text is the reason for refusing, and nothing has been built at that point.
    if (const QString no = missingPatientRefusal(ctx, spec.layout); !no.isEmpty())
        return refused(ctx, no);
    std::vector<M005Entry> entries = m005Entries(ctx, spec);
    if (spec.kind == M005Kind::Huecos) {
        // A slot gives its posology one line: a rule longer than the
        // narrowest slot's line holds goes on in the next slots, a piece a
        // slot, so every dose prints.
        double room = 1e9;
        // One width serves for all slots, because a piece may land in any of them. With the
        // present table it is 23.0 mm.
        for (const SlotPos& p : kSlots)
            room = std::min(room, p.sw);
        std::vector<M005Entry> pieces;
        for (const M005Entry& e : entries) {
            bool first = true;
            for (const QString& piece : posologyPiecesToWidth(e.posologia, kNarrow7, room)) {
                M005Entry part = e;
                part.posologia = piece;
                // exchange hands over the old value and then clears it, so a rule in three pieces
                // gets true, false, false.
                part.total = std::exchange(first, false);
                pieces.push_back(part);
            }
        }
        entries = std::move(pieces);
    }
    const int L = spec.perFace;
    // Counted after the rules were divided, since every piece takes up a slot of its own.
    const int faces = carasM005(int(entries.size()), L);

    // The logos: the pharmacy's inside, or the group's.
    QImage insideLogo = ctx.input().sample() ? productLogo() : ctx.pharmacyLogo();
    if (insideLogo.isNull())
        insideLogo = productLogo();
    Page first;
    first.sizeMm = QSizeF(kA5Width, kA5Height);
    outsideFace(first, ctx, spec.kind);
    if (!ctx.input().sample()) {
        const QImage group = ctx.groupLogo();
        if (!group.isNull()) {
            // A group logo takes the inside face, and the pharmacy's then moves to the outside,
            // unless the patient's photo is there. Without a group logo the outside keeps what
            // outsideFace chose.
            insideLogo = group;
            Item* out = first.find(QStringLiteral("QRFueraLogo"));
            if (out->role != PictureRole::Photo) {
                const QImage pharmacy = ctx.pharmacyLogo();
                if (!pharmacy.isNull()) {
                    out->image = pharmacy;
                    out->role = PictureRole::Logo;
                }
            }
        }
        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty())
            overlay(first, "Laviso2", *first.find(QStringLiteral("LOtros")), aviso, 18);
    }

    // These are pointers into entries, so that vector must not grow, shrink or be reassigned from
    // here on.
    std::vector<const M005Entry*> all;
    all.reserve(entries.size());
    for (const M005Entry& e : entries)
        all.push_back(&e);
    // Gives at most n entries and stops at the end of the list. With 30 entries, slice(24, 24) has
    // 6 and slice(48, 24) is empty.
    const auto slice = [&](int from, int n) {
        std::vector<const M005Entry*> out;
        for (int i = from; i < std::min<int>(int(all.size()), from + n); ++i)
            out.push_back(all[size_t(i)]);
        return out;
    };
    std::vector<Page> pages;
    insideFace(first, ctx, spec, slice(0, L), 0, QString(), 1, faces, insideLogo);
    pages.push_back(std::move(first));
    // Continuation sheets: face 1 moved to the left half, face 2 on the
    // right half when it has rows.
    int face = 2;
    // Each pass fills one sheet with up to two faces. With 20 slots at 8 a face, the first sheet
    // holds 1 to 8 as 1/3, and the only continuation sheet holds 9 to 16 as 2/3 and 17 to 20 as
    // 3/3.
    for (int from = L; from < int(all.size()); from += 2 * L) {
        Page sheet;
        sheet.sizeMm = QSizeF(kA5Width, kA5Height);
        label(sheet, "NomPaciCab", 9.5, 10.1, 51.3, 4.0, ctx.patientFullName(), arial(9, true));
        label(sheet, "BlisterNumCab", 9.5, 13.2, 26.7, 3.6, ctx.blisterNumber());
        label(sheet, "FeciniCab", 9.5, 16.7, 20.9, 3.6, ctx.startDate());
        label(sheet, "FecFinCab", 32.5, 16.7, 20.9, 3.6, ctx.endDate());
        insideFace(sheet, ctx, spec, slice(from, L), spec.shiftMm, QString(), face++, faces, insideLogo);
        const auto second = slice(from + L, L);
        // The second face can be empty only on the last sheet, so the increment that follows never
        // leaves a gap in the printed numbers.
        if (!second.empty())
            insideFace(sheet, ctx, spec, second, 0, QStringLiteral("_2"), face, faces, insideLogo);
        ++face;
        pages.push_back(std::move(sheet));
    }
    return finishPages(ctx, std::move(pages), spec.layout);
}

} // namespace

// Rounds up: 24 rows at 24 a face give 1 and 25 give 2. No rows still give 1, because the inside
// face prints even when empty. The guard also keeps a perFace of zero out of the division. The
// result must agree with the number of faces the loop in printM005 draws.
int carasM005(int rows, int perFace)
{
    if (rows <= perFace || perFace <= 0)
        return 1;
    return int(std::ceil(double(rows) / perFace));
}

// Prints layout (1), whatever the number in the function's name. Lots bring the face down from 24
// entries to 10, as each then needs two lines or more. The shift of 105 mm is half the 210 mm of a
// landscape A5 sheet.
LayoutOutcome ImprimirEtiquetasPrototipo5(LabelContext& ctx)
{
    const bool lots = ctx.settings().iprintLotecadu == 1;
    return printM005(ctx, {M005Kind::Lista1, QStringLiteral("Dosarion-m.005 (1)"), lots ? 10 : 24, lots, 105.0});
}

// Same path as layout (1), with more entries a face and, with lots, a smaller type on the first
// inside face to hold them.
LayoutOutcome ImprimirEtiquetasM005_3(LabelContext& ctx)
{
    const bool lots = ctx.settings().iprintLotecadu == 1;
    return printM005(ctx, {M005Kind::Lista3, QStringLiteral("Dosarion-m.005 (3)"), lots ? 16 : 36, lots, 105.0});
}

// Lots are on here regardless of iprintLotecadu, because the slots print lot, expiry and quantity,
// and m005Entries fills those only in that mode. The 8 must stay equal to the number of slots in
// kSlots.
LayoutOutcome ImprimirEtiquetasPrototipo4(LabelContext& ctx)
{
    return printM005(ctx, {M005Kind::Huecos, QStringLiteral("Dosarion-m.005 (2)"), 8, true, 103.7});
}

} // namespace qorv::labels

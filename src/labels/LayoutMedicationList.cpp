// The load medication list that goes with a delivered blister: a banded A4
// list of the medication outside the blister, then the medication in it,
// under a header with patient, doctor, pharmacy, dates, temperature and
// humidity, people and the QR code, with the pharmacist's notes at the end
// and the three signatures at the foot of every page.
#include "base/Language.h"
#include "base/db/Database.h"
#include "labels/Banded.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/PrintHooks.h"
#include "labels/ReportForm.h"

#include <algorithm>

namespace qorv::labels {

using namespace detail;

namespace {

// A row of the list: a medication outside (0) or inside (1) the blister,
// or a line of the pharmacist's notes (2), which follow the list.
struct ListedMedication {
    // Serves as both sort key and group key, so the numbers also give the order in which the
    // groups print.
    int spd = 0;
    // A note row has its text in nombre and leaves the other strings empty.
    QString id, nombre, descripcion, posologia;
};
// Note rows are appended after the sort, which would otherwise put the lines of the note in
// alphabetical order.
constexpr int kNoteRow = 2;

Item listText(const QString& name, double x, double y, double w, double h, const QString& text, const FontSpec& f,
              Qt::Alignment a = Qt::AlignLeft, const QColor& c = Qt::black)
{
    Item i = textItem(name, QRectF(x, y, w, h), text, f, a);
    i.color = c;
    return i;
}

} // namespace

// Collects all rows first, then describes the page through callbacks that finishBanded works with.
// Those callbacks refer to the local variables of this function, so the rows and values must be
// complete, and stay unchanged, by the time the report is laid out.
LayoutOutcome ImprimirListadoEtiquetas(LabelContext& ctx, bool preview)
{
    static const QString kLayout = QStringLiteral("Resumen Blister");
    static constexpr const char* kForm = "QREtiquetasForm_Listado";
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const QColor caption = reportSchemeColor();

    // The rows: outside first, then inside, each group by name.
    std::vector<ListedMedication> rows;
    // Outside medication goes in row by row, with no merging of repeats. The lengths are cut to 50
    // and 100 characters, but the posology is kept whole because its row can grow.
    if (const MemTable* t = ctx.input().CDSOtros)
        for (int r = 0; r < t->rowCount(); ++r)
            rows.push_back({0, str(*t, r, "idmedicamento").left(50), str(*t, r, "medicamento").left(100),
                            str(*t, r, "descripcion").left(100), str(*t, r, "posologia")});
    if (const MemTable* t = ctx.input().CDSRecarga) {
        // The total belongs to the medication, not to the posology line, so every line of one
        // medication shows the same quantity.
        const QHash<QString, double> totals = totalsByMedication(*t);
        QStringList printed;
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            const bool extra = t->value(r, QStringLiteral("Toma5")).toBool();
            for (const QString& linea : posologyLines(str(*t, r, "posologia"))) {
                // Lines are compared in their FormatearFraccion form, while the row shows the line
                // as the table has it.
                const QString key = id + u'-' + FormatearFraccion(linea);
                if (ListaContieneTexto(printed, key))
                    continue;
                printed << key;
                // Each posology line is a row of its own, showing that line;
                // the extra take's named as such.
                QString pos = extra ? extraTakePosology(linea) : linea;
                // With iprintv16 at 1 no quantity is shown. Otherwise it goes before the posology,
                // and for an extra take it is padded to two places and put in front of the text
                // that names the take.
                if (s.iprintv16 != 1)
                    pos = extra ? padLeft(cantidadTexto(totals.value(id)), 2) + u' ' + pos
                                : cantidadAntesDePosologia(cantidadTexto(totals.value(id)), pos);
                rows.push_back({1, id.left(50), QuitarPrefijosPorcion(str(*t, r, "medicamento")).left(100),
                                str(*t, r, "descripcion").left(100), pos});
            }
        }
    }
    // Groups must come out as unbroken runs, since a group header belongs to each run of equal
    // keys. Within a group, case is ignored, and rows with the same name, such as the several
    // lines of one medication, keep their table order.
    std::stable_sort(rows.begin(), rows.end(), [](const ListedMedication& a, const ListedMedication& b) {
        if (a.spd != b.spd)
            return a.spd < b.spd;
        return a.nombre.compare(b.nombre, Qt::CaseInsensitive) < 0;
    });

    // Header values.
    const bool real = !ctx.input().sample();
    QString medico, medicoTel;
    if (real) {
        // The load's own doctor comes first and the patient's is used when that is null; name and
        // telephone are decided separately.
        medico = ctx.load("Medico_nom").isNull() ? ctx.patient("MedicoNombre").toString()
                                                 : ctx.load("Medico_nom").toString();
        medicoTel = ctx.load("Medico_Telef").isNull() ? ctx.patient("MedicoTelefono").toString()
                                                      : ctx.load("Medico_Telef").toString();
    }
    PictureChoice pic;
    if (real)
        pic = ctx.photoOrLogo();
    else
        pic.image = productLogo();
    // The symbol is made once and shared, because the header places it again on each page.
    std::shared_ptr<const CodeSymbol> qr;
    if (real && s.iPrintQR != 0)
        qr = ctx.qrCode();
    // When these two values are not to be printed they are still placed, but in white, so they do
    // not show on the paper.
    const QColor tyhValue = s.iPrintTyH == 1 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor tyhCaption = s.iPrintTyH == 1 ? caption : QColor(Qt::white);

    // Signatures, checked against the load's own record.
    LoadSignaturePrint firmas;
    // The signature source may not be set. firmas then keeps its defaults, and the footer treats
    // the areas as unsigned.
    if (real && loadSignatureSource())
        firmas = loadSignatureSource()(ctx.input().idRecarga);

    // Both settings are needed. The result also decides the row height and how far down in the row
    // the text starts.
    const bool pills = s.iVerPastilla == QLatin1String("1") && s.iPrintDibu == 1;
    // The offset is taken off the width so that the right edge stays on the paper: an offset of 5
    // leaves 205 mm.
    const double width = 210.0 - s.etiquetas_dx;

    // The pharmacist's notes, in their own type, wrapped at blanks to their
    // width: each line a row after the list, so that a long note grows down
    // the page and goes on to the next one (under the page header, above
    // the signatures) rather than being set smaller or refused. The caption
    // prints even without notes.
    const FontSpec n8 = arial(8);
    // At the full 210 mm the notes get 202.1 mm; with an offset of 5 the second term is smaller
    // and they get 200.
    const double notasWidth = std::min(202.1, width - 5.0);
    const double notaLine = memoLineHeightMm(n8);
    QStringList notas;
    if (real)
        notas = wrapParagraphs(ctx.load("ComentP").toString(), n8, notasWidth);
    // Blank lines at the end of the note would only take up space. If nothing is left, one empty
    // line is put back below, because the notes group needs a row for its caption to print.
    while (!notas.isEmpty() && notas.last().trimmed().isEmpty())
        notas.removeLast();
    if (notas.isEmpty())
        notas << QString();
    for (const QString& l : notas)
        rows.push_back({kNoteRow, QString(), l, QString(), QString()});
    // The caption height enters the last row's: 16.7 less 5.4 leaves 11.3 mm for the text. If a
    // line were 3.5 mm high, one line would get a row of 11.3, three lines a last row of 4.3, and
    // from four lines on every row would be 3.5.
    constexpr double kNotasCaption = 5.4;
    // The notes take at least the summary's design height.
    const double lastNoteRow = std::max(notaLine, 16.7 - kNotasCaption - notaLine * double(notas.size() - 1));

    // The row count is passed here, so the notes must already have been added.
    BandedReport b = offsetA4Report(ctx, int(rows.size()));

    const FontSpec a10 = arial(10);
    b.pageHeader.heightMm = 46.8;
    b.pageHeader.fill = [&](BandItems& out, const BandInfo&) {
        out.push_back(
            shapeItem(QStringLiteral("QRShapeCabecera"), QRectF(0, 0, width, 46.8), ShapeKind::Rectangle, 0.2));
        // Places a caption flush right and its value beside it on the same line. The caption's
        // item name is also the key under which its text is looked up.
        const auto pair = [&](const char* cap, const char* capText, double y, const char* val, const QString& v,
                              double vx, double vw, bool bold = false) {
            out.push_back(listText(QLatin1String(cap), 2.0, y, 33.0, 4.5, formCaption(kForm, cap, capText), a10,
                                   Qt::AlignRight, caption));
            out.push_back(listText(QLatin1String(val), vx, y, vw, 4.5, v, arial(10, bold)));
        };
        pair("QRLabelPaciente", "PACIENTE", 5.3, "QRFueraPaciente", real ? ctx.patientName() : QString(), 40.0, 70,
             true);
        pair("QRLabelRef", "REFERNCIA", 11.1, "QRFueraCodigo", real ? ctx.patient("refPACIENTE").toString() : QString(),
             39.7, 70);
        pair("QRLabelBlister", "Nº BLISTER", 17.5, "QRFueraBlister", real ? ctx.blisterNumber() : QString(), 39.4, 70);
        pair("QRLabelSemana", "SEMANA DEL ", 23.8, "QRFueraInicio", real ? ctx.startDate() : QString(), 39.7, 20, true);
        out.push_back(listText(QStringLiteral("QRLabelGuion"), 59.8, 23.8, 5, 4.5, QStringLiteral("--"), a10));
        out.push_back(listText(QStringLiteral("QRFueraFin"), 65.9, 24.1, 30, 4.5, real ? ctx.endDate() : QString(),
                               arial(10, true)));
        pair("QRLabelFarmacia", "FARMACIA", 31.0, "QRFueraFarmacia", s.ofNombre, 39.7, 43);
        out.push_back(listText(QStringLiteral("QRFueraTelefono"), 83.3, 31.0, 28, 4.5, s.ofTelefono, a10));
        out.push_back(listText(QStringLiteral("QRDirFrama"), 40.5, 35.2, 68.5, 3.6, ctx.pharmacyAddress(), arial(8)));
        pair("QRLabelMedico", "MEDICO", 39.2, "QRLMedico", medico, 39.7, 44);
        out.push_back(listText(QStringLiteral("QRLMedicoTelef"), 84.1, 38.9, 27, 4.5, medicoTel, a10));

        // A photo has an upright box and a logo a wide one; both start at the same corner.
        Item logo = pictureItem(QStringLiteral("QRFueraLogo"),
                                pic.isPhoto() ? QRectF(132.3, 4.2, 15.6, 17.5) : QRectF(132.3, 4.2, 32.8, 12.4),
                                pic.image, pic.role);
        out.push_back(logo);
        out.push_back(listText(QStringLiteral("QRLabelTemp"), 112.7, 21.7, 27.5, 4.5,
                               formCaption(kForm, "QRLabelTemp", "TEMPERATURA :"), arial(8), Qt::AlignRight,
                               tyhCaption));
        out.push_back(listText(QStringLiteral("QRTemp"), 140.8, 21.7, 30, 4.5, real ? ctx.temperature() : QString(),
                               arial(8), Qt::AlignLeft, tyhValue));
        out.push_back(listText(QStringLiteral("QRLabelHumedad"), 112.7, 27.3, 27.5, 4.5,
                               formCaption(kForm, "QRLabelHumedad", "HUMEDAD :"), arial(8), Qt::AlignRight,
                               tyhCaption));
        out.push_back(listText(QStringLiteral("QRHumedad"), 140.8, 27.3, 30, 4.5, real ? ctx.humidity() : QString(),
                               arial(8), Qt::AlignLeft, tyhValue));
        out.push_back(listText(QStringLiteral("QRLabelPreparado"), 112.7, 32.8, 27.5, 4.5,
                               formCaption(kForm, "QRLabelPreparado", "PREPARADO POR :"), arial(8), Qt::AlignRight,
                               caption));
        out.push_back(listText(QStringLiteral("lPreparadoPor"), 140.8, 32.8, 36.5, 4.5,
                               real ? ctx.preparerName() : QString(), arial(8)));
        out.push_back(listText(QStringLiteral("QRLabelValidado"), 112.7, 38.4, 27.5, 4.5,
                               formCaption(kForm, "QRLabelValidado", "VALIDADO POR :"), arial(8), Qt::AlignRight,
                               caption));
        out.push_back(listText(QStringLiteral("LValidadoPor"), 140.8, 38.4, 36.5, 4.5,
                               real ? ctx.validator() : QString(), arial(8)));
        if (qr)
            out.push_back(codeItem(QStringLiteral("QR_QR"), QRectF(177.8, 2.1, 29.9, 32.0), qr));
    };

    b.groupKey = [&](int row) { return QString::number(rows[size_t(row)].spd); };
    b.groupHeader.heightMm = 19.1;
    // The notes have a caption only, without column titles, so their header is much lower. This
    // height and the one used for lastNoteRow must remain the same constant.
    b.groupHeaderHeight = [&](int row) { return rows[size_t(row)].spd == kNoteRow ? kNotasCaption : 19.1; };
    b.groupHeader.fill = [&](BandItems& out, const BandInfo& info) {
        if (rows[size_t(info.row)].spd == kNoteRow) {
            out.push_back(listText(QStringLiteral("QRLabelNotas"), 4.8, 1.6, 60, 3.6,
                                   formCaption(kForm, "QRLabelNotas", "NOTAS DEL FARMACEUTICO"), n8));
            return;
        }
        const bool spd = rows[size_t(info.row)].spd == 1;
        out.push_back(
            listText(QStringLiteral("lbLISTER"), 4.8, 7.1, 150, 6.0,
                     spd ? Lng(QStringLiteral("STR_MED_EMBLISTADA"), QStringLiteral("MEDICACION EMBLISTADA"))
                         : Lng(QStringLiteral("STR_MED_NO_EMBLISTADA"), QStringLiteral("MEDICACION NO EMBLISTADA")),
                     arial(14), Qt::AlignLeft, caption));
        out.push_back(listText(QStringLiteral("QRColMedicamento"), 4.8, 13.8, 50, 3.6,
                               formCaption(kForm, "QRColMedicamento", "MEDICAMENTO"), arial(8)));
        out.push_back(listText(QStringLiteral("QRColDescripcion"), 123.3, 13.8, 36, 3.6,
                               formCaption(kForm, "QRColDescripcion", "DESCRIPCIÓN"), arial(8)));
        out.push_back(listText(QStringLiteral("QRColPosologia"), 163.0, 13.8, 40, 3.6,
                               formCaption(kForm, "QRColPosologia", "POSOLOGÍA"), arial(8)));
    };
    // The taller row makes room for the pill picture, which is 6.3 mm high.
    b.detail.heightMm = pills ? 6.6 : 5.0;
    // A posology longer than its column goes on under it, whole, its row
    // growing to its lines.
    const FontSpec c8 = courier(8);
    // The column starts at 163 mm and is narrowed with the page: 46.8 mm without an offset, 42
    // with one of 5.
    const double posoWidth = std::min(46.8, width - 163.0);
    // Both the row height and the drawing take their lines from here. If one of them wrapped
    // differently, a long posology would run into the next row.
    const auto posoLines = [&](const ListedMedication& m) { return wrapParagraphs(m.posologia, c8, posoWidth); };
    // A posology of one line, or none, keeps the standard height. With pictures and lines of 3.2
    // mm, two lines need 1.6 + 6.4 + 0.3 = 8.3 mm, more than the standard 6.6. The callback reads
    // the height from b itself, so b has to stay in place while the report is laid out.
    b.detailHeight = [&](int row) {
        const ListedMedication& m = rows[size_t(row)];
        if (m.spd != kNoteRow) {
            const double top = pills ? 1.6 : 0.3;
            const qsizetype lines = std::max<qsizetype>(1, posoLines(m).size());
            return lines == 1 ? b.detail.heightMm
                              : std::max(b.detail.heightMm, top + lines * memoLineHeightMm(c8) + 0.3);
        }
        // The last row of the report is a note line in every case, and it takes up what remains of
        // the notes' minimum height.
        return size_t(row) + 1 == rows.size() ? lastNoteRow : notaLine;
    };
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        const ListedMedication& m = rows[size_t(info.row)];
        if (m.spd == kNoteRow) {
            // The text box is one line high even in the taller last row, so its lower edge marks
            // the end of the text and not of the row. The move at the end of this function
            // measures from that edge.
            out.push_back(listText(QStringLiteral("ComentP"), 4.8, 0, notasWidth, notaLine, m.nombre, n8));
            return;
        }
        const double top = pills ? 1.6 : 0.3;
        out.push_back(listText(QStringLiteral("Medicamento"), 6.3, top, 101.9, 3.6, m.nombre, c8));
        if (pills) {
            const QImage pill = pillPicture(m.id.toInt(), Qt::white, 0, 2, 1);
            if (!pill.isNull())
                out.push_back(
                    pictureItem(QStringLiteral("ImgPasti"), QRectF(111.7, 0, 10.3, 6.3), pill, PictureRole::File));
        }
        out.push_back(listText(QStringLiteral("Descripcion"), 123.0, top, 36.2, 3.6, m.descripcion, c8));
        const QStringList poso = posoLines(m);
        // A single line is printed from the original text; a longer one is given the lines already
        // wrapped, in a box with 0.2 mm to spare.
        if (poso.size() <= 1)
            out.push_back(listText(QStringLiteral("Posologia"), 163.0, top, posoWidth, 3.6, m.posologia, c8));
        else
            out.push_back(memoItem(QStringLiteral("Posologia"),
                                   QRectF(163.0, top, posoWidth, poso.size() * memoLineHeightMm(c8) + 0.2), poso, c8));
    };

    b.pageFooter.heightMm = 26.2;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo&) {
        // One row for each signature area. The signature pointers lead into firmas, and comparing
        // them below tells the delivery area from the other two.
        const struct {
            const char* image;
            const char* cap;
            const char* capText;
            const char* line;
            double left;
            const PrintedSignature* sig;
            const char* fecha;
        } areas[3] = {
            {"QRImagePreparacion", "QRLabelFirmaPrep", "Firma Preparador Blister", "QRFirmaPrep", 11.9,
             &firmas.preparacion, "FechaRealizado"},
            {"QRImageValidacion", "QRLabelFirmaVal", "Firma Validador  Blister", "QRFirmaVal", 74.3, &firmas.validacion,
             "FechaValidado"},
            {"QRImageEntrega", "QRLabelFirmaEnt", "Firma Recogida Blister", "QRFirmaEnt", 150.5, &firmas.entrega,
             "FechaEntrega"},
        };
        for (const auto& a : areas) {
            // Keeps an area within a narrowed page: with an offset of 10 the delivery area moves
            // from 150.5 to 146.8 mm, while the other two stay.
            const double left = std::min(a.left, width - 53.2);
            // Preparation and validation not signed leave their area blank,
            // caption included; the delivery's caption waits for its signature.
            const bool blank = !a.sig->present && a.sig != &firmas.entrega;
            out.push_back(listText(QLatin1String(a.cap), left, 0.5, 53.2, 4.0, formCaption(kForm, a.cap, a.capText),
                                   arial(9), Qt::AlignHCenter, blank ? QColor(Qt::white) : QColor(Qt::black)));
            // The box reaches 7 mm beyond the area on either side, which leaves longer names room
            // and keeps the same centre.
            Item line = memoItem(QLatin1String(a.line), QRectF(left - 7.0, 4.5, 67.2, 7.4), {}, arial(8));
            line.align = Qt::AlignHCenter;
            if (a.sig->present)
                line.lines = QStringList{a.sig->signer, fechaCorta(dbToDate(ctx.load(a.fecha)))};
            out.push_back(line);
            const QRectF box(left, 5.4, 53.2, 20.6);
            // Tested before the image, so a signature reported as manipulated shows the red text
            // and its picture is not printed.
            if (a.sig->manipulated) {
                Item t = listText(QLatin1String(a.image), box.left(), box.center().y() + 2, box.width(), 4.5,
                                  manipulatedSignatureText(), arial(10, true), Qt::AlignHCenter, Qt::red);
                out.push_back(t);
            } else if (!a.sig->image.isNull()) {
                // The picture starts at 12.0 mm, just below the signer and date, whose box ends at
                // 11.9.
                Item p = pictureItem(QLatin1String(a.image), QRectF(box.left(), 12.0, box.width(), 14.0), a.sig->image,
                                     PictureRole::File);
                p.stretch = false;
                out.push_back(p);
            }
        }
    };

    // Margins are the page offsets already. The notes print once, at the
    // foot of the last page, over the signatures: what of them is on the
    // last page moves down to the footer.
    const double footerTop = b.paperMm.height() - b.marginBottom - b.pageFooter.heightMm;
    // This runs on the laid-out pages, whose boxes are measured from the top of the sheet. Notes
    // ending at 200 mm with the footer at 260 move down by 60.
    LayoutOutcome out = finishBanded(ctx, b, kLayout, preview, [footerTop](std::vector<Page>& pages) {
        if (pages.empty())
            return;
        Page& last = pages.back();
        // The items are recognised by the names the detail and group header callbacks give them,
        // so a change of name there must be repeated here.
        const auto isNote = [](const Item& it) {
            return it.name == QLatin1String("ComentP") || it.name == QLatin1String("QRLabelNotas");
        };
        // The -1 means that no note item was found on the page.
        double bottom = -1;
        for (const Item& it : last.items)
            if (isNote(it))
                bottom = std::max(bottom, it.box.bottom());
        // Notes that already reach the footer stay where they are, so the move is only ever
        // downwards.
        if (bottom < 0 || bottom >= footerTop)
            return;
        // Everything moves by the same distance, which keeps the caption and its lines in their
        // relative places.
        for (Item& it : last.items)
            if (isNote(it))
                it.box.translate(0, footerTop - bottom);
    });
    out.document.title = QStringLiteral("Label");
    return out;
}

} // namespace qorv::labels

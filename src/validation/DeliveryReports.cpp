/*
 * Builds the printed sheets around a load: the medications a patient lacks, the receipt for
 * delivered blisters, the changes in treatment and the return of a load. Each builder gathers its
 * rows into shared storage, describes the bands as callbacks over them and gives the report to
 * layoutBanded(), which returns the Document. The receipt sets up its bands itself and can also go
 * to a PDF; the others start from a QorvReport. Where a band grows with its text, the text is
 * wrapped first, and heights and drawing then count the same lines.
 */
#include "validation/DeliveryReports.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "labels/Banded.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"
#include "labels/ReportForm.h"
#include "rules/PosologyText.h"
#include "settings/PharmacyChecks.h"
#include "validation/LoadLife.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace qorv {

using namespace labels;

namespace {

FontSpec face(const QString& family, double pt, bool bold = false)
{
    FontSpec f;
    f.family = family;
    f.points = pt;
    f.bold = bold;
    return f;
}

// Where the earlier values of a changed line start, beside their caption.
constexpr double kChangeColumnMm = 90;
// Where a returned take's reason starts, beside "MOTIVO".
constexpr double kMotivoColumnMm = 132;

FontSpec arial(double pt, bool bold = false)
{
    return face(QStringLiteral("Arial"), pt, bold);
}

Item tinted(Item i, const QColor& c)
{
    i.color = c;
    return i;
}

QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Ten significant digits without trailing zeros: 14.0 prints as 14 and 3.5 as 3.5, and the tiny
// rounding error of added fractions does not show.
QString numberText(const QVariant& v)
{
    return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 10);
}

// The forms on the base report write the address on one line.
LabelSettings oneLineAddress(LabelSettings s)
{
    s.ofDireccion.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return s;
}

// An id with no row gives an empty map, which ImprimirTratamientoCambio tests before it adds the
// category. Only the columns named here are read, so a new patient value in a header needs its
// column in this query.
QVariantMap patientRow(TDM& dm, int idPaciente)
{
    const auto rows = dm.rows(
        QStringLiteral("SELECT refPaciente, Nombre, FechaAlta, FechaBaja, CodCategoria, MedicoNombre "
                       "FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), idPaciente}});
    return rows.empty() ? QVariantMap() : rows.front();
}

// The patient lines of a header: reference and name, discharge dates. The
// captions are the printing form's own translatable texts.
void patientHeader(BandItems& out, const QVariantMap& p, double y, const QString& form)
{
    // The block takes 9.5 mm from `y`: the name line is 5 mm high, and the dates start 5.5 mm down
    // in boxes of 4 mm. From y = 42 it ends at 51.5, and the caller's headerMm has to leave room
    // for that.
    const QColor scheme = reportSchemeColor();
    out.push_back(
        tinted(textItem(QStringLiteral("LPaciente"), QRectF(0, y, 22, 5),
                        reportCaption(form, QStringLiteral("LPaciente"), QStringLiteral("PACIENTE")), arial(10, true)),
               scheme));
    out.push_back(textItem(QStringLiteral("QRPaciente"), QRectF(22, y, 168, 5),
                           rowValue(p, QStringLiteral("refPaciente")).toString() + QStringLiteral("  ")
                               + rowValue(p, QStringLiteral("Nombre")).toString(),
                           arial(10, true)));
    out.push_back(tinted(textItem(QStringLiteral("LFechaAlta"), QRectF(0, y + 5.5, 25, 4),
                                  reportCaption(form, QStringLiteral("LFechaAlta"), QStringLiteral("FECHA ALTA:")),
                                  arial(8, true)),
                         scheme));
    out.push_back(textItem(QStringLiteral("QRFechaAlta"), QRectF(25, y + 5.5, 40, 4),
                           dateText(rowValue(p, QStringLiteral("FechaAlta"))), arial(8)));
    out.push_back(tinted(textItem(QStringLiteral("LFechaBaja"), QRectF(70, y + 5.5, 25, 4),
                                  reportCaption(form, QStringLiteral("LFechaBaja"), QStringLiteral("FECHA BAJA:")),
                                  arial(8, true)),
                         scheme));
    out.push_back(textItem(QStringLiteral("QRFechaBaja"), QRectF(95, y + 5.5, 40, 4),
                           dateText(rowValue(p, QStringLiteral("FechaBaja"))), arial(8)));
}

} // namespace

// The patient in the header is the data module's current one, not a parameter, so it must already
// be the patient the rows belong to; DeliveryDesk::computePending() sets it for the pending list.
// With no current patient the header works from an empty map.
Document ImprimirFaltaMedicamento(TDM& dm, const QString& title, const MemTable& rows, const LabelSettings& settings,
                                  const QDate& printDate)
{
    const QVariantMap patient = dm.Paciente() ? patientRow(dm, dm.Paciente()->id) : QVariantMap();
    QorvReport r;
    r.form = QStringLiteral("QRFaltaMedicamentoForm");
    r.title = title;
    r.headerMm = 48;
    r.detailMm = 5;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 16;
    r.settings = oneLineAddress(settings);
    r.printDate = printDate;
    struct Column {
        const char* field;
        const char* caption;
        double x, w;
        Qt::Alignment align;
    };
    // Static, so both callbacks can use the table without capturing it, and it outlives this call.
    // `field` names the value in the table, the printed item and, after an "L", the item of the
    // caption, so renaming one changes all three. The columns end at 162 + 28 = 190 mm.
    static const Column cols[] = {{"medicamento", "MEDICAMENTO", 0, 100, Qt::AlignLeft},
                                  {"carga", "NECESITAN", 100, 30, Qt::AlignRight},
                                  {"falta", "FALTAN", 130, 30, Qt::AlignRight},
                                  {"estado", "ESTADO", 162, 28, Qt::AlignLeft}};
    r.headerExtra = [patient, form = r.form](BandItems& out, const BandInfo&) {
        patientHeader(out, patient, 26, form);
        for (const Column& c : cols) {
            const QString label = QStringLiteral("L") + QLatin1String(c.field);
            out.push_back(
                tinted(textItem(label, QRectF(c.x, 42, c.w, 5), reportCaption(form, label, QLatin1String(c.caption)),
                                arial(9, true), c.align),
                       reportSchemeColor()));
        }
    };
    BandedReport b = makeQorvReport(r);
    // The rows are copied: the caller's table goes on changing.
    auto copy = std::make_shared<MemTable>(rows);
    b.rowCount = copy->rowCount();
    b.detail.fill = [copy](BandItems& out, const BandInfo& info) {
        for (const Column& c : cols) {
            const QVariant v = copy->value(info.row, QLatin1String(c.field));
            const QString text = v.typeId() == QMetaType::Double ? numberText(v) : v.toString();
            out.push_back(textItem(QLatin1String(c.field), QRectF(c.x, 0.5, c.w, 4.5), text, arial(9), c.align));
        }
    };
    return layoutBanded(b);
}

// Lays out one receipt for several patients, with a new page for each category. The sheet is
// copied into shared rows that the callbacks index by info.row, so the sorting has to be finished
// before the layout runs.
Document ImprimirEntregaBlister(const MemTable& sheet, const QImage& firma, const QString& firmante,
                                const LabelSettings& settings, const QDate& printDate)
{
    auto rows = std::make_shared<std::vector<QVariantMap>>();
    for (int i = 0; i < sheet.rowCount(); ++i)
        rows->push_back(sheet.row(i));
    // Orders by category description, then by patient name, both without regard to case; the
    // stable sort leaves equal rows in the sheet's order.
    std::stable_sort(rows->begin(), rows->end(), [](const QVariantMap& a, const QVariantMap& b) {
        const int c = rowValue(a, QStringLiteral("DescCategoria"))
                          .toString()
                          .compare(rowValue(b, QStringLiteral("DescCategoria")).toString(), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return rowValue(a, QStringLiteral("Nombre"))
                   .toString()
                   .compare(rowValue(b, QStringLiteral("Nombre")).toString(), Qt::CaseInsensitive)
            < 0;
    });
    const QString heading = Lng(QStringLiteral("CAPTION_ENTREGA_DE_BLISTERS"), QStringLiteral("ENTREGA DE BLISTERS"));
    // Who received the blisters and when, a blank between them.
    QStringList signerParts;
    if (!firmante.trimmed().isEmpty())
        signerParts << firmante.trimmed();
    // The date is that of the first row after the sorting, as one signer line serves all the
    // pages. A sheet without rows prints no signer, even when a name was given.
    if (!rows->empty())
        signerParts << dateText(rowValue(rows->front(), QStringLiteral("FEntrega")));
    // An invalid date comes as an empty text and is taken out, so the join leaves no blank at the
    // end. A name with 3 May 2024 gives the name, a blank and 03/05/2024.
    signerParts.removeAll(QString());
    const QString signer = rows->empty() ? QString() : signerParts.join(u' ');
    // Stays null when the settings have no logo or its bytes cannot be read as an image; the page
    // header then leaves the place empty.
    QImage logo;
    if (!settings.LOGO.isEmpty())
        logo.loadFromData(settings.LOGO);

    // The sheet's fixed captions are its form's translatable texts.
    const auto cap = [](const QString& item, const char* spanish) {
        return reportCaption(QStringLiteral("FQREntregaBlister"), item, QString::fromUtf8(spanish));
    };
    BandedReport b;
    b.title = heading;
    b.rowCount = int(rows->size());
    b.pageHeader.heightMm = 24;
    b.pageHeader.fill = [heading, logo](BandItems& out, const BandInfo& info) {
        if (!logo.isNull()) {
            Item pic = pictureItem(QStringLiteral("QRImage1"), QRectF(0, 2, 35, 15), logo, PictureRole::Logo);
            pic.stretch = false;
            out.push_back(pic);
        }
        out.push_back(tinted(textItem(QStringLiteral("QRLabelTitulo"), QRectF(40, 6, info.widthMm - 40, 10), heading,
                                      arial(16, true), Qt::AlignRight),
                             reportSchemeColor()));
    };
    b.newPageOnGroup = true;
    b.groupKey = [rows](int row) { return rowValue((*rows)[size_t(row)], QStringLiteral("CodCategoria")).toString(); };
    b.groupHeader.heightMm = 22;
    b.groupHeader.fill = [rows, cap](BandItems& out, const BandInfo& info) {
        const QVariantMap& r = (*rows)[size_t(info.row)];
        const QColor scheme = reportSchemeColor();
        out.push_back(textItem(QStringLiteral("QRDescCategoria"), QRectF(0, 1, 140, 6),
                               rowValue(r, QStringLiteral("DescCategoria")).toString(), arial(12, true)));
        out.push_back(textItem(QStringLiteral("QRCodCategoria"), QRectF(140, 1, 50, 6),
                               rowValue(r, QStringLiteral("CodCategoria")).toString(), arial(10), Qt::AlignRight));
        out.push_back(tinted(textItem(QStringLiteral("LFEntrega"), QRectF(0, 8, 40, 5),
                                      cap(QStringLiteral("LFEntrega"), "FECHA DE ENTREGA"), arial(9, true)),
                             scheme));
        out.push_back(textItem(QStringLiteral("QRFEntrega"), QRectF(40, 8, 40, 5),
                               dateText(rowValue(r, QStringLiteral("FEntrega"))), arial(9)));
        // Left edges of the columns, which must match those of the detail band. PACIENTES stands
        // over two of its boxes: the name from 0 to 55 and the reference from 55 to 70.
        const double xs[] = {0, 70, 100, 130, 155};
        const char* caps[] = {"PACIENTES", "F INICIO", "F. FIN", "CARGA", "PREPARADOR"};
        out.push_back(tinted(textItem(QStringLiteral("LCategoria"), QRectF(0, 14, 40, 4),
                                      cap(QStringLiteral("LCategoria"), "CATEGORIA"), arial(8, true)),
                             scheme));
        for (int i = 0; i < 5; ++i) {
            // The captions are keyed by position, LCol0 to LCol4, so a column put in between
            // shifts the keys of those after it.
            const QString label = QStringLiteral("LCol%1").arg(i);
            out.push_back(
                tinted(textItem(label, QRectF(xs[i], 18, 30, 4), cap(label, caps[i]), arial(8, true)), scheme));
        }
    };
    b.detail.heightMm = 5;
    b.detail.fill = [rows](BandItems& out, const BandInfo& info) {
        const QVariantMap& r = (*rows)[size_t(info.row)];
        out.push_back(textItem(QStringLiteral("QRNombre"), QRectF(0, 0.5, 55, 4.5),
                               rowValue(r, QStringLiteral("Nombre")).toString(), arial(8)));
        out.push_back(textItem(QStringLiteral("QRRefPaciente"), QRectF(55, 0.5, 15, 4.5),
                               rowValue(r, QStringLiteral("RefPaciente")).toString(), arial(8)));
        out.push_back(textItem(QStringLiteral("QRFechaInicio"), QRectF(70, 0.5, 30, 4.5),
                               dateText(rowValue(r, QStringLiteral("FechaInicio"))), arial(8)));
        out.push_back(textItem(QStringLiteral("QRFechaFin"), QRectF(100, 0.5, 30, 4.5),
                               dateText(rowValue(r, QStringLiteral("FechaFin"))), arial(8)));
        out.push_back(textItem(QStringLiteral("QRRefRecarga"), QRectF(130, 0.5, 25, 4.5),
                               rowValue(r, QStringLiteral("RefRecarga")).toString(), arial(8)));
        out.push_back(textItem(QStringLiteral("QRPreparador"), QRectF(155, 0.5, 35, 4.5),
                               rowValue(r, QStringLiteral("Preparador")).toString(), arial(8)));
    };
    // Each category has its page(s); the signature closes every page of it.
    b.pageFooter.heightMm = 52;
    // The lowest boxes end at 44 + 5 = 49 mm, inside the band's 52. The signature, the signer and
    // the caption for signing stand at the right from 120 mm, above the pharmacy's data.
    b.pageFooter.fill = [firma, signer, settings, printDate, cap](BandItems& out, const BandInfo& info) {
        // Without an image the space above the signer stays empty, which leaves room for a
        // signature or stamp by hand.
        if (!firma.isNull()) {
            Item pic = pictureItem(QStringLiteral("QRImageFirma"), QRectF(120, 0, 70, 22), firma, PictureRole::Photo);
            pic.stretch = false;
            out.push_back(pic);
        }
        out.push_back(textItem(QStringLiteral("QRFirmante"), QRectF(120, 22.5, 70, 4), signer, arial(8)));
        out.push_back(textItem(QStringLiteral("LRecibi"), QRectF(120, 27, 70, 4),
                               cap(QStringLiteral("LRecibi"), "Recibí (Firma o Sello)"), arial(8, true)));
        const QColor scheme = reportSchemeColor();
        out.push_back(tinted(textItem(QStringLiteral("QRLabel5"), QRectF(0, 34, 40, 5),
                                      cap(QStringLiteral("QRLabel5"), "DATOS FARMACIA:"), arial(9, true)),
                             scheme));
        out.push_back(
            textItem(QStringLiteral("QRNomFarma"), QRectF(40, 34, 150, 5), settings.ofNombre, arial(9, true)));
        out.push_back(textItem(QStringLiteral("QRLabelFarmacia"), QRectF(40, 39, 150, 4),
                               settings.ofDireccion + QStringLiteral(" - ") + settings.ofTelefono, arial(7)));
        out.push_back(tinted(textItem(QStringLiteral("QRLabel6"), QRectF(0, 44, 60, 5),
                                      cap(QStringLiteral("QRLabel6"), "FECHA IMPRESIÓN INFORME:"), arial(9, true)),
                             scheme));
        out.push_back(textItem(QStringLiteral("QRSysData2"), QRectF(60, 44, 40, 5),
                               printDate.toString(QStringLiteral("dd/MM/yyyy")), arial(9)));
        out.push_back(textItem(QStringLiteral("PageCount"), QRectF(info.widthMm - 40, 44, 40, 5),
                               pageOfPages(info.page, info.pageCount, QStringLiteral(" / ")), arial(9),
                               Qt::AlignRight));
    };
    return layoutBanded(b);
}

// The file is named after the document's title, passed through safeFileName(). The title holds
// neither a date nor a patient, so two receipts for the same folder in the same language get the
// same path. The result and the `error` text are those of writePdf().
bool ImprimirEntregaBlisterPdf(const MemTable& sheet, const QImage& firma, const QString& firmante,
                               const LabelSettings& settings, const QString& folder, QString* error,
                               const QDate& printDate)
{
    const Document doc = ImprimirEntregaBlister(sheet, firma, firmante, settings, printDate);
    return writePdf(doc, QDir(folder).filePath(safeFileName(doc.title) + QStringLiteral(".pdf")), error);
}

// Works in three stages: it chooses the lines, turns each into a Block of split text, and wraps
// the list of changes once the paper's width is known. detailHeight and detail.fill both read the
// finished blocks, so a block must not change size between them.
Document ImprimirTratamientoCambio(TDM& dm, const QString& title, const MemTable& changes, const QString& blisterRef,
                                   int idPaciente, const QDate& fechaFin, const QDate& fechaInicio,
                                   const LabelSettings& settings, const QDate& printDate)
{
    auto rows = std::make_shared<std::vector<QVariantMap>>();
    // A line no longer active is left out, except the line this load's
    // version deactivated: that the treatment was stopped is a change the
    // pharmacist must read.
    const QString desactivada = Lng(QStringLiteral("STR_ACCION_DESACTIV_TRAT"),
                                    QStringLiteral("DESACTIVAR TRATAMIENTO"));
    for (int i = 0; i < changes.rowCount(); ++i) {
        const QVariantMap r = changes.row(i);
        const QVariant act = rowValue(r, QStringLiteral("IactTrat"));
        // Only an explicit 0 counts as inactive. A null or empty IactTrat keeps the line: without
        // those two tests toInt() would give 0 for them and the line could be dropped.
        const bool inactiva = !act.isNull() && act.toString() != QString() && act.toInt() == 0;
        // contains() wants a whole line equal to the translated text, case included, so Desccambio
        // has to carry the same wording. In the pattern the two-character breaks stand before the
        // single ones, so that a pair counts as one break.
        if (inactiva
            && !rowValue(r, QStringLiteral("Desccambio"))
                    .toString()
                    .split(QRegularExpression(QStringLiteral("\r\n|\n\r|\n|\r")), Qt::SkipEmptyParts)
                    .contains(desactivada))
            continue;
        rows->push_back(r);
    }
    QVariantMap patient = patientRow(dm, idPaciente);
    if (!patient.isEmpty()) {
        const QVariant cat = rowValue(patient, QStringLiteral("CodCategoria"));
        // Categoria is not a column of the query: it is added to the map for the page header. An
        // empty code gives an empty description without a lookup.
        patient.insert(QStringLiteral("Categoria"),
                       cat.isNull() || cat.toString().isEmpty() ? QString() : dm.DESCCategoria(cat.toString()));
    }
    const QString si = Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
    const QString no = Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    const QString desayuno = Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));
    const QString extra = Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA"));

    // The finished text of one medication. posology, notes and change are counted line by line for
    // the height of its band.
    struct Block {
        QVariantMap row;
        QStringList posology;
        bool courier = false;
        QStringList notes;
        QStringList change; // what changed and the earlier values, wrapped to their column
    };
    auto blocks = std::make_shared<std::vector<Block>>();
    for (const QVariantMap& r : *rows) {
        Block b;
        b.row = r;
        QString text;
        // Read as the treatment screen reads it, never as its code.
        if (rowValue(r, QStringLiteral("SPD")).toBool()) {
            // Text from TextoPosologiaImpresa() is marked for the fixed-pitch type, while that of
            // PosologiaLegible() is set in Arial. In a line without SPD, a filled DosisS2 takes
            // the place of Dosis.
            text = TextoPosologiaImpresa(rowValue(r, QStringLiteral("Dosis")).toString());
            b.courier = true;
        } else if (!rowValue(r, QStringLiteral("DosisS2")).toString().isEmpty()) {
            text = TextoPosologiaImpresa(rowValue(r, QStringLiteral("DosisS2")).toString());
            b.courier = true;
        } else {
            text = PosologiaLegible(rowValue(r, QStringLiteral("Dosis")).toString());
        }
        // Comes after the posology text is built, since it looks for the printed word and not for
        // a code. With toma5 set, each DESAYUNO, in capitals or not, becomes TOMA EXTRA.
        if (rowValue(r, QStringLiteral("toma5")).toBool())
            text.replace(desayuno, extra, Qt::CaseInsensitive);
        // Empty lines are kept, and even an empty text gives one line, so the posology counts for
        // at least one line in the height.
        b.posology = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        const QString notas = rowValue(r, QStringLiteral("Notas")).toString();
        if (!notas.trimmed().isEmpty())
            b.notes = notas.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        blocks->push_back(b);
    }

    QorvReport r;
    r.form = QStringLiteral("QRTratamientoCambioForm");
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = r.form](const QString& item, const char* spanish) {
        return reportCaption(form, item, QString::fromUtf8(spanish));
    };
    r.title = title;
    r.headerMm = 62;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 16;
    r.settings = oneLineAddress(settings);
    r.printDate = printDate;
    r.headerExtra = [patient, blisterRef, fechaInicio, fechaFin, cap, form = r.form](BandItems& out, const BandInfo&) {
        const QColor scheme = reportSchemeColor();
        // The caption's item is the value's name with an "L" in front, which is also its
        // translation key. At x = 45 the caption takes 45 to 75 and the value 75 to 135.
        const auto pair = [&](const char* name, double x, double y, const char* caption, const QString& text) {
            const QString label = QStringLiteral("L") + QLatin1String(name);
            out.push_back(tinted(textItem(label, QRectF(x, y, 30, 4), cap(label, caption), arial(8, true)), scheme));
            out.push_back(textItem(QLatin1String(name), QRectF(x + 30, y, 60, 4), text, arial(8)));
        };
        pair("QRRefBlister", 45, 20, "REF BLISTER :", blisterRef);
        pair("QRFechaInicio", 45, 24.5, "FECHA  INICIO:", fechaInicio.toString(QStringLiteral("dd/MM/yyyy")));
        pair("QRFechaFin", 45, 29, "FECHA FIN  :", fechaFin.toString(QStringLiteral("dd/MM/yyyy")));
        out.push_back(tinted(textItem(QStringLiteral("QRVersion"), QRectF(0, 36, 190, 4.5),
                                      rowValue(patient, QStringLiteral("Categoria")).toString(), arial(9, true)),
                             scheme));
        patientHeader(out, patient, 42, form);
    };
    BandedReport b = makeQorvReport(r);
    // The earlier values go on below their caption, wrapped to the width
    // beside it: an old posology is several lines, none of them cut.
    const double bodyMm = b.paperMm.width() - b.marginLeft - b.marginRight;
    // The same font measures the changes here and draws them in detail.fill; with two different
    // ones the lines would no longer fit the width they were wrapped to.
    const FontSpec changeFont = arial(8);
    for (Block& bl : *blocks) {
        // Posology texts end their lines in LF CR, the list of changes in CR LF.
        const QStringList lines = rowValue(bl.row, QStringLiteral("Desccambio"))
                                      .toString()
                                      .split(QRegularExpression(QStringLiteral("\r\n|\n\r|\n|\r")), Qt::SkipEmptyParts);
        bl.change = wrapToWidth(lines, changeFont, bodyMm - kChangeColumnMm);
        // Keeps one blank line, so that the `- 1` in the height and the box of the changes have at
        // least one line to count.
        if (bl.change.isEmpty())
            bl.change << QString();
    }
    b.rowCount = int(blocks->size());
    b.newPageOnGroup = true;
    b.groupKey = [blocks](int row) {
        return rowValue((*blocks)[size_t(row)].row, QStringLiteral("Idpaciente")).toString();
    };
    // The group is there for the new page per patient, so its band is next to nothing high and
    // draws nothing.
    b.groupHeader.heightMm = 0.1;
    b.groupHeader.fill = [](BandItems&, const BandInfo&) {};
    // Has to stay above what detail.fill uses. With two posology lines, one line of changes and no
    // notes the height is 36 + 3.2 x 2 = 42.4 mm, while the drawing ends at 36.3: 20.1 before the
    // changes, 4.6 for them, 4.2 for the posology's caption and 7.4 for its lines. Notes add 3.2
    // mm a line to both, and 1 mm more to the drawing.
    b.detailHeight = [blocks](int row) {
        const Block& bl = (*blocks)[size_t(row)];
        return 36.0 + 3.2 * double(bl.posology.size() + bl.notes.size() + bl.change.size() - 1);
    };
    b.detail.fill = [blocks, si, no, cap, changeFont](BandItems& out, const BandInfo& info) {
        const Block& bl = (*blocks)[size_t(info.row)];
        const QVariantMap& line = bl.row;
        const QColor scheme = reportSchemeColor();
        out.push_back(tinted(textItem(QStringLiteral("QRMedicamento"), QRectF(0, 1, info.widthMm, 5),
                                      rowValue(line, QStringLiteral("Medicamento")).toString(), arial(10, true)),
                             scheme));
        out.push_back(shapeItem(QStringLiteral("QRLinea"), QRectF(0, 6.2, info.widthMm, 0), ShapeKind::HorizontalLine));
        double y = 7.5;
        // Sees `y` by reference, so each `y += 4.2` below moves the following fields to the next
        // row. Caption and value take 34 and 60 mm: the left pair ends at 94 and the right one
        // starts at 95.
        const auto field = [&](const char* name, double x, const char* caption, const QString& text) {
            const QString label = QStringLiteral("L") + QLatin1String(name);
            out.push_back(tinted(textItem(label, QRectF(x, y, 34, 4), cap(label, caption), arial(8, true)), scheme));
            out.push_back(textItem(QLatin1String(name), QRectF(x + 34, y, 60, 4), text, arial(8)));
        };
        field("QRIdMedicamento", 0, "CODIGO MEDICAMENTO:", rowValue(line, QStringLiteral("idmedicamento")).toString());
        field("QRNombre", 95, "NOMBRE:", rowValue(line, QStringLiteral("Medicamento")).toString());
        y += 4.2;
        field("QRInicio", 0, "FECHA INICIO:", dateText(rowValue(line, QStringLiteral("Inicio"))));
        field("QRFin", 95, "FECHA FIN:", dateText(rowValue(line, QStringLiteral("Fin"))));
        y += 4.2;
        field("QRMedico", 0, "MEDICO:", rowValue(line, QStringLiteral("Medico")).toString());
        field("QRSPD", 95, "EMBLISTABLE:", rowValue(line, QStringLiteral("SPD")).toBool() ? si : no);
        y += 4.2;
        out.push_back(tinted(textItem(QStringLiteral("LQRDescCambio"), QRectF(0, y, kChangeColumnMm, 4),
                                      cap(QStringLiteral("LQRDescCambio"), "CAMBIOS Y VALORES TRATANIENTO  ANTERIOR :"),
                                      arial(8, true)),
                             scheme));
        const double changeMm = 3.2 * double(bl.change.size()) + 0.8;
        out.push_back(memoItem(QStringLiteral("QRDescCambio"),
                               QRectF(kChangeColumnMm, y, info.widthMm - kChangeColumnMm, changeMm), bl.change,
                               changeFont));
        // One line of changes comes to 3.2 + 0.8 + 0.6 = 4.6 mm, the least this row takes; three
        // lines come to 11 mm and push the posology down by that much.
        y += std::max(4.6, changeMm + 0.6);
        out.push_back(tinted(textItem(QStringLiteral("LQRPauta"), QRectF(0, y, 40, 4),
                                      cap(QStringLiteral("LQRPauta"), "PAUTA POSOLOGICA:"), arial(8, true)),
                             scheme));
        y += 4.2;
        const FontSpec pf = bl.courier ? face(QStringLiteral("Courier New"), 7) : arial(8);
        out.push_back(memoItem(QStringLiteral("QRPauta"),
                               QRectF(0, y, info.widthMm, 3.2 * double(bl.posology.size()) + 1), bl.posology, pf));
        y += 3.2 * double(bl.posology.size()) + 1;
        if (!bl.notes.isEmpty())
            out.push_back(memoItem(QStringLiteral("QRNotas"),
                                   QRectF(0, y, info.widthMm, 3.2 * double(bl.notes.size()) + 1), bl.notes, arial(8)));
    };
    return layoutBanded(b);
}

// Reads the load, its patient and its returned slots, wraps the header's values and the reasons,
// and only then fixes the heights. The header and each detail row grow with their longest text,
// while the captions stay level with the first line.
Document ImprimirRetorno(TDM& dm, int idRecarga, const QString& title, const LabelSettings& settings,
                         const QDate& printDate)
{
    LoadLifeStore store(dm);
    const QVariantMap load = store.load(idRecarga);
    const QVariantMap patient = patientRow(dm, rowValue(load, QStringLiteral("idPaciente")).toInt());
    QString preparador = dm.UsuarioName(rowValue(load, QStringLiteral("idUsuario")).toInt());
    if (preparador.isEmpty())
        preparador = reportCaption(QStringLiteral("QRRetornoForm"), QStringLiteral("QRPreparador"),
                                   QStringLiteral("-PREPARADOR"));
    // With province 19 marked the reference printed is BFRefRecarga, otherwise refRecarga.
    const QString blisterRef =
        rowValue(load, EsProvincia19Marcada() ? QStringLiteral("BFRefRecarga") : QStringLiteral("refRecarga"))
            .toString();
    const int toma = rowValue(load, QStringLiteral("Toma")).toInt();
    const QDate inicio = dbToDate(rowValue(load, QStringLiteral("FechaInicio")));
    // The patient's doctor; a patient with none named has the doctors of the
    // treatment lines the load was filled from.
    QString medico = rowValue(patient, QStringLiteral("MedicoNombre")).toString().trimmed();
    if (medico.isEmpty())
        medico = MedicosLineasRecarga(dm, rowValue(load, QStringLiteral("idPaciente")).toInt(), idRecarga);

    struct Line {
        QString toma, dia, cantidad;
        QStringList motivo;
    };
    auto lines = std::make_shared<std::vector<Line>>();
    for (const QVariantMap& r : store.returnedSlots(idRecarga)) {
        const int s = rowValue(r, QStringLiteral("idToma")).toInt();
        QStringList motivo = rowValue(r, QStringLiteral("Comentario"))
                                 .toString()
                                 .replace(u'|', u' ')
                                 .split(QRegularExpression(QStringLiteral("\r\n|\n")));
        // Each trailing empty line would add 3.6 mm to the row. A comment without text splits into
        // one empty line, which goes as well, so the list may end up empty; the height and the
        // memo box allow for that.
        while (!motivo.isEmpty() && motivo.last().isEmpty())
            motivo.removeLast();
        lines->push_back({Lng(QStringLiteral("STR_TOMA"), QStringLiteral("TOMA ")) + u' ' + QString::number(s),
                          SlotDayText(s, toma, inicio, false),
                          rowValue(r, QStringLiteral("CANTIDADCOMPRIMIDOS")).toString(), motivo});
    }

    // The header's values in the header's type: one longer than its box
    // (a doctor's full name, two doctors) goes on below, as a reason does,
    // and the rows under it move down.
    const FontSpec valueFont = arial(9);
    // Has to equal the width of the value boxes drawn in headerExtra. On the left a value runs
    // from 50 to 93.5, short of the caption at 95; on the right it runs from 145 to 188.5.
    const double valueMm = 43.5;
    const double lineMm = memoLineHeightMm(valueFont);
    // Gives at least one line, a blank one if need be: the row's growth subtracts one from the
    // line count, which must not fall below zero.
    const auto valueLines = [&](const QString& text) {
        QStringList l = wrapParagraphs(text, valueFont, valueMm);
        return l.isEmpty() ? QStringList{QString()} : l;
    };
    struct HeaderPair {
        const char* name;
        const char* caption;
        QStringList lines;
    };
    struct HeaderRow {
        HeaderPair left, right;
        double extraMm = 0;
    };
    // The order matters: headerExtra puts the caption CONDICIONES CARGA before the row at index 3,
    // humidity and temperature, so a row inserted above that one means changing the index there.
    HeaderRow rows[] = {
        {{"QRRefBlister", "REFERENCIA BLISTER Qorv:", valueLines(blisterRef)},
         {"QRPreparador", "PREPARADO POR:", valueLines(preparador)},
         0},
        {{"QRMedico", "MEDICO:", valueLines(medico)},
         {"QRFechaRetorno", "FECHA RETORNO:", valueLines(dateText(rowValue(load, QStringLiteral("FechaRetornado"))))},
         0},
        {{"QRFechaInicio", "FECHA INICIO", valueLines(dateText(rowValue(load, QStringLiteral("FechaInicio"))))},
         {"QRFechaFin", "FECHA FIN:", valueLines(dateText(rowValue(load, QStringLiteral("FechaFin"))))},
         0},
        {{"QRHumedad", "HUMEDAD:", valueLines(rowValue(load, QStringLiteral("Humedad")).toString())},
         {"QRTemperatura", "TEMPERATURA:", valueLines(rowValue(load, QStringLiteral("Temperatura")).toString())},
         0},
    };
    double headerExtraMm = 0;
    for (HeaderRow& row : rows) {
        // The taller side decides: three lines on the left and one on the right add 2 x lineMm,
        // and one line on each side adds nothing.
        row.extraMm = lineMm * double(std::max(row.left.lines.size(), row.right.lines.size()) - 1);
        headerExtraMm += row.extraMm;
    }
    const std::vector<HeaderRow> headerRows(std::begin(rows), std::end(rows));

    QorvReport r;
    r.form = QStringLiteral("QRRetornoForm");
    r.title = title;
    // 70 mm hold the header while each value has one line: the rows start at 33, the four of them
    // take 20, the conditions caption takes 7, and the rule 6 mm further down lies at 66. Wrapped
    // values move the rule and the end of the header by the same headerExtraMm.
    r.headerMm = 70 + headerExtraMm;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 16;
    r.settings = oneLineAddress(settings);
    r.printDate = printDate;
    r.headerExtra = [patient, headerRows, valueFont, lineMm, form = r.form](BandItems& out, const BandInfo&) {
        const QColor scheme = reportSchemeColor();
        const auto pair = [&](const HeaderPair& p, double x, double y) {
            const QString label = QStringLiteral("L") + QLatin1String(p.name);
            out.push_back(tinted(textItem(label, QRectF(x, y, 50, 4.5),
                                          reportCaption(form, label, QString::fromUtf8(p.caption)), arial(9, true)),
                                 scheme));
            // A value stops short of the next caption.
            if (p.lines.size() == 1)
                out.push_back(
                    textItem(QLatin1String(p.name), QRectF(x + 50, y, 43.5, 4.5), p.lines.front(), valueFont));
            else
                out.push_back(memoItem(QLatin1String(p.name),
                                       QRectF(x + 50, y, 43.5, 4.5 + lineMm * double(p.lines.size() - 1)), p.lines,
                                       valueFont));
        };
        out.push_back(tinted(textItem(QStringLiteral("LPaciente"), QRectF(0, 26, 22, 5),
                                      reportCaption(form, QStringLiteral("LPaciente"), QStringLiteral("PACIENTE")),
                                      arial(10, true)),
                             scheme));
        out.push_back(textItem(QStringLiteral("QRPaciente"), QRectF(22, 26, 168, 5),
                               rowValue(patient, QStringLiteral("refPaciente")).toString() + QStringLiteral("  ")
                                   + rowValue(patient, QStringLiteral("Nombre")).toString(),
                               arial(10, true)));
        double y = 33;
        for (size_t i = 0; i < headerRows.size(); ++i) {
            const HeaderRow& row = headerRows[i];
            if (i == 3) {
                // The filling's conditions under a caption of their own.
                y += 2;
                out.push_back(tinted(
                    textItem(QStringLiteral("LCondiciones"), QRectF(0, y, 60, 4.5),
                             reportCaption(form, QStringLiteral("LCondiciones"), QStringLiteral("CONDICIONES CARGA")),
                             arial(9, true)),
                    scheme));
                y += 5;
            }
            pair(row.left, 0, y);
            pair(row.right, 95, y);
            // Adds the row's own growth, so a long doctor's name pushes down the rows below it
            // while the value beside it stays at the top.
            y += 5 + row.extraMm;
        }
        out.push_back(shapeItem(QStringLiteral("QRLinea"), QRectF(0, y + 6, 190, 0), ShapeKind::HorizontalLine));
    };
    BandedReport b = makeQorvReport(r);
    // A reason longer than its column goes on below in the column's own
    // type, rather than the whole reason set small enough for its longest line.
    const FontSpec motivoFont = arial(8);
    // Needs the paper and margins of the report made just above. On a body 190 mm wide the reason
    // has 190 - 132 = 58 mm.
    const double motivoMm = b.paperMm.width() - b.marginLeft - b.marginRight - kMotivoColumnMm;
    // Every line of a reason, and every continuation of one, starts at the
    // column's edge (the blank left by a line's leading bar included).
    for (Line& l : *lines) {
        QStringList wrapped;
        // Each line is wrapped on its own, so the breaks written in the comment are kept.
        for (const QString& m : std::as_const(l.motivo)) {
            QString text = m;
            while (text.startsWith(u' '))
                text.remove(0, 1);
            wrapped << wrapParagraphs(text, motivoFont, motivoMm);
        }
        // Replaces the raw lines before the layout asks for a height, since detailHeight counts
        // the wrapped ones.
        l.motivo = wrapped;
    }
    b.rowCount = int(lines->size());
    // Three lines of reason give 6 + 10.8 = 16.8 mm; their memo starts at 1 and is 11.8 high, so
    // it ends at 12.8 and leaves 4 mm free. An empty reason counts as one line, 9.6 mm.
    b.detailHeight = [lines](int row) {
        return 6.0 + 3.6 * double(qMax<qsizetype>(1, (*lines)[size_t(row)].motivo.size()));
    };
    const QString cantidad = reportCaption(r.form, QStringLiteral("LCantidad"), QStringLiteral("CANTIDAD"));
    const QString motivo = reportCaption(r.form, QStringLiteral("LMotivo"), QStringLiteral("MOTIVO"));
    // The boxes stand side by side: the amount ends at 114, and the caption MOTIVO runs from 115
    // to 132, where kMotivoColumnMm starts the reason. Changing that constant means changing the
    // caption's box too; the wrapping width follows by itself.
    b.detail.fill = [lines, cantidad, motivo, motivoFont](BandItems& out, const BandInfo& info) {
        const Line& l = (*lines)[size_t(info.row)];
        const QColor scheme = reportSchemeColor();
        out.push_back(
            tinted(textItem(QStringLiteral("QRLabelToma"), QRectF(0, 1, 25, 4.5), l.toma, arial(9, true)), scheme));
        out.push_back(textItem(QStringLiteral("QRLabelTomaEtiqueta"), QRectF(25, 1, 55, 4.5), l.dia, arial(9)));
        out.push_back(
            tinted(textItem(QStringLiteral("LCantidad"), QRectF(80, 1, 22, 4.5), cantidad, arial(9, true)), scheme));
        out.push_back(textItem(QStringLiteral("QRLabelCantidad"), QRectF(102, 1, 12, 4.5), l.cantidad, arial(9)));
        out.push_back(
            tinted(textItem(QStringLiteral("LMotivo"), QRectF(115, 1, 17, 4.5), motivo, arial(9, true)), scheme));
        out.push_back(memoItem(QStringLiteral("QRMemoMotivo"),
                               QRectF(kMotivoColumnMm, 1, info.widthMm - kMotivoColumnMm,
                                      3.6 * double(qMax<qsizetype>(1, l.motivo.size())) + 1),
                               l.motivo, motivoFont));
    };
    return layoutBanded(b);
}

} // namespace qorv

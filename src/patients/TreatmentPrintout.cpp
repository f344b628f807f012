/*
 * Builds the printable treatment sheet of one or more patients as a laid-out document. Active rows
 * are first turned into print lines with their posology and notes already split, and each
 * patient's heading data is read from the database before layout starts. A banded report then
 * takes over through callbacks: one groups the lines by patient, one measures each band, one draws
 * it and one draws the page header. The callbacks share the lines, the patients and a current-row
 * counter through shared pointers. Rows must arrive with each patient's lines together, because
 * grouping and signature boxes depend on neighbouring rows.
 */
#include "patients/TreatmentPrintout.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "labels/ReportForm.h"
#include "patients/ReportParts.h"
#include "rules/PosologyText.h"

#include <QRegularExpression>

#include <map>
#include <memory>

namespace qorv {

using namespace labels;

namespace {

// Must cover the fixed steps in the detail fill: 7.5 + 4.2 + 1.2 + 4.2 + 4.2 + 4.6 = 25.9 mm, plus
// the 0.5 mm slack of the notes memo. Adding a field row there means raising this too, or the
// notes run past the band.
constexpr double kBaseMm = 27.0; // heading and the fixed fields
constexpr double kLineMm = 3.2; // one posology or note line
// Holds a 3 mm gap, the 28 mm boxes and 3 mm below them.
constexpr double kSignaturesMm = 34.0; // the signature boxes closing a patient

FontSpec face(const QString& family, double pt, bool bold = false)
{
    FontSpec f;
    f.family = family;
    f.points = pt;
    f.bold = bold;
    return f;
}

// A date that does not read as valid prints as empty text, so an open-ended treatment shows a
// blank end date.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// One treatment row ready to print. The sizes of the two lists decide both the band height and the
// memo heights, so they must not change once layout has begun.
struct PrintLine {
    QVariantMap row;
    QStringList posology;
    bool courier = false;
    QStringList notes;
};

PrintLine prepare(const QVariantMap& row)
{
    PrintLine p;
    p.row = row;
    // A rule prints as the treatment screen reads it, never as its code (a
    // weekday mask has no multi-line text of its own).
    QString text;
    // The order of the cases matters: a row flagged Qorv prints Dosis even when DosisS2 is filled.
    // DosisS2 counts only without that flag, and plain Dosis is the last resort, in the
    // proportional font.
    if (rowValue(row, "Qorv").toBool()) {
        text = TextoPosologiaImpresa(rowValue(row, "Dosis").toString());
        p.courier = true;
    } else if (!rowValue(row, "DosisS2").toString().isEmpty()) {
        text = TextoPosologiaImpresa(rowValue(row, "DosisS2").toString());
        p.courier = true;
    } else {
        text = PosologiaLegible(rowValue(row, "Dosis").toString());
    }
    // With a fifth take, the breakfast word in the composed text is swapped for the extra-take
    // word, whatever its case: "Desayuno 1" becomes "TOMA EXTRA 1". Both words come from the
    // language table, so the search follows the translated text.
    if (rowValue(row, "Toma5").toInt() != 0)
        text.replace(Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO")),
                     Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA")), Qt::CaseInsensitive);
    static const QRegularExpression lineBreak(QStringLiteral("\n\r|\r\n|\n|\r"));
    // Blank lines are dropped because each would cost 3.2 mm. Kept lines are not trimmed, since
    // leading spaces may align columns in Courier.
    for (const QString& l : text.split(lineBreak))
        if (!l.trimmed().isEmpty())
            p.posology << l;
    // One empty line keeps the row's place: 3.2 + 1.2 = 4.4 mm clears the 4 mm caption PAUTA
    // POSOLOGICA, where no line at all would let the next fields overlap it.
    if (p.posology.isEmpty())
        p.posology << QString();
    const QString notas = rowValue(row, "Notas").toString();
    // Notes of spaces alone take no room, but blank lines inside real notes are kept and counted
    // in the height. The two-character break is tried first, so "a\r\nb" gives two lines and not
    // three.
    if (!notas.trimmed().isEmpty())
        p.notes = notas.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    return p;
}

} // namespace

Document ImprimirTratamiento(TDM& dm, const QString& title, const std::vector<QVariantMap>& rows,
                             const TreatmentPrintVersion& version, const LabelSettings& settings, bool firmaMedico,
                             const QDate& printDate)
{
    auto lines = std::make_shared<std::vector<PrintLine>>();
    for (const QVariantMap& r : rows) {
        const QVariant act = rowValue(r, "IactTrat");
        // Only a stored value that reads as 0 drops the line; a null IactTrat still prints.
        if (!act.isNull() && act.toInt() == 0)
            continue;
        lines->push_back(prepare(r));
    }

    // The patients the lines belong to, read once.
    auto patients = std::make_shared<std::map<int, QVariantMap>>();
    for (const PrintLine& l : *lines) {
        const int id = rowValue(l.row, "Idpaciente").toInt();
        if (patients->count(id))
            continue;
        // The aliases are the exact keys the page header looks up later, so renaming one here
        // blanks its field there.
        const auto found = dm.rows(QStringLiteral("SELECT refPaciente AS refPaciente, Nombre AS Nombre, FechaAlta AS "
                                                  "FechaAlta, FechaBaja AS FechaBaja, CodCategoria AS CodCategoria "
                                                  "FROM Paciente WHERE idPaciente = :p"),
                                   {{QStringLiteral("p"), id}});
        // A patient not found gets no entry; the lines still print, under a header with blank
        // patient data.
        if (found.empty())
            continue;
        QVariantMap p = found.front();
        const QVariant cat = p.value(QStringLiteral("CodCategoria"));
        // The category text is resolved now and stored beside the queried columns, so drawing the
        // header needs no database access.
        p.insert(QStringLiteral("Categoria"), cat.isNull() ? QString() : dm.DESCCategoria(cat.toString()));
        patients->emplace(id, p);
    }

    // True on the final row or when the next row has another patient: for patients 7, 7, 9 it
    // holds on rows 1 and 2.
    const auto lastOfPatient = [lines](int row) {
        return row + 1 >= int(lines->size())
            || rowValue((*lines)[size_t(row)].row, "Idpaciente")
            != rowValue((*lines)[size_t(row) + 1].row, "Idpaciente");
    };
    // Used both to reserve the band and to place the signatures, so the two agree. Two posology
    // lines and one note give 27 + 3 x 3.2 = 36.6 mm, or 70.6 mm on a patient's last line.
    const auto heightOf = [lines, lastOfPatient](int row) {
        const PrintLine& l = (*lines)[size_t(row)];
        return kBaseMm + kLineMm * double(l.posology.size() + l.notes.size())
            + (lastOfPatient(row) ? kSignaturesMm : 0.0);
    };

    QorvReport r;
    r.form = QStringLiteral("QRTratamientoForm");
    r.title = title;
    // Must clear the lowest header row, which starts at 46.5 mm and is 4 mm high.
    r.headerMm = 52;
    r.footerMm = 24;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 16;
    r.settings = settings;
    r.printDate = printDate;
    // The row the engine is about to place: the page header of a page shows
    // the patient of the row that opened it.
    auto current = std::make_shared<int>(0);
    const QColor scheme = reportSchemeColor();
    const QColor value = reportValueColor();
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = r.form](const QString& item, const char* spanish) {
        return reportCaption(form, item, QString::fromUtf8(spanish));
    };
    r.headerExtra = [version, patients, lines, current, scheme, value, cap](BandItems& out, const BandInfo& info) {
        // Each pass starts again on the first row.
        if (info.page == 1)
            *current = 0;
        const FontSpec capFont = face(QStringLiteral("Arial"), 8, true);
        const FontSpec val = face(QStringLiteral("Arial"), 8);
        const bool withVersion = !version.version.isEmpty();
        // Draws a caption and its value side by side. The shown flag empties the caption text
        // alone; the items are still added and the value prints whatever text is passed. The pair
        // is 38 + 55 = 93 mm wide, which leaves room for a second one at 95.
        const auto pair = [&](const char* name, double x, double y, const char* caption, const QString& text,
                              bool shown = true) {
            const QString label = QStringLiteral("L") + QLatin1String(name);
            out.push_back(
                tinted(textItem(label, QRectF(x, y, 38, 4), shown ? cap(label, caption) : QString(), capFont), scheme));
            out.push_back(tinted(textItem(QLatin1String(name), QRectF(x + 38, y, 55, 4), text, val), value));
        };
        pair("QRVersion", 45, 18, "VERSION :", version.version, withVersion);
        pair("QRFecha", 45, 22, "FECHA :", version.fecha, withVersion);
        pair("QRResponsable", 45, 26, "RESPONSABLE :", version.responsable, withVersion);
        pair("QRUsado", 45, 30, "UTILIZADO EN CARGAS:", version.usadoEnCargas, withVersion);
        QVariantMap p;
        if (!lines->empty()) {
            // The clamp keeps the counter inside the list; with no lines at all the patient fields
            // stay empty.
            const int row = qBound(0, *current, int(lines->size()) - 1);
            auto it = patients->find(rowValue((*lines)[size_t(row)].row, "Idpaciente").toInt());
            if (it != patients->end())
                p = it->second;
        }
        out.push_back(
            tinted(textItem(QStringLiteral("QRCategoria"), QRectF(0, 36, 190, 4.5),
                            p.value(QStringLiteral("Categoria")).toString(), face(QStringLiteral("Arial"), 9, true)),
                   scheme));
        out.push_back(
            tinted(textItem(QStringLiteral("LPaciente"), QRectF(0, 41, 22, 5),
                            cap(QStringLiteral("LPaciente"), "PACIENTE"), face(QStringLiteral("Arial"), 10, true)),
                   scheme));
        out.push_back(textItem(QStringLiteral("QRPaciente"), QRectF(22, 41, 168, 5),
                               p.value(QStringLiteral("refPaciente")).toString() + QStringLiteral("  ")
                                   + p.value(QStringLiteral("Nombre")).toString(),
                               face(QStringLiteral("Arial"), 10, true)));
        pair("QRFechaAlta", 0, 46.5, "FECHA ALTA:", dateText(p.value(QStringLiteral("FechaAlta"))));
        pair("QRFechaBaja", 95, 46.5, "FECHA BAJA:", dateText(p.value(QStringLiteral("FechaBaja"))));
    };

    BandedReport b = makeQorvReport(r);
    b.rowCount = int(lines->size());
    b.newPageOnGroup = true;
    // Besides giving the key, this moves the shared counter, as the height callback does. Without
    // these writes the page header would stay on the first row's patient.
    b.groupKey = [lines, current](int row) {
        *current = row;
        return rowValue((*lines)[size_t(row)].row, "Idpaciente").toString();
    };
    // An empty band, so the engine starts a page for each patient.
    b.groupHeader.heightMm = 0.1;
    b.groupHeader.fill = [](BandItems&, const BandInfo&) {};
    b.detailHeight = [current, heightOf](int row) {
        *current = row;
        return heightOf(row);
    };
    const QString si = Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
    const QString no = Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    b.detail.fill = [lines, lastOfPatient, heightOf, si, no, scheme, value, firmaMedico, cap](BandItems& out,
                                                                                              const BandInfo& info) {
        const PrintLine& l = (*lines)[size_t(info.row)];
        const FontSpec capFont = face(QStringLiteral("Arial"), 8, true);
        const FontSpec val = face(QStringLiteral("Arial"), 8);
        const double w = info.widthMm;
        Item head = textItem(QStringLiteral("QRMedicamento"), QRectF(0, 1, w, 5),
                             rowValue(l.row, "Medicamento").toString(), face(QStringLiteral("Arial"), 10, true));
        head.color = scheme;
        out.push_back(head);
        out.push_back(shapeItem(QStringLiteral("QRLinea"), QRectF(0, 6.2, w, 0), ShapeKind::HorizontalLine));
        double y = 7.5;
        // Reads y by reference at the moment of the call, so two calls before the next increment
        // share a printed row. The caption takes 36 mm of the column and the value the rest: 59 of
        // 95.
        const auto field = [&](const char* name, double x, double cw, const char* caption, const QString& text) {
            const QString label = QStringLiteral("L") + QLatin1String(name);
            out.push_back(tinted(textItem(label, QRectF(x, y, 36, 4), cap(label, caption), capFont), scheme));
            out.push_back(tinted(textItem(QLatin1String(name), QRectF(x + 36, y, cw - 36, 4), text, val), value));
        };
        field("QRNombre", 0, w, "NOMBRE:", rowValue(l.row, "Medicamento").toString());
        y += 4.2;
        out.push_back(tinted(textItem(QStringLiteral("LQRPauta"), QRectF(0, y, 36, 4),
                                      cap(QStringLiteral("LQRPauta"), "PAUTA POSOLOGICA:"), capFont),
                             scheme));
        // Courier's fixed width keeps the columns of the composed posology texts aligned; the
        // readable text uses the normal value font.
        const FontSpec pf = l.courier ? face(QStringLiteral("Courier New"), 7) : val;
        out.push_back(memoItem(QStringLiteral("QRPauta"),
                               QRectF(36, y, w - 36, kLineMm * double(l.posology.size()) + 0.5), l.posology, pf));
        // The step follows the same line count as the band height, and its 1.2 mm gap absorbs the
        // memo's 0.5 mm slack.
        y += kLineMm * double(l.posology.size()) + 1.2;
        field("QRCodigo", 0, 95, "CODIGO MEDICAMENTO:", rowValue(l.row, "IdMedicamento").toString());
        // Follows the Qorv flag alone, so a line printed from DosisS2 still shows NO.
        field("QREmblistable", 95, 95, "EMBLISTABLE:", rowValue(l.row, "Qorv").toBool() ? si : no);
        y += 4.2;
        field("QRInicio", 0, 95, "FECHA INICIO:", dateText(rowValue(l.row, "Inicio")));
        field("QRFin", 95, 95, "FECHA FIN:", dateText(rowValue(l.row, "Fin")));
        y += 4.2;
        field("QRMedico", 0, w, "MEDICO:", rowValue(l.row, "Medico").toString());
        y += 4.6;
        if (!l.notes.isEmpty())
            out.push_back(memoItem(QStringLiteral("QRNotas"), QRectF(0, y, w, kLineMm * double(l.notes.size()) + 0.5),
                                   l.notes, val));
        if (lastOfPatient(info.row)) {
            // Measured from the bottom of the band, so the boxes stay below the notes however long
            // these are. In a 70.6 mm band the top is 39.6 and the boxes end at 67.6.
            const double top = heightOf(info.row) - kSignaturesMm + 3;
            const FontSpec bf = face(QStringLiteral("Arial"), 9, true);
            out.push_back(
                shapeItem(QStringLiteral("QRFirmaFarmaceutico"), QRectF(w - 85, top, 85, 28), ShapeKind::Rectangle));
            out.push_back(tinted(textItem(QStringLiteral("LFarmaceutico"), QRectF(w - 83, top + 1, 80, 5),
                                          cap(QStringLiteral("LFarmaceutico"), "FARMACEUTICO"), bf),
                                 scheme));
            out.push_back(textItem(QStringLiteral("LFirmaFarmaceutico"), QRectF(w - 83, top + 22, 30, 5),
                                   cap(QStringLiteral("LFirmaFarmaceutico"), "Firma"), val));
            // The doctor's box is optional, but its space is reserved either way because both
            // boxes share the same height.
            if (firmaMedico) {
                out.push_back(shapeItem(QStringLiteral("QRFirmaMedico"), QRectF(0, top, 85, 28), ShapeKind::Rectangle));
                out.push_back(tinted(textItem(QStringLiteral("LMedico"), QRectF(2, top + 1, 80, 5),
                                              cap(QStringLiteral("LMedico"), "VERIFICACION DEL MEDICO"), bf),
                                     scheme));
                out.push_back(textItem(QStringLiteral("LFirmaMedico"), QRectF(2, top + 22, 30, 5),
                                       cap(QStringLiteral("LFirmaMedico"), "Firma"), val));
            }
        }
    };
    return layoutBanded(b);
}

} // namespace qorv

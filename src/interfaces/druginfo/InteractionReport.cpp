/*
 * Turns interaction monographs into plain-text rows and lays the rows out as a paged document.
 * FilasMonografia makes the rows of one interaction, passing each section's HTML through
 * TextoVisibleHtml. ImprimirIncidencias takes the rows of one or more interactions, sorts them by
 * lnum, wraps each text and cuts it into pieces sized for the space left on a page. The callbacks
 * of the banded report then find their piece by row index in one shared vector, which they keep
 * alive between them.
 */
#include "interfaces/druginfo/InteractionReport.h"

#include "labels/ReportForm.h"

#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace qorv {

namespace {

// The box is 5 high whatever the point size, so callers step y by at least 5 from one line to the
// next.
labels::Item reportLine(const QString& name, double x, double y, double w, const QString& text, double pt = 9,
                        bool bold = false)
{
    labels::FontSpec f;
    f.points = pt;
    f.bold = bold;
    return labels::textItem(name, QRectF(x, y, w, 5), text, f);
}

} // namespace

QString TextoVisibleHtml(const QString& html)
{
    // Rendered as inert rich text: nothing is fetched, no script runs.
    QTextDocument doc;
    // The document is local to the call, so imprimirSeleccionados can run this on its background
    // thread.
    doc.setHtml(html);
    return doc.toPlainText();
}

std::vector<InteractionReportRow> FilasMonografia(const InteraccionInfo& info, const QString& lnum, const QString& med1,
                                                  const QString& pa1, const QString& med2, const QString& pa2,
                                                  const QString& evidencia, bool emptyTitles)
{
    const std::pair<const char*, QString> sections[] = {
        {"EFECTO", info.efecto},         {"IMPORTANCIA", info.importancia}, {"MECANISMO", info.mecanismo},
        {"EVIDENCIAS", info.evidencias}, {"REFERENCIAS", info.referencias},
    };
    std::vector<InteractionReportRow> out;
    for (const auto& [title, html] : sections) {
        InteractionReportRow r;
        r.textDet = TextoVisibleHtml(html);
        // With emptyTitles, a text of nothing but spaces or line breaks loses its title. The row
        // is added all the same, so an interaction with a blank monograph still gives five rows
        // and keeps its place in the report.
        r.tituloDet = emptyTitles && r.textDet.trimmed().isEmpty() ? QString() : QString::fromLatin1(title);
        r.med1 = med1;
        r.pa1 = pa1;
        r.med2 = med2;
        r.pa2 = pa2;
        r.titulo = info.titulo;
        r.medidas = info.medidas;
        r.naturaleza = info.naturaleza;
        r.sentido = info.sentido;
        r.significacion = info.significacion;
        r.evidencia = evidencia;
        r.lnum = lnum;
        out.push_back(r);
    }
    return out;
}

labels::Document ImprimirIncidencias(const std::vector<InteractionReportRow>& input, const QString& refPaciente,
                                     const QString& nombre, const labels::LabelSettings& settings,
                                     const QDate& printDate)
{
    auto rows = std::make_shared<std::vector<InteractionReportRow>>(input);
    // Compared as numbers, 9 comes before 10, which text order would reverse; an lnum that is not
    // a number counts as 0. The sort must be stable, or the sections of one interaction, which
    // share an lnum, could change places.
    std::stable_sort(rows->begin(), rows->end(), [](const InteractionReportRow& a, const InteractionReportRow& b) {
        return a.lnum.toInt() < b.lnum.toInt();
    });
    labels::QorvReport frame;
    frame.form = QStringLiteral("FQRPrinIncidencias");
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = frame.form](const QString& item, const char* spanish) {
        return labels::reportCaption(form, item, QString::fromUtf8(spanish));
    };
    frame.title = cap(QStringLiteral("Titulo"), "INTERACCION ENTRE MEDICAMENTOS");
    frame.settings = settings;
    frame.printDate = printDate;
    frame.headerExtra = [refPaciente, nombre, cap](labels::BandItems& out, const labels::BandInfo&) {
        out.push_back(reportLine(QStringLiteral("LPaciente"), 0, 42, 25, cap(QStringLiteral("LPaciente"), "PACEINTE :"),
                                 10, true));
        out.push_back(
            reportLine(QStringLiteral("Paciente"), 26, 42, 160, refPaciente + QStringLiteral("  ") + nombre, 10));
    };
    labels::BandedReport b = labels::makeQorvReport(frame);
    b.newPageOnGroup = true;
    // Every page of an interaction shows its medicines and monograph fields.
    b.groupHeaderRepeats = true;
    // Room for the fullest header: five fields start at y 22 and step by 6, so the last sits at 46
    // and its box ends at 51.
    b.groupHeader.heightMm = 52;
    // A section is cut into pieces a page can hold: a long one (the
    // references mostly) goes on over the next pages whole, its title on
    // the first piece only.
    labels::FontSpec body;
    body.points = 9;
    const double lineMm = labels::memoLineHeightMm(body);
    // The 7 is the part of a detail that is not text lines, the same 7 as in detailHeight below;
    // the 1 is left spare.
    const double room = b.paperMm.height() - b.marginTop - b.marginBottom - b.pageHeader.heightMm
        - b.pageFooter.heightMm - b.groupHeader.heightMm - 7 - 1;
    // At least one line per piece: the loop below steps by this number and would never end on 0.
    const int perPiece = std::max(1, int(room / lineMm));
    struct Piece {
        InteractionReportRow row;
        QStringList lines;
    };
    auto pieces = std::make_shared<std::vector<Piece>>();
    for (const InteractionReportRow& r : *rows) {
        QStringList lines = labels::wrapParagraphs(r.textDet, body, 185.0);
        // A section without text gets one blank line; with no lines at all the loop below would
        // make no piece and the section would drop out.
        if (lines.isEmpty())
            lines << QString();
        // With perPiece 40, a text of 100 lines gives pieces starting at 0, 40 and 80, the last
        // with 20 lines.
        for (qsizetype at = 0; at < lines.size(); at += perPiece) {
            Piece piece{r, lines.mid(at, perPiece)};
            if (at > 0)
                piece.row.tituloDet.clear();
            pieces->push_back(std::move(piece));
        }
    }
    b.rowCount = int(pieces->size());
    // After the sort, pieces with the same lnum lie side by side, so each interaction forms one
    // group.
    b.groupKey = [pieces](int row) { return (*pieces)[size_t(row)].row.lnum; };
    b.groupHeader.fill = [pieces, cap](labels::BandItems& out, const labels::BandInfo& info) {
        const InteractionReportRow& r = (*pieces)[size_t(info.row)].row;
        out.push_back(reportLine(QStringLiteral("LNUM"), 0, 0, 12, r.lnum, 11, true));
        out.push_back(reportLine(QStringLiteral("EVIDENCIA"), 14, 0, 176, r.evidencia, 11, true));
        out.push_back(
            reportLine(QStringLiteral("LMed"), 0, 6, 40, cap(QStringLiteral("LMed"), "MEDICAMENTO"), 8, true));
        out.push_back(
            reportLine(QStringLiteral("LPact"), 100, 6, 40, cap(QStringLiteral("LPact"), "P. ACTIVO"), 8, true));
        out.push_back(reportLine(QStringLiteral("MED1"), 0, 11, 98, r.med1));
        out.push_back(reportLine(QStringLiteral("PA1"), 100, 11, 90, r.pa1));
        out.push_back(reportLine(QStringLiteral("MED2"), 0, 16, 98, r.med2));
        out.push_back(reportLine(QStringLiteral("PA2"), 100, 16, 90, r.pa2));
        const std::pair<const char*, QString> fields[] = {{"TITULO", r.titulo},
                                                          {"MEDIDAS", r.medidas},
                                                          {"NATURALEZA", r.naturaleza},
                                                          {"SENTIDO", r.sentido},
                                                          {"SIGNIFICACIÓN", r.significacion}};
        double y = 22;
        for (const auto& [caption, value] : fields) {
            // An empty field takes no space: with only TITULO and SENTIDO filled, they print at y
            // 22 and 28.
            if (value.isEmpty())
                continue;
            const QString c = QString::fromUtf8(caption);
            out.push_back(
                reportLine(QStringLiteral("L") + c, 0, y, 30, cap(QStringLiteral("L") + c, caption), 8, true));
            out.push_back(reportLine(c, 31, y, 159, value));
            y += 6;
        }
    };
    // Must agree with detail.fill: its text box starts at 6 and is the lines plus 1 high, so it
    // ends at 7 plus the lines.
    b.detailHeight = [pieces, lineMm](int row) { return 7 + double((*pieces)[size_t(row)].lines.size()) * lineMm; };
    b.detail.fill = [pieces, body, lineMm](labels::BandItems& out, const labels::BandInfo& info) {
        const Piece& p = (*pieces)[size_t(info.row)];
        out.push_back(reportLine(QStringLiteral("TituloDet"), 0, 0, 190, p.row.tituloDet, 10, true));
        out.push_back(labels::memoItem(QStringLiteral("TextDet"),
                                       QRectF(0, 6, 190, double(p.lines.size()) * lineMm + 1), p.lines, body));
    };
    return labels::layoutBanded(b);
}

} // namespace qorv

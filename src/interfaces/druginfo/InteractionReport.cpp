#include "interfaces/druginfo/InteractionReport.h"

#include "labels/ReportForm.h"

#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace qorv {

namespace {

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
                                     const QString& nombre, const labels::LabelSettings& settings, const QDate& printDate)
{
    auto rows = std::make_shared<std::vector<InteractionReportRow>>(input);
    std::stable_sort(rows->begin(), rows->end(),
                     [](const InteractionReportRow& a, const InteractionReportRow& b) { return a.lnum.toInt() < b.lnum.toInt(); });
    labels::QorvReport frame;
    frame.title = QStringLiteral("INTERACCION ENTRE MEDICAMENTOS");
    frame.settings = settings;
    frame.printDate = printDate;
    frame.headerExtra = [refPaciente, nombre](labels::BandItems& out, const labels::BandInfo&) {
        out.push_back(reportLine(QStringLiteral("LPaciente"), 0, 42, 25, QStringLiteral("PACEINTE :"), 10, true));
        out.push_back(reportLine(QStringLiteral("Paciente"), 26, 42, 160, refPaciente + QStringLiteral("  ") + nombre, 10));
    };
    labels::BandedReport b = labels::makeQorvReport(frame);
    b.rowCount = int(rows->size());
    b.newPageOnGroup = true;
    b.groupKey = [rows](int row) { return (*rows)[size_t(row)].lnum; };
    b.groupHeader.heightMm = 52;
    b.groupHeader.fill = [rows](labels::BandItems& out, const labels::BandInfo& info) {
        const InteractionReportRow& r = (*rows)[size_t(info.row)];
        out.push_back(reportLine(QStringLiteral("LNUM"), 0, 0, 12, r.lnum, 11, true));
        out.push_back(reportLine(QStringLiteral("EVIDENCIA"), 14, 0, 176, r.evidencia, 11, true));
        out.push_back(reportLine(QStringLiteral("LMed"), 0, 6, 40, QStringLiteral("MEDICAMENTO"), 8, true));
        out.push_back(reportLine(QStringLiteral("LPact"), 100, 6, 40, QStringLiteral("P. ACTIVO"), 8, true));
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
            if (value.isEmpty())
                continue;
            const QString c = QString::fromUtf8(caption);
            out.push_back(reportLine(QStringLiteral("L") + c, 0, y, 30, c, 8, true));
            out.push_back(reportLine(c, 31, y, 159, value));
            y += 6;
        }
    };
    labels::FontSpec body;
    body.points = 9;
    b.detailHeight = [rows, body](int row) {
        const InteractionReportRow& r = (*rows)[size_t(row)];
        int lines = 0;
        for (const QString& l : r.textDet.split(QLatin1Char('\n')))
            lines += 1 + int(labels::textWidthMm(l, body) / 185.0);
        return 7 + lines * labels::memoLineHeightMm(body);
    };
    b.detail.fill = [rows, body](labels::BandItems& out, const labels::BandInfo& info) {
        const InteractionReportRow& r = (*rows)[size_t(info.row)];
        out.push_back(reportLine(QStringLiteral("TituloDet"), 0, 0, 190, r.tituloDet, 10, true));
        QStringList lines;
        for (const QString& l : r.textDet.split(QLatin1Char('\n'))) {
            // Long paragraphs wrapped to the width.
            QString rest = l;
            while (labels::textWidthMm(rest, body) > 185.0 && rest.size() > 1) {
                int cut = int(rest.size() * 185.0 / labels::textWidthMm(rest, body));
                const int space = rest.lastIndexOf(QLatin1Char(' '), cut);
                if (space > 0)
                    cut = space;
                lines << rest.left(cut);
                rest = rest.mid(cut).trimmed();
            }
            lines << rest;
        }
        out.push_back(labels::memoItem(QStringLiteral("TextDet"),
                                       QRectF(0, 6, 190, lines.size() * labels::memoLineHeightMm(body) + 1), lines, body));
    };
    return labels::layoutBanded(b);
}

} // namespace qorv

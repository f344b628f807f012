#include "validation/ComplianceReport.h"

#include "base/Language.h"
#include "labels/ReportForm.h"

namespace qorv {

namespace {

labels::FontSpec complianceFont(double pt, bool bold = false)
{
    return labels::FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

labels::Item complianceColoured(labels::Item i, const QColor& c)
{
    i.color = c;
    return i;
}

QColor figureColour(int value, int threshold)
{
    return value < threshold ? QColor(0xFF, 0, 0) : QColor(0, 0x80, 0);
}

} // namespace

labels::Document PrintQRCumplimiento(const std::vector<CompliancePatient>& patients,
                                     const std::function<QImage(const std::vector<LoadComplianceRow>&)>& chart,
                                     const labels::LabelSettings& settings, const QDate& printDate)
{
    // One report row per load, grouped by patient.
    struct Row {
        int patient;
        int load; // -1: a patient without loads
    };
    std::vector<Row> rows;
    for (int p = 0; p < int(patients.size()); ++p) {
        if (patients[size_t(p)].loads.empty())
            rows.push_back({p, -1});
        for (int l = 0; l < int(patients[size_t(p)].loads.size()); ++l)
            rows.push_back({p, l});
    }
    labels::QorvReport r;
    r.title = Lng(QStringLiteral("CAPTION_CUMPLIMIENTO"), QStringLiteral("CUMPLIMIENTO"));
    r.settings = settings;
    r.printDate = printDate;
    r.headerMm = 30;
    r.detailMm = 5;
    labels::BandedReport b = labels::makeQorvReport(r);
    b.rowCount = int(rows.size());
    b.newPageOnGroup = true;
    b.groupKey = [rows](int row) { return QString::number(rows[size_t(row)].patient); };
    std::vector<QImage> charts;
    for (const CompliancePatient& p : patients) {
        std::vector<LoadComplianceRow> oldestFirst(p.loads.rbegin(), p.loads.rend());
        charts.push_back(chart ? chart(oldestFirst) : QImage());
    }
    b.groupHeader.heightMm = 112;
    b.groupHeader.fill = [patients, rows, charts](labels::BandItems& out, const labels::BandInfo& info) {
        const CompliancePatient& p = patients[size_t(rows[size_t(info.row)].patient)];
        const PatientComplianceSummary& s = p.summary;
        const int threshold = p.loads.empty() ? 0 : p.loads.front().lineaControl;
        const QColor scheme = labels::reportSchemeColor();
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LPaciente"), QRectF(0, 2, 25, 6), QStringLiteral("PACIENTE : "),
                                                          complianceFont(11, true)), scheme));
        out.push_back(labels::textItem(QStringLiteral("RefPaciente"), QRectF(26, 2, 30, 6), s.refPaciente, complianceFont(11)));
        out.push_back(labels::textItem(QStringLiteral("Nombre"), QRectF(56, 2, 130, 6), s.nombre, complianceFont(11)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LCumplimiento"), QRectF(0, 9, 35, 6),
                                                          QStringLiteral("CUMPLIMIENTO :"), complianceFont(11, true)), scheme));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("QRDBText6"), QRectF(36, 9, 20, 6),
                                                          QString::number(s.porUltimoCumpli), complianceFont(11, true)),
                                         p.loads.empty() ? QColor(Qt::black) : figureColour(s.porUltimoCumpli, threshold)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LCategoria"), QRectF(60, 9, 25, 6), QStringLiteral("CATEGORIA"),
                                                          complianceFont(11, true)), scheme));
        out.push_back(labels::textItem(QStringLiteral("Categoria"), QRectF(86, 9, 100, 6), s.categoria, complianceFont(11)));
        static const char* const trend[] = {"", "", "PEOR", "MEJOR", "IGUAL"};
        out.push_back(labels::textItem(QStringLiteral("QRImageMejora"), QRectF(160, 2, 30, 6),
                                       QLatin1String(trend[qBound(0, s.colorMejoraReal, 4)]), complianceFont(10, true)));
        const QImage& picture = charts[size_t(rows[size_t(info.row)].patient)];
        if (!picture.isNull()) {
            labels::Item pic = labels::pictureItem(QStringLiteral("QRImage2"), QRectF(0, 17, 190, 70), picture, labels::PictureRole::File);
            pic.stretch = false;
            out.push_back(pic);
        }
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LUmbral"), QRectF(0, 89, 50, 5),
                                                          QStringLiteral("Umbral de complimiento :"), complianceFont(9, true)), scheme));
        out.push_back(labels::textItem(QStringLiteral("QRLabel12"), QRectF(52, 89, 20, 5),
                                       p.loads.empty() ? QString() : QString::number(threshold), complianceFont(9)));
        out.push_back(labels::memoItem(QStringLiteral("QRMemo1"), QRectF(75, 89, 115, 15),
                                       QStringList{QStringLiteral("Notas : ") + s.notasPaciente}, complianceFont(8)));
        const char* const heads[] = {"F. INICIO", "F. FIN", "% CUMPLIMIENTO", "ID"};
        for (int i = 0; i < 4; ++i)
            out.push_back(complianceColoured(labels::textItem(QStringLiteral("H%1").arg(i), QRectF(i * 45, 106, 44, 5),
                                                              QLatin1String(heads[i]), complianceFont(9, true)), scheme));
    };
    b.detail.fill = [patients, rows](labels::BandItems& out, const labels::BandInfo& info) {
        const Row& row = rows[size_t(info.row)];
        if (row.load < 0)
            return;
        const LoadComplianceRow& l = patients[size_t(row.patient)].loads[size_t(row.load)];
        const QString f = QStringLiteral("dd/MM/yyyy");
        out.push_back(labels::textItem(QStringLiteral("Finicio"), QRectF(0, 0, 44, 4.5), l.finicio.toString(f), complianceFont(9)));
        out.push_back(labels::textItem(QStringLiteral("FFin"), QRectF(45, 0, 44, 4.5), l.ffin.toString(f), complianceFont(9)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("QRDBText5"), QRectF(90, 0, 44, 4.5), QString::number(l.porCumpli),
                                                          complianceFont(9, true)),
                                         figureColour(l.porCumpli, l.lineaControl)));
        out.push_back(labels::textItem(QStringLiteral("RefRecarga"), QRectF(135, 0, 44, 4.5), QString::number(l.refRecarga), complianceFont(9)));
    };
    return labels::layoutBanded(b);
}

} // namespace qorv

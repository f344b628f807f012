/*
 * Builds the printed list of one import's movements as a banded report: a frame with title and
 * legend, a header per patient and a row per line. The rows are read once and the medicine names
 * wrapped before layout, and the callbacks that give heights, group keys and contents share those
 * two results by row number. layoutBanded then turns the whole description into pages.
 */
#include "patients/ImportMovementsReport.h"

#include "base/db/Database.h"
#include "labels/ReportForm.h"
#include "patients/ImportReconciliation.h"

#include <array>
#include <memory>

namespace qorv {

namespace {

// Texts set on one line share this 4.5 mm box height; the heights of the rows and of the footer
// below are worked out from it.
labels::Item movText(const QString& name, double x, double y, double w, const QString& text, double pt = 7,
                     bool bold = false)
{
    labels::FontSpec f;
    f.points = pt;
    f.bold = bold;
    return labels::textItem(name, QRectF(x, y, w, 4.5), text, f);
}

struct MovColumn {
    const char* title;
    double x;
    double w;
};
// Positions and widths in millimetres: each column starts 1 mm after the one before ends (0 + 50,
// then 51), and the last ends at 190. The order is shared with the texts of a detail row, and the
// first two entries must stay the medicine columns, as only those are wrapped.
const MovColumn kMovColumns[] = {
    {"Medicamento Venta", 0, 50},
    {"Medicamento Tratamiento", 51, 50},
    {"Cant.", 102, 10},
    {"F. Caduc.", 113, 17},
    {"Lote", 131, 15},
    {"ACC.", 147, 8},
    {"F. Venta", 156, 17},
    {"Serie", 174, 16},
};

} // namespace

labels::Document ImprimirMovInterfaseInventario(TDM& dm, int idInterface, const QString& categoria, const QString& dia,
                                                int sortColumn, bool descending, int idPaciente,
                                                const labels::LabelSettings& settings, const QDate& printDate)
{
    // Held by shared pointer because several callbacks kept in the report read the rows: copying a
    // callback then copies a pointer, not the rows, and they live as long as the last callback.
    auto lines = std::make_shared<std::vector<QVariantMap>>(
        MovimientosInterface(dm, idInterface, idPaciente, sortColumn, descending));
    labels::QorvReport frame;
    frame.form = QStringLiteral("FQRMovInterfaseInventario");
    // The form's fixed texts, title and legend included, are translatable
    // texts keyed by their item.
    const auto cap = [form = frame.form](const QString& item, const QString& spanish) {
        return labels::reportCaption(form, item, spanish);
    };
    frame.title = cap(QStringLiteral("Titulo"), QStringLiteral("MOVIMIENTOS INTERFACE DE INVENTARIOS"));
    frame.settings = settings;
    frame.printDate = printDate;
    // The legend's six lines start at 26 mm and step 3.5 mm, so the last starts at 43.5 and its
    // 4.5 mm box ends at 48, this very height. Another legend line needs a taller footer.
    frame.footerMm = 48;
    frame.headerExtra = [categoria, dia](labels::BandItems& out, const labels::BandInfo&) {
        out.push_back(movText(QStringLiteral("Categoria"), 60, 40, 90, categoria, 10, true));
        out.push_back(movText(QStringLiteral("Dia"), 150, 40, 40, dia, 10, true));
    };
    frame.footerExtra = [cap](labels::BandItems& out, const labels::BandInfo&) {
        const QStringList legend{QStringLiteral("ACCION :"),
                                 QStringLiteral(" 0 : IGNORAR"),
                                 QStringLiteral(" 1 : AÑADIR AL INVENTARIO DEL MEDICAMENTO DEL TRATAMIENTO"),
                                 QStringLiteral(" 2 : REEMPLAZAR TRATAMIENTO CON EL NUEVO MEDICAMENTO"),
                                 QStringLiteral(" 3 : CREAR NUEVO TRATAMIENTO A PARTIR DEL ANTERIOR"),
                                 QStringLiteral("10: NO AÑADIDO AL  INVENTARIO POR ADELANTO  - YA UTILIZADO")};
        for (int i = 0; i < legend.size(); ++i)
            out.push_back(movText(QStringLiteral("Leyenda%1").arg(i), 0, 26 + i * 3.5, 150,
                                  cap(QStringLiteral("Leyenda%1").arg(i), legend[i]), 6));
    };
    labels::BandedReport b = labels::makeQorvReport(frame);
    b.rowCount = int(lines->size());
    // A medicine's code and name go on below in the row's own type when
    // they are longer than their column, the row growing with them, rather
    // than set small enough to stand on one line.
    labels::FontSpec rowFont;
    rowFont.points = 7;
    const double lineMm = labels::memoLineHeightMm(rowFont);
    auto medicines = std::make_shared<std::vector<std::array<QStringList, 2>>>();
    // One entry is added per row, in the same order, so that a row number finds both its line and
    // its wrapped names. The texts are joined here exactly as in the detail row, which prints them
    // when they fit on one line.
    for (const QVariantMap& r : *lines) {
        const QString texts[2] = {rowValue(r, QStringLiteral("IdmedicamentoInt")).toString() + QLatin1Char(' ')
                                      + rowValue(r, QStringLiteral("DescMediInt")).toString(),
                                  rowValue(r, QStringLiteral("IdmedicamentoTra")).toString() + QLatin1Char(' ')
                                      + rowValue(r, QStringLiteral("DescMediTra")).toString()};
        std::array<QStringList, 2> wrapped;
        for (size_t i = 0; i < 2; ++i) {
            wrapped[i] = labels::wrapParagraphs(texts[i], rowFont, kMovColumns[i].w);
            // At least one line is kept for each medicine, as the row height subtracts one from
            // the line count and would otherwise fall below 5 mm.
            if (wrapped[i].isEmpty())
                wrapped[i] = QStringList{texts[i]};
        }
        medicines->push_back(wrapped);
    }
    b.detailHeight = [medicines, lineMm](int row) {
        const auto& m = (*medicines)[size_t(row)];
        // The taller of the two medicine cells decides: with three lines against one, the row is 5
        // mm plus two line heights.
        return 5 + lineMm * double(std::max(m[0].size(), m[1].size()) - 1);
    };
    // Rows are grouped by the patient's reference, whichever column they are sorted on.
    b.groupKey = [lines](int row) { return rowValue((*lines)[size_t(row)], QStringLiteral("RefPaciente")).toString(); };
    b.groupHeader.heightMm = 16;
    b.groupHeader.fill = [lines, cap](labels::BandItems& out, const labels::BandInfo& info) {
        const QVariantMap& r = (*lines)[size_t(info.row)];
        out.push_back(movText(QStringLiteral("LPaciente"), 0, 1, 20,
                              cap(QStringLiteral("LPaciente"), QStringLiteral("PACIENTE")), 8, true));
        out.push_back(movText(QStringLiteral("RefPaciente"), 21, 1, 25,
                              rowValue(r, QStringLiteral("RefPaciente")).toString(), 8));
        out.push_back(
            movText(QStringLiteral("Nombre"), 47, 1, 90, rowValue(r, QStringLiteral("Nombre")).toString(), 8));
        out.push_back(
            movText(QStringLiteral("LDNI"), 140, 1, 10, cap(QStringLiteral("LDNI"), QStringLiteral("DNI")), 8, true));
        out.push_back(movText(QStringLiteral("DNI"), 151, 1, 39, rowValue(r, QStringLiteral("DNI")).toString(), 8));
        // The titles are keyed by their place: a title holds blanks and dots.
        for (size_t i = 0; i < std::size(kMovColumns); ++i) {
            const MovColumn& c = kMovColumns[i];
            out.push_back(movText(QStringLiteral("T") + QString::fromUtf8(c.title), c.x, 9, c.w,
                                  cap(QStringLiteral("LTitulo%1").arg(i), QString::fromUtf8(c.title)), 7, true));
        }
    };
    // Draws one row from the line and its wrapped names. rowFont has the 7 points that movText
    // uses by default, so wrapped and single-line cells look alike.
    b.detail.fill = [lines, medicines, rowFont, lineMm](labels::BandItems& out, const labels::BandInfo& info) {
        const QVariantMap& r = (*lines)[size_t(info.row)];
        const QString lote = rowValue(r, QStringLiteral("Lote")).toString();
        const bool fin = rowValue(r, QStringLiteral("ifintra")).toInt() != 0;
        // One text per entry of kMovColumns, in the same order: the loop below reads both by the
        // same index, so a new column needs its text at the same place here.
        const QString texts[] = {
            rowValue(r, QStringLiteral("IdmedicamentoInt")).toString() + QLatin1Char(' ')
                + rowValue(r, QStringLiteral("DescMediInt")).toString(),
            rowValue(r, QStringLiteral("IdmedicamentoTra")).toString() + QLatin1Char(' ')
                + rowValue(r, QStringLiteral("DescMediTra")).toString(),
            rowValue(r, QStringLiteral("Unidades")).toString(),
            MovCaducidadTexto(dbToDate(rowValue(r, QStringLiteral("Fcaducidad")))),
            MovLoteTexto(lote),
            MovAccionTexto(rowValue(r, QStringLiteral("iAccion")), fin),
            dbToDateTime(rowValue(r, QStringLiteral("Fventa"))).toString(QStringLiteral("dd/MM/yyyy")),
            MovSerieTexto(lote, rowValue(r, QStringLiteral("NSerie")).toString()),
        };
        for (size_t i = 0; i < std::size(kMovColumns); ++i) {
            const QString name = QStringLiteral("D") + QString::fromUtf8(kMovColumns[i].title);
            const QStringList* medicine = i < 2 ? &(*medicines)[size_t(info.row)][i] : nullptr;
            // The memo box starts at 0.5 mm and grows by one line height per extra line, just as
            // detailHeight does, so it ends level with the row's bottom: 0.5 + 4.5 makes the 5 mm
            // of a single line.
            if (medicine && medicine->size() > 1)
                out.push_back(labels::memoItem(
                    name, QRectF(kMovColumns[i].x, 0.5, kMovColumns[i].w, 4.5 + lineMm * double(medicine->size() - 1)),
                    *medicine, rowFont));
            else
                out.push_back(movText(name, kMovColumns[i].x, 0.5, kMovColumns[i].w, texts[i]));
        }
    };
    return labels::layoutBanded(b);
}

} // namespace qorv

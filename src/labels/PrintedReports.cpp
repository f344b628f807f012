/*
 * Builds two A4 reports, the upright quality register and the sideways administration chart, by
 * describing bands in a BandedReport and letting layoutBanded call their fill callbacks page by
 * page. Those callbacks capture locals by reference, so the layout has to run before the building
 * function returns. The chart works in two steps: its page header is laid out with empty texts,
 * then filled per page from the first table row noted for that page. Small helpers turn the stored
 * dose, hour and date fields into the chart's cells. Both reports pass their finished items
 * through fitToBox last.
 */
#include "labels/PrintedReports.h"

#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "labels/Banded.h"
#include "labels/LabelContext.h"
#include "labels/LabelText.h"
#include "labels/ReportForm.h"
#include "rules/PosologyText.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <map>

namespace qorv::labels {
namespace {

FontSpec reportFont(double pt, bool bold = false, bool italic = false)
{
    return FontSpec{QStringLiteral("Arial"), pt, bold, italic};
}

Item reportText(const QString& name, const QRectF& box, const QString& text, const FontSpec& f,
                Qt::Alignment a = Qt::AlignLeft, const QColor& c = Qt::black)
{
    Item i = textItem(name, box, text, f, a);
    i.color = c;
    return i;
}

// An empty LOGO, or bytes that do not decode to a picture, leaves the image null, and productLogo
// takes its place, so a damaged setting does not stop the report.
QImage reportLogo(const LabelSettings& s)
{
    QImage logo;
    if (!s.LOGO.isEmpty())
        logo.loadFromData(s.LOGO);
    return logo.isNull() ? productLogo() : logo;
}

// A fixed caption of the quality registers form.
QString registrosCaption(const char* component, const char* spanish)
{
    // The Spanish text is read as UTF-8 because captions such as "IMPRESIÓN" carry accents;
    // component names are plain ASCII.
    return reportCaption(QStringLiteral("FQRRegistros"), QLatin1String(component), QString::fromUtf8(spanish));
}

} // namespace

// --- Quality registers --------------------------------------------------------

PeriodoRegistros periodoRegistros(const QString& fini, const QString& ffin)
{
    // Both ends of the period are optional: blank text leaves that end unset without an error,
    // while text that is no date leaves it unset and fills p.error. A caller must look at the
    // error to tell the two apart.
    PeriodoRegistros p;
    const auto parse = [&](const QString& text, bool end) -> std::optional<QDateTime> {
        if (text.trimmed().isEmpty())
            return std::nullopt;
        // The text must match day, month and year as a real calendar date: "31/02/2024" is
        // refused, not moved on to March.
        const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid()) {
            p.error = Lng(QStringLiteral("ERR_FECHA_NO_VALIDA"), QStringLiteral("LA FECHA NO ES VALIDA"))
                + QStringLiteral(": ") + text;
            return std::nullopt;
        }
        // The end date includes its own day: "05/03/2024" becomes 00:00 as a start and
        // 23:59:59.500 as an end, so giving the same date twice selects that one day instead of an
        // empty span.
        return end ? QDateTime(d, QTime(23, 59, 59, 500)) : QDateTime(d, QTime(0, 0));
    };
    p.desde = parse(fini, false);
    // The end is parsed only when the start raised no error, so the message names the first bad
    // date and is not overwritten by a second one.
    if (p.error.isEmpty())
        p.hasta = parse(ffin, true);
    return p;
}

Document ImprimirRegistros(const std::vector<RegistroImpreso>& filas, const QString& fini, const QString& ffin,
                           const QString& procedimiento, const LabelSettings& settings, const QDate& printDate)
{
    // Captions, title and logo are fetched once, before the layout, because the fill callbacks run
    // again for each page or row and only refer to these locals.
    const QString titulo = registrosCaption("QRTit", "REGISTRO ") + u' ' + procedimiento;
    const QString fechaInicio = registrosCaption("QRLabelIni", "FECHA INICIO ");
    const QString fechaFin = registrosCaption("QRLabelFin", "FECHA FIN");
    const QString fecha = registrosCaption("QRLabelFecha", "FECHA");
    const QString responsable = registrosCaption("QRLabelResp", "RESPONSABLE");
    const QString datosFarmacia = registrosCaption("QRLabel5", "DATOS FARMACIA:");
    const QString fechaImpresion = registrosCaption("QRLabel6", "FECHA IMPRESIÓN INFORME:");
    const QImage logo = reportLogo(settings);
    BandedReport b;
    b.title = titulo;
    b.paperMm = QSizeF(210, 297);
    b.marginLeft = b.marginTop = b.marginRight = b.marginBottom = 10;
    b.rowCount = int(filas.size());
    // The printable width: 210 mm of paper less the two 10 mm margins. Band coordinates below
    // count from the margin, not from the paper's edge.
    const double width = 190;
    b.pageHeader.heightMm = 19.8;
    b.pageHeader.fill = [&](BandItems& out, const BandInfo&) {
        out.push_back(pictureItem(QStringLiteral("QRImage1"), QRectF(2.1, 2.1, 35.7, 14.8), logo, PictureRole::Logo));
        out.push_back(reportText(QStringLiteral("QRTit"), QRectF(42, 2.1, 146, 7.5), titulo, reportFont(16, true)));
        out.push_back(
            reportText(QStringLiteral("QRLabelIni"), QRectF(42, 12.0, 30, 4.5), fechaInicio, reportFont(10, true)));
        out.push_back(reportText(QStringLiteral("LFIni"), QRectF(72, 12.0, 30, 4.5), fini, reportFont(10, true)));
        out.push_back(
            reportText(QStringLiteral("QRLabelFin"), QRectF(110, 12.0, 25, 4.5), fechaFin, reportFont(10, true)));
        out.push_back(reportText(QStringLiteral("LFfin"), QRectF(135, 12.0, 30, 4.5), ffin, reportFont(10, true)));
    };
    b.titleBand.heightMm = 6.0;
    b.titleBand.fill = [&](BandItems& out, const BandInfo&) {
        out.push_back(reportText(QStringLiteral("QRLabelFecha"), QRectF(0, 1, 60, 4.5), fecha, reportFont(10, true)));
        out.push_back(
            reportText(QStringLiteral("QRLabelResp"), QRectF(65.6, 1, 70, 4.5), responsable, reportFont(10, true)));
    };
    // A row with a signature needs 13.2 mm, one without 4.2 mm. The detail callback works out the
    // same two heights for itself, so both places must change together, or the row's closing line
    // lands in the wrong spot.
    b.detailHeight = [&](int row) { return filas[size_t(row)].firma.present ? 13.2 : 4.2; };
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        const RegistroImpreso& r = filas[size_t(info.row)];
        const bool signed_ = r.firma.present;
        // In a signed row the text moves down to 4.0 mm to stand beside the signature. The height
        // h places the rule 0.1 mm above the row's lower edge: at 13.1 or at 4.1.
        const double top = signed_ ? 4.0 : 0.3, h = signed_ ? 13.2 : 4.2;
        out.push_back(reportText(QStringLiteral("Fecha"), QRectF(0, top, 60, 3.6),
                                 r.fecha.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), reportFont(8)));
        out.push_back(
            reportText(QStringLiteral("Responsable"), QRectF(65.6, top, 78, 3.6), r.responsable, reportFont(8)));
        // The order of these cases matters: a manipulated signature is tested first, so its red
        // text prints even when an image or a note came with it, and the strokes are not shown as
        // if they were valid. A note in turn goes before the image, and a row with none of the
        // three leaves the place empty.
        if (r.firma.manipulated) {
            out.push_back(reportText(QStringLiteral("QRImage2"), QRectF(146, 4.0, 44, 4.5), manipulatedSignatureText(),
                                     reportFont(9, true), Qt::AlignLeft, Qt::red));
        } else if (!r.firma.note.isEmpty()) {
            // A note in the signature's place is read like the rest of the row.
            out.push_back(
                reportText(QStringLiteral("QRImage2"), QRectF(146, 0.5, 44, 12.2), r.firma.note, reportFont(8)));
        } else if (!r.firma.image.isNull()) {
            Item p = pictureItem(QStringLiteral("QRImage2"), QRectF(146, 0.5, 25.7, 12.2), r.firma.image,
                                 PictureRole::File);
            p.stretch = false;
            out.push_back(p);
        }
        out.push_back(
            shapeItem(QStringLiteral("QRRegla"), QRectF(0, h - 0.1, width, 0), ShapeKind::HorizontalLine, 0.1));
    };
    b.pageFooter.heightMm = 17.5;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(reportText(QStringLiteral("QRLabel5"), QRectF(0, 2, 40, 4.5), datosFarmacia, reportFont(9, true),
                                 Qt::AlignLeft, reportSchemeColor()));
        out.push_back(
            reportText(QStringLiteral("QRNomFarma"), QRectF(42, 2, 140, 4.5), settings.ofNombre, reportFont(9, true)));
        out.push_back(reportText(QStringLiteral("QRLabelFarmacia"), QRectF(42, 6.5, 140, 3.6),
                                 settings.ofDireccion + QStringLiteral(" - ") + settings.ofTelefono, reportFont(7)));
        out.push_back(reportText(QStringLiteral("QRLabel6"), QRectF(0, 11, 60, 4.5), fechaImpresion,
                                 reportFont(9, true), Qt::AlignLeft, reportSchemeColor()));
        out.push_back(
            reportText(QStringLiteral("QRSysData2"), QRectF(62, 11, 40, 4.5), fechaCorta(printDate), reportFont(9)));
        out.push_back(reportText(QStringLiteral("PageCount"), QRectF(140, 11, 50, 4.5),
                                 pageOfPages(info.page, info.pageCount), reportFont(9), Qt::AlignRight));
    };
    // Fitting waits until the layout is done, because only then does each item hold its final
    // text, the page count included.
    Document d = layoutBanded(b);
    for (Page& p : d.pages)
        for (Item& it : p.items)
            fitToBox(it);
    d.title = titulo;
    d.tableExports = true;
    return d;
}

// --- Administration chart -----------------------------------------------------

MarGrid marChartGrid(const MarChartRow& row)
{
    // Cells are indexed by week, day and take, the fifth take being the extra one. Value
    // initialisation leaves each cell an empty string, so the branches below write only what they
    // have, and a deviceToma other than 0 or 1 returns a blank grid.
    MarGrid g{};
    // Only the exact text "0" turns blank; a fraction such as "0,5" passes unchanged, and so does
    // an empty value.
    const auto value = [](const QString& v) { return v == QLatin1String("0") ? QString() : v; };
    if (row.deviceToma == 0) {
        for (int k = 0; k < 5; ++k) {
            // One week is a single string of 28 values parted by semicolons, four takes for each
            // of seven days. A shorter string is harmless, since value() answers an empty string
            // past the end.
            const QStringList v = row.dow[size_t(k)].split(u';');
            if (row.toma5) {
                // With the extra take, only the first value of each day is read and it goes to the
                // fifth row: day 3 takes value 12. The four ordinary rows stay blank.
                for (int d = 0; d < 7; ++d)
                    g[size_t(k)][size_t(d)][4] = value(v.value(d * 4));
            } else {
                // The running number splits into day and take: value 9 is day 2 (9 / 4), take 1 (9
                // % 4), both counted from 0.
                for (int n = 0; n < 28; ++n)
                    g[size_t(k)][size_t(n / 4)][size_t(n % 4)] = value(v.value(n));
            }
        }
    } else if (row.deviceToma == 1) {
        // Here the values count from the patient's first take and not from the morning of day 0.
        // The clamp keeps the start inside the first day's four ordinary takes, whatever number is
        // stored.
        const int first = std::clamp(row.primeraToma, 0, 3);
        // Takes that lie before the start on the very first day get a dash, to set them apart from
        // a take with no dose. With first = 2, takes 0 and 1 show it.
        for (int t = 0; t < 4; ++t)
            g[0][0][size_t(t)] = QStringLiteral("-");
        for (int k = 0; k < 5; ++k) {
            const QStringList v = row.dow[size_t(k)].split(u';');
            // Each week begins at the same offset, so its last values spill into the following
            // week. With first = 1, value 27 of week 0 has pos 28 and lands in week 1, day 0, take
            // 0; week 1 then starts writing at slot 1, so neither overwrites the other.
            int pos = first; // take slots from day 0 of week k
            for (int n = 0; n < 28; ++n, ++pos) {
                const int week = k + pos / 28;
                // Values carried out of the fifth week have no column on the chart; leaving the
                // loop also keeps the week index within the grid.
                if (week > 4)
                    break;
                const int inWeek = pos % 28;
                g[size_t(week)][size_t(inWeek / 4)][size_t(inWeek % 4)] = value(v.value(n));
            }
        }
    }
    return g;
}

QStringList marChartHours(const QString& horasToma, const QString& pais)
{
    // The list has four entries in every case, so callers can index the ordinary takes without a
    // length check; unless pais is "3" they are all empty.
    QStringList out(4, QString());
    if (pais != QLatin1String("3"))
        return out;
    for (int t = 0; t < 4; ++t) {
        // Hours are stored back to back, five characters each with nothing between them:
        // "08:0013:00" gives "08:00" for take 0 and "13:00" for take 1. Past the end of the text
        // mid() yields an empty string, and "99:99" is turned into a blank as well.
        const QString h = horasToma.mid(t * 5, 5);
        out[t] = h == QLatin1String("99:99") ? QString() : h;
    }
    return out;
}

QStringList marChartDayLetters(const QDate& first)
{
    // The letters follow the given date and not the calendar week: a start on a Thursday yields J,
    // V, S, D, L, M, X with the Spanish defaults. X stands for Wednesday, as M is already Tuesday.
    QStringList out;
    for (int i = 0; i < 7; ++i) {
        switch (first.addDays(i).dayOfWeek()) {
        case 1:
            out << Lng(QStringLiteral("STR_MCLUN"), QStringLiteral("L"));
            break;
        case 2:
            out << Lng(QStringLiteral("STR_MCMAR"), QStringLiteral("M"));
            break;
        case 3:
            out << Lng(QStringLiteral("STR_MCMIE"), QStringLiteral("X"));
            break;
        case 4:
            out << Lng(QStringLiteral("STR_MCJUE"), QStringLiteral("J"));
            break;
        case 5:
            out << Lng(QStringLiteral("STR_MCVIE"), QStringLiteral("V"));
            break;
        case 6:
            out << Lng(QStringLiteral("STR_MCSAB"), QStringLiteral("S"));
            break;
        // Sunday is day 7, but an invalid date, whose dayOfWeek() is 0, ends up here too and would
        // give seven Sundays. The chart therefore tests the date before it uses the letters.
        default:
            out << Lng(QStringLiteral("STR_MCDOM"), QStringLiteral("D"));
            break;
        }
    }
    return out;
}

namespace {

// The page header and the detail cells share these measures, which keeps the week headings above
// their columns. Five weeks of 33.9 mm starting at 110.3 end at 279.8, inside the 287 mm of
// printable width.
constexpr double kMarGridLeft = 110.3;
constexpr double kMarWeekWidth = 33.9;
constexpr double kMarDayWidth = kMarWeekWidth / 7;
// Five takes of 4.6 mm from 0.8 end at 23.8, just above the signature line that starts at 24.0. A
// taller take would run into it.
constexpr double kMarTakeTop = 0.8;
constexpr double kMarTakeHeight = 4.6;

QColor marWeekShade(int week)
{
    return week % 2 == 0 ? QColor(0xF2, 0xF2, 0xF2) : QColor(0xDB, 0xDB, 0xDB);
}

QImage marPatientPhoto(const QString& folder)
{
    // The BMP is tried first; if it is missing or cannot be read, the loop goes on to the JPG, and
    // with neither the result is a null image.
    for (const char* name : {"FOTOPaciente.BMP", "FOTOPaciente.jpg"}) {
        const QString f = QDir(folder).filePath(QLatin1String(name));
        if (!QFileInfo::exists(f))
            continue;
        QImageReader r(f);
        // The content decides the format and not the extension, so a JPEG saved under the .BMP
        // name still loads.
        r.setDecideFormatFromContent(true);
        const QImage img = r.read();
        if (!img.isNull())
            return img;
    }
    return {};
}

// The patient's folder of files: beside the main database when it has a
// folder of its own, else in the program folder.
QString marPatientFolder(const QString& idPaciente)
{
    // For a bare file name path() answers ".", which would depend on the working directory; that
    // is why it counts as having no folder.
    QString base = QFileInfo(databasePath(DatabaseKind::Main)).path();
    if (base.isEmpty() || base == QLatin1String("."))
        base = programFolder();
    return QDir(base).filePath(QStringLiteral("files/") + idPaciente);
}

} // namespace

Document ImprimirMarChart(const MemTable& data, int order, int descending, const LabelSettings& settings,
                          const QDate& printDate)
{
    // The rows in print order: patient key, blistered first, then by name.
    const QString key = order == 1 ? QStringLiteral("RefPaciente")
        : order == 2               ? QStringLiteral("DNI")
                                   : QStringLiteral("Nombre");
    // Only this list of row numbers is sorted, as the table itself is const. From here on a print
    // position must go through rows before it is used to read data; mixing up the two would print
    // another patient's values.
    std::vector<int> rows;
    rows.reserve(size_t(data.rowCount()));
    for (int r = 0; r < data.rowCount(); ++r)
        rows.push_back(r);
    // A column the table lacks reads as empty text, and a number taken from it becomes 0, so the
    // chart can still be laid out.
    const auto txt = [&](int r, const char* f) {
        return data.hasField(QLatin1String(f)) ? data.value(r, QLatin1String(f)).toString() : QString();
    };
    // The descending option turns round the patient key alone; within a patient, Emblistable and
    // the medicine's name always ascend. Full ties keep the table's own order because the sort is
    // stable.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = txt(a, qPrintable(key)).compare(txt(b, qPrintable(key)), Qt::CaseInsensitive);
        if (c != 0)
            return descending == 1 ? c > 0 : c < 0;
        const int ea = txt(a, "Emblistable").toInt(), eb = txt(b, "Emblistable").toInt();
        if (ea != eb)
            return ea < eb;
        return txt(a, "Medicamento").compare(txt(b, "Medicamento"), Qt::CaseInsensitive) < 0;
    });

    const QImage logo = reportLogo(settings);
    // The line feed separates the name from the address and telephone; the page footer splits the
    // text there again into the two lines of its memo.
    const QString pharmacy = settings.ofNombre + QChar(10) + settings.ofDireccion + QStringLiteral(" - ")
        + settings.ofTelefono;
    const double width = 287;
    std::map<int, int> firstRowOfPage; // page -> first row printed on it (final pass)

    BandedReport b;
    b.title = QStringLiteral("MartChart");
    b.paperMm = QSizeF(297, 210);
    b.marginLeft = b.marginTop = b.marginRight = b.marginBottom = 5;
    b.rowCount = int(rows.size());
    // A change of patient starts a new page. The later header step relies on this: it takes one
    // row per page to speak for all the rows on it.
    b.newPageOnGroup = true;
    b.pageHeader.heightMm = 31.2;
    // This callback is given no patient, so the patient's texts and photo go in empty. Their item
    // names are the link to the later step, which looks them up by name; renaming one here without
    // the other leaves it blank on paper.
    b.pageHeader.fill = [&](BandItems& out, const BandInfo&) {
        out.push_back(roundedRectItem(QStringLiteral("QRShapeMarco"), QRectF(0, 0, width, 21.0), 2.5, 0.3));
        for (double x : {40.0, 205.0, 262.0})
            out.push_back(
                shapeItem(QStringLiteral("QRSeparador"), QRectF(x, 0.5, 0, 20.0), ShapeKind::VerticalLine, 0.1));
        Item l = pictureItem(QStringLiteral("QRImageLogo"), QRectF(2.1, 3.0, 35.7, 14.8), logo, PictureRole::Logo);
        out.push_back(l);
        const FontSpec c8 = reportFont(8), b8 = reportFont(8, true);
        const struct {
            const char* cap;
            const char* val;
            double y;
        } block[] = {{"Nombre", "QRNombre", 1.0},
                     {"Dirección", "QRDireccion", 5.0},
                     {"F. Nacimiento", "QRNacimiento", 9.0},
                     {"Medico", "QRMedico", 13.0},
                     {"Alergias", "QRAlergias", 17.0}};
        for (const auto& r : block) {
            out.push_back(reportText(QStringLiteral("QRCap") + QLatin1String(r.val), QRectF(42, r.y, 24, 3.8),
                                     QString::fromUtf8(r.cap), c8));
            // The name follows the reference on its line.
            const double x = qstrcmp(r.val, "QRNombre") == 0 ? 92 : 67;
            // The box runs from x to 203, short of the separator at 205. The name starts at 92 to
            // clear the reference, which ends at 91, and so has 111 mm where the other fields have
            // 136.
            out.push_back(reportText(QLatin1String(r.val), QRectF(x, r.y, 203 - x, 3.8), QString(), b8));
        }
        out.push_back(reportText(QStringLiteral("QRRef"), QRectF(67, 1.0, 24, 3.8), QString(), b8, Qt::AlignHCenter));
        out.push_back(reportText(QStringLiteral("QRLabelInicio"), QRectF(207, 3.0, 53, 4.5),
                                 QStringLiteral("Fecha Inicio"), c8, Qt::AlignHCenter));
        out.push_back(reportText(QStringLiteral("QRInicio"), QRectF(207, 9.0, 53, 6.0), QString(), reportFont(12, true),
                                 Qt::AlignHCenter));
        out.push_back(pictureItem(QStringLiteral("QRImagePaciente"), QRectF(265.0, 2.5, 15.9, 15.9), QImage(),
                                  PictureRole::Photo));
        for (int k = 0; k < 5; ++k) {
            const double x = kMarGridLeft + k * kMarWeekWidth;
            Item wk = reportText(QStringLiteral("QRSem") + QString::number(k + 1), QRectF(x, 22.0, kMarWeekWidth, 4.2),
                                 QString(), reportFont(7, true), Qt::AlignHCenter);
            // The item has to be opaque for its background to show as the week's shade.
            wk.transparent = false;
            wk.background = marWeekShade(k);
            out.push_back(wk);
            for (int d = 0; d < 7; ++d) {
                Item dl = reportText(QStringLiteral("QRDia%1_%2").arg(k + 1).arg(d + 1),
                                     QRectF(x + d * kMarDayWidth, 26.6, kMarDayWidth, 4.2), QString(), reportFont(7),
                                     Qt::AlignHCenter);
                dl.transparent = false;
                dl.background = marWeekShade(k);
                out.push_back(dl);
            }
        }
        out.push_back(reportText(QStringLiteral("QRTituloListado"), QRectF(0, 26.6, 75, 4.2),
                                 QStringLiteral("LISTADO ADMINISTRACION MEDICAMENTOS"), reportFont(7, true)));
        out.push_back(reportText(QStringLiteral("QRHora"), QRectF(92, 26.6, 18, 4.2), QStringLiteral("HORA"),
                                 reportFont(7, true), Qt::AlignHCenter));
    };
    // The key receives a print position, hence the step through rows. It is the patient's id and
    // not the sort key, so two neighbouring patients with the same name still get separate pages.
    b.groupKey = [&](int r) { return txt(rows[size_t(r)], "IdPaciente"); };
    b.groupHeader.heightMm = 0.8;
    b.groupHeader.fill = [](BandItems&, const BandInfo&) {};
    // The height holds the five takes, which end at 23.8, and beneath them the signature and key
    // line, which ends at 27.8.
    b.detail.heightMm = 28.3;
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        const int r = rows[size_t(info.row)];
        // Pages are noted only once the page count is known, since earlier page numbers need not
        // be final. The count() test keeps the first row of each page and ignores those that
        // follow.
        if (info.pageCount > 0 && !firstRowOfPage.count(info.page))
            firstRowOfPage[info.page] = r;
        out.push_back(shapeItem(QStringLiteral("QRMarcoFila"), QRectF(0, 0, width, 28.3), ShapeKind::Rectangle, 0.2));
        const int emb = txt(r, "Emblistable").toInt();
        QString code = txt(r, "IdMedicamento");
        // Values 2 and 3 both mean the medicine stays out of the blister: the code line says so,
        // and the same test below leaves out its pill picture.
        if (emb == 2 || emb == 3)
            code += QStringLiteral("   (* ")
                + Lng(QStringLiteral("CAPTION_NO_EN_BLISTER"), QStringLiteral("NO INCLUIDO EN EL BLISTER"))
                + QStringLiteral(" *)");
        out.push_back(memoItem(QStringLiteral("QRMedicamento"), QRectF(1.0, 0.8, 58, 14.0),
                               // The posology as the same run's labels print it, never the planner's code.
                               {code, txt(r, "Medicamento"), PosologiaLegible(txt(r, "Dosis_text"))},
                               reportFont(8, true)));
        out.push_back(memoItem(QStringLiteral("QRDescripcion"), QRectF(1.0, 15.5, 58, 6.0), {txt(r, "Descripcion")},
                               reportFont(5)));
        // A null picture, whether no source is installed or the medicine has none, adds no item at
        // all, so the space stays white.
        if (settings.modoTodo && emb != 2 && emb != 3) {
            const QImage pill = pillPicture(txt(r, "IdMedicamento").toInt(), Qt::white, 1, 2, 1);
            if (!pill.isNull()) {
                Item p = pictureItem(QStringLiteral("ImgPasti"), QRectF(60, 2, 14, 9), pill, PictureRole::File);
                p.stretch = false;
                out.push_back(p);
            }
        }
        static const char* const takes[5] = {"Desayuno", "Comida", "Cena", "Noche", "Toma Extra"};
        const QStringList hours = marChartHours(txt(r, "HorasToma"), settings.Pais);
        MarChartRow mr;
        // The fields Dow1 to Dow5 are numbered from 1 while the array counts from 0.
        for (int k = 0; k < 5; ++k)
            mr.dow[size_t(k)] = txt(r, qPrintable(QStringLiteral("Dow") + QString::number(k + 1)));
        mr.toma5 = data.value(r, QStringLiteral("Toma5")).toBool();
        mr.deviceToma = txt(r, "DeviceToma").toInt();
        mr.primeraToma = txt(r, "PrimeraToma").toInt();
        const MarGrid g = marChartGrid(mr);
        for (int t = 0; t < 5; ++t) {
            const double y = kMarTakeTop + t * kMarTakeHeight;
            out.push_back(reportText(QStringLiteral("QRToma%1").arg(t + 1), QRectF(75, y, 17, kMarTakeHeight),
                                     QLatin1String(takes[t]), reportFont(8)));
            // The hours list covers only the four ordinary takes; value() gives an empty text for
            // the fifth, where at() would be out of range.
            out.push_back(reportText(QStringLiteral("QRHora%1").arg(t + 1), QRectF(92, y, 18, kMarTakeHeight),
                                     hours.value(t), reportFont(7), Qt::AlignHCenter));
            for (int k = 0; k < 5; ++k)
                for (int d = 0; d < 7; ++d) {
                    // Week and day together give the left edge: week 1, day 2 lies at 110.3 + 33.9
                    // + 2 × 4.84, about 153.9 mm.
                    const QRectF cell(kMarGridLeft + k * kMarWeekWidth + d * kMarDayWidth, y, kMarDayWidth,
                                      kMarTakeHeight);
                    // The shaded cell is added for every slot, dose or not, so the grid is
                    // complete. It goes in ahead of the dose text, because a filled rectangle
                    // drawn afterwards would cover the figure.
                    Item shade = shapeItem(QStringLiteral("QRCeldaFondo"), cell, ShapeKind::Rectangle, 0.05);
                    shade.fill = marWeekShade(k);
                    shade.color = QColor(0x99, 0x99, 0x99);
                    out.push_back(shade);
                    const QString& v = g[size_t(k)][size_t(d)][size_t(t)];
                    if (!v.isEmpty())
                        out.push_back(reportText(QStringLiteral("C%1_%2_%3").arg(k + 1).arg(d + 1).arg(t + 1),
                                                 cell.adjusted(0, 0.6, 0, 0), v, reportFont(6), Qt::AlignHCenter));
                }
        }
        out.push_back(reportText(QStringLiteral("QRFirma"), QRectF(1.0, 24.0, 20, 3.6), QStringLiteral("Firma :"),
                                 reportFont(8)));
        out.push_back(reportText(
            QStringLiteral("QRClave"), QRectF(110.3, 24.2, 176, 3.6),
            QStringLiteral(
                "Clave :    R  rechazado    N   nauseas    H   hospitalizado    L   Salida    D   destruida    "
                "D/C   discontinuo    S   Durmiendo    P   pulso    N/R   no necesario    O   otros"),
            reportFont(7, false, true)));
    };
    b.pageFooter.heightMm = 12.7;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(
            memoItem(QStringLiteral("QRFarmacia"), QRectF(0, 2, 150, 7), pharmacy.split(QChar(10)), reportFont(7)));
        out.push_back(reportText(QStringLiteral("QRPaginas"), QRectF(160, 3, 50, 4),
                                 QStringLiteral("Páginas : ") + pageOfPages(info.page, info.pageCount), reportFont(8)));
        out.push_back(reportText(QStringLiteral("QRImpreso"), QRectF(220, 3, 60, 4),
                                 QStringLiteral("Impreso : ") + fechaCorta(printDate), reportFont(8)));
    };
    // This call runs all the callbacks above and so fills firstRowOfPage; the map is of no use
    // before it returns.
    Document doc = layoutBanded(b);

    // Each page's header shows the patient of its rows.
    QHash<QString, QImage> photos;
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        Page& p = doc.pages[i];
        // The map counts pages from 1 and the document from 0. A page without a noted row, as with
        // an empty table, keeps its blank header.
        const auto it = firstRowOfPage.find(int(i) + 1);
        if (it != firstRowOfPage.end()) {
            const int r = it->second;
            // A name that is not on the page is skipped silently instead of failing.
            const auto set = [&](const char* name, const QString& v) {
                if (Item* x = p.find(QLatin1String(name)))
                    x->text = v;
            };
            set("QRRef", txt(r, "RefPaciente"));
            set("QRNombre", txt(r, "Nombre").toUpper());
            set("QRDireccion", txt(r, "Direccion"));
            set("QRNacimiento", fechaCorta(dbToDate(data.value(r, QStringLiteral("Fnacimiento")))));
            set("QRMedico", txt(r, "MedicoCab"));
            set("QRAlergias", txt(r, "Alergias"));
            set("QRInicio", fechaCorta(dbToDate(data.value(r, QStringLiteral("WD1")))));
            for (int k = 0; k < 5; ++k) {
                // Each of the five weeks has its own start date, WD1 to WD5, so its heading and
                // day letters come from that date and not from counting on from the first week.
                const QDate wd = dbToDate(data.value(r, QStringLiteral("WD") + QString::number(k + 1)));
                set(qPrintable(QStringLiteral("QRSem") + QString::number(k + 1)),
                    Lng(QStringLiteral("STR_MCSEM"), QStringLiteral("S"))
                        + QStringLiteral(" : ")
                        // The month's name in the program's language, as every date it prints.
                        + localeOfLanguage(Idioma()).toString(wd, QStringLiteral("d-MMM-yyyy")));
                const QStringList letters = marChartDayLetters(wd);
                // For a week without a valid date the letters are blanked, since the helper would
                // return seven Sundays.
                for (int d = 0; d < 7; ++d)
                    set(qPrintable(QStringLiteral("QRDia%1_%2").arg(k + 1).arg(d + 1)),
                        wd.isValid() ? letters.at(d) : QString());
            }
            // Photos are kept by patient id, as one patient may fill several pages. A missing
            // photo is stored as a null image too, so the folder is searched once and not again
            // for each page.
            const QString id = txt(r, "IdPaciente");
            if (!photos.contains(id))
                photos.insert(id, marPatientPhoto(marPatientFolder(id)));
            if (Item* ph = p.find(QStringLiteral("QRImagePaciente")))
                ph->image = photos.value(id);
        }
        // Fitting comes after the header texts are set; done earlier it would measure empty boxes,
        // and a long name or allergy list would keep its full size.
        for (Item& item : p.items)
            fitToBox(item);
    }
    // Its preview: a normal window, the whole page in it.
    doc.previewMaximised = false;
    doc.previewFit = PreviewFit::Page;
    return doc;
}

} // namespace qorv::labels

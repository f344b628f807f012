// The round lid of a hospital unit-dose blister: one A4 page per row of the
// label table the hospital category loading builds, with the 28 cell texts
// turned around the circle of the blister's cells, the seven day texts on
// an inner ring, the reference, dates, medication and ward in the centre,
// and the load number as text and Code 39 in the corner.
#include "base/Language.h"
#include "base/Log.h"
#include "data/MemTable.h"
#include "labels/LabelLayouts.h"
#include "labels/LayoutSupport.h"

#include <array>
#include <cmath>

namespace qorv::labels {

using namespace detail;

namespace {

struct HospitalCell {
    double x, y, angle; // centre on the band, degrees counter-clockwise
};

constexpr std::array<HospitalCell, 28> kHospitalCells = {{
    {95, 180, 74},   {75, 175, 65},   {56, 164, 53},   {50, 151, 40},   {36, 147, 25},   {28, 129, 13},
    {25, 113, 3},    {34, 100, 348},  {39, 81, 337},   {40, 64, 325},   {50, 52, 310},   {63, 42, 300},
    {79, 34, 287},   {98, 28, 273},   {106, 31, 270},  {118, 43, 250},  {140, 49, 240},  {156, 52, 225},
    {167, 65, 215},  {175, 78, 200},  {173, 94, 184},  {175, 108, 171}, {170, 126, 161}, {166, 142, 150},
    {157, 161, 135}, {139, 171, 125}, {129, 179, 110}, {113, 180, 100},
}};

struct HospitalDay {
    double x, y, w, h, angle;
};

constexpr std::array<HospitalDay, 7> kHospitalDays = {{
    {55, 140, 41, 38, 330},
    {39, 95, 21, 43, 280},
    {45, 56, 31, 34, 230},
    {78, 44, 47, 19, 180},
    {127, 52, 28, 41, 130},
    {136, 89, 36, 54, 80},
    {99, 135, 56, 34, 30},
}};

// The band's corner on the page: left margin, top margin and 5 mm.
constexpr double kHospitalX = 2.5, kHospitalY = 15.0;
// The frame a cell text reads in: along the radius, up to three lines.
constexpr double kHospitalCellLength = 22.0, kHospitalCellDepth = 8.0;

// The paper box of a text whose frame (as it reads) is w x h turned by
// `angle` about `centre`.
QRectF hospitalTurnedBox(const QPointF& centre, double w, double h, double angle)
{
    const double a = angle * M_PI / 180.0;
    const double sn = std::fabs(std::sin(a)), cs = std::fabs(std::cos(a));
    const double bw = w * cs + h * sn, bh = w * sn + h * cs;
    return QRectF(centre.x() - bw / 2, centre.y() - bh / 2, bw, bh);
}

QString hospitalField(const MemTable& t, int row, const QString& field)
{
    return t.value(row, field).toString();
}

} // namespace

void CreateEtiquetasFRCDS(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("NUMCARGA"), FieldType::Text, 50);
    for (int n = 1; n <= 28; ++n)
        t.addField(QStringLiteral("A") + QString::number(n), FieldType::WideText, 250);
    for (int n = 1; n <= 7; ++n)
        t.addField(QStringLiteral("D") + QString::number(n), FieldType::WideText, 250);
    t.addField(QStringLiteral("LMEDI"), FieldType::Memo, 0);
    t.addField(QStringLiteral("REF"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DESC_REF"), FieldType::WideText, 150);
    t.addField(QStringLiteral("DESC_CATEGORIA"), FieldType::WideText, 200);
    t.addField(QStringLiteral("DESC_FECHAS"), FieldType::WideText, 200);
    t.createDataSet();
}

LayoutOutcome ImprimirEtiquetasFR(const MemTable& data, int tipoBlister)
{
    // The preview's title (and the print job's name): the hospital label report.
    const QString report = Lng("CAPTION_INFORME_ETIQUETAS", "Informe Etiquetas");
    LayoutOutcome out;
    const bool listBold = tipoBlister == 2 || tipoBlister == 4 || tipoBlister == 5;
    const double cellPt = tipoBlister == 4 ? 4.0 : 6.0;
    std::vector<Page> pages;
    QStringList lost;
    for (int row = 0; row < data.rowCount(); ++row) {
        const QString numCarga = hospitalField(data, row, QStringLiteral("NUMCARGA"));
        // A load number the barcode cannot carry fails the whole print.
        const CodeResult code = encodeCode39(numCarga, false);
        if (!code.symbol) {
            out.error = Lng(QStringLiteral("ERR_ETI_CODIGO"),
                            QStringLiteral("NO SE PUEDE GENERAR EL CODIGO DE LA ETIQUETA"))
                + QStringLiteral(" (") + report + QStringLiteral(", ") + numCarga + QStringLiteral("): ") + code.error;
            LogWrite(QStringLiteral(": LABEL: ") + out.error);
            return out;
        }
        Page page;
        page.sizeMm = QSizeF(210, 297);
        const auto at = [](double x, double y, double w, double h) {
            return QRectF(kHospitalX + x, kHospitalY + y, w, h);
        };
        page.add(textItem(QStringLiteral("NUMCARGA"), at(2.0, 0.3, 106, 5), numCarga, arial(10, true)));
        page.add(codeItem(QStringLiteral("BarCode"), at(2.9, 7.0, 34, 21), code.symbol));
        for (int n = 1; n <= 28; ++n) {
            const HospitalCell& c = kHospitalCells[size_t(n - 1)];
            // Read from the rim towards the centre; some cells sit on the
            // bottom of their box as the form has them.
            const bool bottom = n <= 4 || n == 16 || n == 17;
            Item i = textItem(QStringLiteral("A") + QString::number(n),
                              hospitalTurnedBox(QPointF(kHospitalX + c.x, kHospitalY + c.y), kHospitalCellLength,
                                                kHospitalCellDepth, c.angle),
                              hospitalField(data, row, QStringLiteral("A") + QString::number(n)), arial(cellPt),
                              Qt::AlignHCenter | (bottom ? Qt::AlignBottom : Qt::AlignVCenter));
            i.angle = c.angle;
            i.wrap = true;
            page.add(i);
        }
        for (int n = 1; n <= 7; ++n) {
            const HospitalDay& d = kHospitalDays[size_t(n - 1)];
            Item i = textItem(QStringLiteral("D") + QString::number(n), at(d.x, d.y, d.w, d.h),
                              hospitalField(data, row, QStringLiteral("D") + QString::number(n)), arial(12, true),
                              Qt::AlignCenter);
            i.angle = d.angle;
            i.wrap = true;
            page.add(i);
        }
        page.add(textItem(QStringLiteral("REF"), at(80, 61.7, 40, 5), hospitalField(data, row, QStringLiteral("REF")),
                          arial(10, true), Qt::AlignHCenter));
        // The texts that grow have the room down to the next one.
        page.add(textItem(QStringLiteral("DESC_REF"), at(69.8, 67, 62, 12),
                          hospitalField(data, row, QStringLiteral("DESC_REF")), arial(10, true), Qt::AlignHCenter));
        page.add(textItem(QStringLiteral("DESC_FECHAS"), at(60.3, 79.1, 82, 8.5),
                          hospitalField(data, row, QStringLiteral("DESC_FECHAS")), arial(9, true), Qt::AlignHCenter));
        Item lista = memoItem(QStringLiteral("Listamedi"), at(54.1, 88, 93, 42),
                              hospitalField(data, row, QStringLiteral("LMEDI")).split(QChar(10)),
                              listBold ? arial(10, true) : courier(5));
        if (listBold)
            lista.align = Qt::AlignHCenter;
        // A list of carriage returns and line feeds prints its lines only.
        for (QString& l : lista.lines)
            l.remove(QChar(13));
        page.add(lista);
        page.add(textItem(QStringLiteral("DESC_CATEGORIA"), at(67.6, 133, 67, 5),
                          hospitalField(data, row, QStringLiteral("DESC_CATEGORIA")), arial(10, true),
                          Qt::AlignHCenter));

        // Nothing is cut: a text too wide is set smaller or wrapped; what
        // still does not fit refuses the print naming the load.
        QStringList rowLost;
        for (Item& it : page.items)
            rowLost << fitToBox(it).lost << linesBeyondHeight(it);
        for (const QString& l : rowLost)
            lost << numCarga + QStringLiteral(": ") + l;
        pages.push_back(std::move(page));
    }
    if (!lost.isEmpty()) {
        out.error = Lng(QStringLiteral("ERR_ETI_NO_CABEN"),
                        QStringLiteral("LA ETIQUETA NO SE IMPRIME: LAS LINEAS SIGUIENTES NO CABEN EN LA ETIQUETA"))
            + QStringLiteral(" (") + report + QStringLiteral("):\n") + lost.join(u'\n');
        LogWrite(QStringLiteral(": LABEL: ") + out.error.section(u'\n', 0, 0));
        return out;
    }
    out.document.title = report;
    out.document.pages = std::move(pages);
    out.ok = !out.document.pages.empty();
    if (!out.ok)
        out.error = Lng(QStringLiteral("WRN_ETI_SIN_ETIQUETA"), QStringLiteral("NO SE IMPRIME NINGUNA ETIQUETA"));
    return out;
}

} // namespace qorv::labels

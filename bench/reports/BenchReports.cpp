// The administration chart of a 200-patient care home (8 medications each,
// five weeks) and a registers list of 5,000 entries, each built and drawn
// into one PDF, against their floor: a bare QPdfWriter drawing the same
// texts, in interleaved rounds. Prints min / median / max of both and their
// ratio. With "--png FILE" it also writes the chart's first page as a
// picture (the README's picture of the chart).
#include "../common/Rounds.h"
#include "labels/PrintedReports.h"
#include "labels/Render.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace qorv;
using namespace qorv::labels;
using namespace qorv::bench;

namespace {

// These sizes drive both the generated data and the summary line, so changing one keeps the
// printed text true. 200 patients by 8 medications give 1,600 chart rows.
constexpr int kPacientes = 200;
constexpr int kMedicamentos = 8;
constexpr int kRegistros = 5000;
constexpr int kRounds = 5;

MemTable chartRows()
{
    MemTable t;
    // Every field is declared before createDataSet() and the first append. DNI, PrimeraToma and
    // Toma5 get a column here but no value in the rows below.
    for (const char* f :
         {"IdPaciente",  "Nombre",     "RefPaciente", "DNI",       "Direccion",  "MedicoCab",   "Alergias",
          "Dow1",        "Dow2",       "Dow3",        "Dow4",      "Dow5",       "Emblistable", "IdMedicamento",
          "Medicamento", "Dosis_text", "Descripcion", "HorasToma", "DeviceToma", "PrimeraToma"})
        t.addField(QLatin1String(f), FieldType::WideText, 250);
    for (int k = 1; k <= 5; ++k)
        t.addField(QStringLiteral("WD") + QString::number(k), FieldType::Date);
    t.addField(QStringLiteral("Fnacimiento"), FieldType::Date);
    t.addField(QStringLiteral("Toma5"), FieldType::Boolean);
    t.createDataSet();
    QString dow;
    // Builds 28 entries, seven groups of "1;0;0;0;", the same one-in-four pattern as the "1-0-0-0"
    // in Dosis_text. The last entry also ends in a semicolon.
    for (int c = 0; c < 28; ++c)
        dow += QString::number(c % 4 == 0 ? 1 : 0) + u';';
    // The patient loop is the outer one, so the eight rows of a patient stand together, in
    // medication order.
    for (int p = 0; p < kPacientes; ++p)
        for (int m = 0; m < kMedicamentos; ++m) {
            // Values vary with p and m but hold no randomness, so each run draws the same chart.
            // Patient p = 0 gets "R-0001"; only the eighth medication (m = 7) has Emblistable 2.
            QVariantMap r{
                {QStringLiteral("IdPaciente"), p + 1},
                {QStringLiteral("Nombre"), QStringLiteral("Residente %1").arg(p + 1)},
                {QStringLiteral("RefPaciente"), QStringLiteral("R-%1").arg(p + 1, 4, 10, QLatin1Char('0'))},
                {QStringLiteral("Direccion"), QStringLiteral("Residencia Los Olmos, habitacion %1").arg(p + 1)},
                {QStringLiteral("MedicoCab"), QStringLiteral("Dra. Campos")},
                {QStringLiteral("Alergias"), QStringLiteral("Ninguna conocida")},
                {QStringLiteral("Emblistable"), m < 7 ? 1 : 2},
                {QStringLiteral("IdMedicamento"), QString::number(600000 + m)},
                {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO %1 20 MG").arg(m + 1)},
                {QStringLiteral("Dosis_text"), QStringLiteral("1-0-0-0")},
                {QStringLiteral("Descripcion"), QStringLiteral("28 COMPRIMIDOS")},
                {QStringLiteral("HorasToma"), QStringLiteral("08:0013:0020:0099:99")},
                {QStringLiteral("DeviceToma"), 0},
                {QStringLiteral("Fnacimiento"), QDate(1940, 1, 1).addDays(p)}};
            for (int k = 1; k <= 5; ++k) {
                // Weeks start seven days apart: WD1 is 1 March 2027, the date main() also passes
                // to the chart, and WD5 is 29 March. The names must match those declared above.
                r.insert(QStringLiteral("WD") + QString::number(k), QDate(2027, 3, 1).addDays(7 * (k - 1)));
                r.insert(QStringLiteral("Dow") + QString::number(k), dow);
            }
            t.append(r);
        }
    return t;
}

// The floor: the same texts and lines drawn with plain painter calls.
void drawBare(const Document& doc, const QString& file)
{
    QPdfWriter w(file);
    w.setResolution(600);
    // Page size and orientation are taken once, from the first page, and serve for the whole file;
    // front() needs a document with at least one page.
    w.setPageSize(QPageSize(doc.pages.front().sizeMm.transposed(), QPageSize::Millimeter));
    w.setPageOrientation(doc.pages.front().sizeMm.width() > doc.pages.front().sizeMm.height() ? QPageLayout::Landscape
                                                                                              : QPageLayout::Portrait);
    w.setPageMargins(QMarginsF());
    // The painter starts after resolution, size and margins are set, because starting it opens the
    // first page with that layout.
    QPainter p(&w);
    // Boxes are in millimetres and the writer counts 600 dots to the inch, so 1 mm is about 23.6
    // dots. This 600 must stay equal to the one given to setResolution().
    const double k = 600 / 25.4;
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        // The first page is already open, so a new one is asked for only from the second on.
        if (i > 0)
            w.newPage();
        for (const Item& it : doc.pages[i].items) {
            const QRectF r(it.box.x() * k, it.box.y() * k, it.box.width() * k, it.box.height() * k);
            switch (it.kind) {
            case ItemKind::Text:
                p.setFont(qfontFor(it.font));
                p.drawText(r, Qt::TextSingleLine, it.text);
                break;
            case ItemKind::Memo: {
                p.setFont(qfontFor(it.font));
                // Shares the box height equally among the lines: 12 mm (about 283 dots) with three
                // lines gives about 94 dots each. The minimum of 1 avoids dividing by zero for a
                // memo without lines, which then draws nothing.
                const double lh = r.height() / std::max<qsizetype>(1, it.lines.size());
                for (qsizetype l = 0; l < it.lines.size(); ++l)
                    p.drawText(QRectF(r.left(), r.top() + l * lh, r.width(), lh), Qt::TextSingleLine, it.lines.at(l));
                break;
            }
            case ItemKind::Shape:
                p.drawRect(r);
                break;
            // Other kinds of item are left out, so their cost is not in the floor.
            default:
                break;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. An unset
    // or empty variable becomes "offscreen"; a value already set is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QString png;
    // Stopping one short of the end guarantees that argv[i + 1] exists; a final "--png" with no
    // file is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--png")
            png = QString::fromLocal8Bit(argv[i + 1]);
    QTemporaryDir dir;
    LabelSettings s;
    s.ofNombre = QStringLiteral("FARMACIA DE LA RESIDENCIA");
    s.ofDireccion = QStringLiteral("C/ Mayor 1");
    s.ofTelefono = QStringLiteral("910000000");
    s.Pais = QStringLiteral("3");

    const MemTable rows = chartRows();
    std::vector<RegistroImpreso> registros;
    // Entries are ten minutes apart, so the last (i = 4999) falls in early February 2027, inside
    // the period passed to ImprimirRegistros. Seven names take turns.
    for (int i = 0; i < kRegistros; ++i)
        registros.push_back({QDateTime(QDate(2027, 1, 1), QTime(8, 0)).addSecs(i * 600),
                             QStringLiteral("Responsable %1").arg(i % 7),
                             {}});

    // Ends the process with status 1, so no ratio is printed after a failed write.
    const auto fail = [](const QString& e) {
        std::fprintf(stderr, "PDF failed: %s\n", qPrintable(e));
        std::exit(1);
    };
    Document chart, list;
    // Building the document and writing its PDF are timed together; the result stays in chart for
    // the page count and the picture.
    const auto chartRun = [&] {
        chart = ImprimirMarChart(rows, 1, 0, s, QDate(2027, 3, 1));
        QString e;
        if (!writePdf(chart, dir.filePath(QStringLiteral("chart.pdf")), &e))
            fail(e);
    };
    const auto registersRun = [&] {
        list = ImprimirRegistros(registros, QStringLiteral("01/01/2027"), QStringLiteral("31/03/2027"),
                                 QStringLiteral("LIMPIEZA"), s, QDate(2027, 3, 1));
        QString e;
        if (!writePdf(list, dir.filePath(QStringLiteral("registers.pdf")), &e))
            fail(e);
    };
    // One run of each before the rounds fills the documents that the floors need.
    chartRun();
    registersRun();
    // Copies, so the floors draw fixed pages while every timed run replaces chart and list. The
    // floor therefore pays for drawing only, not for building.
    const Document chartPages = chart, listPages = list;
    const RoundsResult c = interleave(kRounds, chartRun,
                                      [&] { drawBare(chartPages, dir.filePath(QStringLiteral("bare-chart.pdf"))); });
    const RoundsResult r = interleave(kRounds, registersRun,
                                      [&] { drawBare(listPages, dir.filePath(QStringLiteral("bare-list.pdf"))); });
    // Done after the rounds, so drawing the picture adds nothing to the timings.
    if (!png.isEmpty())
        renderImage(chart.pages.front(), 110).save(png);
    std::printf(
        "qorv_bench_reports: chart of %d patients x %d medications (%zu pages), %d registers (%zu pages), %d rounds\n",
        kPacientes, kMedicamentos, chart.pages.size(), kRegistros, list.pages.size(), kRounds);
    printRounds("  administration chart against the same texts drawn bare", c);
    printRounds("  registers list against the same texts drawn bare", r);
    return 0;
}

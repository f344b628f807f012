// The hospital round lids of a 300-blister category built and drawn into
// one PDF, against their floor: a bare QPdfWriter drawing the same lines at
// the same angles and the same bars, in interleaved rounds. Prints min /
// median / max of both and their ratio. With "--png-dir DIR" it also writes the README's
// pictures of a round-lid summary, a tape label and the reminder-device
// sheet of a sample load.
#include "../common/Rounds.h"
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <QFile>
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

constexpr int kBlisters = 300;
constexpr int kRounds = 5;

// Makes the input table of the lids, one row a blister. The rows differ in number, reference, bed
// and patient, while the dates, the medication list and the day and intake captions repeat.
MemTable categoryRows()
{
    MemTable t;
    CreateEtiquetasFRCDS(t);
    static const char* dias[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    static const char* tomas[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    // Forty beds to a floor: b = 0 gives C000001 in PLANTA 1, CAMA 1; b = 40 starts PLANTA 2 at
    // CAMA 1; and the last, b = 299, is C000300 in PLANTA 8, CAMA 20.
    for (int b = 0; b < kBlisters; ++b) {
        QVariantMap r{
            {QStringLiteral("NUMCARGA"), QStringLiteral("C%1").arg(b + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("REF"), QStringLiteral("H-%1").arg(b + 1)},
            {QStringLiteral("DESC_REF"), QStringLiteral("PLANTA %1, CAMA %2").arg(b / 40 + 1).arg(b % 40 + 1)},
            {QStringLiteral("DESC_CATEGORIA"), QStringLiteral("Paciente %1").arg(b + 1)},
            {QStringLiteral("DESC_FECHAS"), QStringLiteral("01/03/2027 - 07/03/2027")},
            {QStringLiteral("LMEDI"),
             QStringLiteral("OMEPRAZOL 20MG CAPS      1-0-0-0\nPARACETAMOL 1G COMP      1-1-1-0\n"
                            "ENALAPRIL 5MG COMP       1-0-0-0\nSIMVASTATINA 20MG        0-0-0-1")}};
        // Columns A1 to A28 run through the four intakes of a day before moving to the next day.
        // A1 is LUNES DESAYUNO, A6 is MARTES COMIDA (5 / 4 = 1, 5 % 4 = 1) and A28 is DOMINGO
        // NOCHE.
        for (int n = 1; n <= 28; ++n)
            r.insert(
                QStringLiteral("A") + QString::number(n),
                QStringLiteral("%1 %2").arg(QLatin1String(dias[(n - 1) / 4])).arg(QLatin1String(tomas[(n - 1) % 4])));
        for (int d = 1; d <= 7; ++d)
            r.insert(QStringLiteral("D") + QString::number(d), QLatin1String(dias[d - 1]));
        t.append(r);
    }
    return t;
}

// What the floor draws of a page: each text's lines as the lid sets them,
// turned about its box's centre, and the code's bars. Worked out before the
// rounds from the program's own pages, so that the floor only draws.
struct BareText {
    // In device units from the page corner; the point the text is turned about.
    QPointF centre;
    // Degrees, counted anticlockwise. QPainter turns clockwise for positive values, hence the
    // minus sign in drawBare.
    double angle;
    QFont font;
    QRectF frame; // device units, about the centre
    int flags;
    QString text; // its lines joined by line feeds
};
struct BarePage {
    std::vector<BareText> texts;
    std::vector<QRectF> bars; // device units
};

// Shared by barePages, which turns millimetres into device units, and drawBare, which sets the
// writer's resolution. The two must agree, or the precomputed positions land in the wrong place.
constexpr double kDpi = 600;

// Turns each page into the texts and bars that drawBare needs, keeping their order within each
// kind. A page with neither still gets its entry, so both PDFs have the same number of pages.
std::vector<BarePage> barePages(const Document& doc)
{
    const double k = kDpi / 25.4;
    std::vector<BarePage> out;
    for (const Page& page : doc.pages) {
        BarePage bare;
        for (const Item& it : page.items) {
            const QRectF r(it.box.x() * k, it.box.y() * k, it.box.width() * k, it.box.height() * k);
            // A code item without a symbol fails this test and is dropped by the kind test further
            // down.
            if (it.kind == ItemKind::Code && it.code) {
                const CodeSymbol& c = *it.code;
                // Scales a bar from the symbol's modules to the item's box. In a symbol 100
                // modules wide set in a box of 400 units, a bar at 10 and 2 wide starts 40 units
                // in and is 8 wide.
                for (const QRectF& d : c.dark)
                    bare.bars.push_back(QRectF(r.left() + d.x() * r.width() / c.width,
                                               r.top() + d.y() * r.height() / c.height, d.width() * r.width() / c.width,
                                               d.height() * r.height() / c.height));
                continue;
            }
            // Pictures and shapes are left out; the floor stands for the text and the bars.
            if (it.kind != ItemKind::Text && it.kind != ItemKind::Memo)
                continue;
            const bool turned = it.kind == ItemKind::Text && it.angle != 0;
            // A turned text takes its frame from textFrameMm, in millimetres and so scaled by k.
            // The others use their box, which is already in device units.
            const QSizeF f = turned ? textFrameMm(it) * k : r.size();
            int flags = int(it.align & Qt::AlignHorizontal_Mask);
            // Vertical alignment counts only for a turned text; everything else starts at the top
            // of its frame.
            flags |= turned ? int(it.align & Qt::AlignVertical_Mask) : int(Qt::AlignTop);
            // The frame is centred on zero, because drawBare moves the origin to the centre first:
            // a frame of 200 by 40 starts at (-100, -20). Joining the lines with line feeds lets a
            // single drawText call set them all.
            bare.texts.push_back({r.center(), it.angle, qfontFor(it.font),
                                  QRectF(-f.width() / 2, -f.height() / 2, f.width(), f.height()), flags,
                                  textLines(it).join(QChar(10))});
        }
        out.push_back(std::move(bare));
    }
    return out;
}

// The floor: the same pages with plain painter calls, one call a text.
void drawBare(const std::vector<BarePage>& pages, const QString& file)
{
    QPdfWriter w(file);
    w.setResolution(int(kDpi));
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF());
    QPainter p(&w);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0)
            w.newPage();
        for (const BareText& t : pages[i].texts) {
            // The move and the turn add to the painter's current transform. Without save() and
            // restore() each text would be placed relative to the one before it.
            p.save();
            // Moving comes before turning, so the text spins about its own centre. The other way
            // round, the centre itself would swing about the page corner.
            p.translate(t.centre);
            p.rotate(-t.angle);
            p.setFont(t.font);
            p.drawText(t.frame, t.flags, t.text);
            p.restore();
        }
        // The bars are in page coordinates, so they need the painter back in its untransformed
        // state, which the last restore() gives.
        for (const QRectF& b : pages[i].bars)
            p.fillRect(b, Qt::black);
    }
}

// A sample load for the README's pictures.
struct SampleLoad {
    // The contexts made by context() point into these tables, so the load must outlive them.
    MemTable rec, otros, inv;
    SampleLoad()
    {
        // The columns are created before any row is appended.
        CreateRECARGACDS(rec);
        CreateRECARGACDS(otros);
        CreateinventarioCDS(inv);
        const struct {
            const char* id;
            const char* name;
            const char* poso;
            const char* lote;
            double cant;
        } lines[] = {{"700101", "700101 ENALAPRIL 5MG", "1-0-0-0", "L2301", 7},
                     {"700102", "(1/2) 700102 SINTROM 4MG", "1/2 LUNES\n1/2 JUEVES", "S118", 1},
                     {"700103", "700103 OMEPRAZOL 20MG", "1-0-0-0", "OM77", 7},
                     {"700104", "700104 SIMVASTATINA 20MG", "0-0-0-1", "SV12", 7}};
        // The four lines marked SPD "SI" go into rec, and the single "NO" line below goes into
        // otros. SINTROM has a posology of two lines, split by a line feed, and a quantity of 1
        // for its two halves.
        for (const auto& l : lines)
            rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")},
                        {QStringLiteral("idmedicamento"), QLatin1String(l.id)},
                        {QStringLiteral("medicamento"), QLatin1String(l.name)},
                        {QStringLiteral("descripcion"), QStringLiteral("COMPRIMIDO")},
                        {QStringLiteral("posologia"), QLatin1String(l.poso)},
                        {QStringLiteral("lote"), QLatin1String(l.lote)},
                        {QStringLiteral("caducidad"), QStringLiteral("05/2028")},
                        {QStringLiteral("Cantidad"), l.cant}});
        otros.append({{QStringLiteral("SPD"), QStringLiteral("NO")},
                      {QStringLiteral("idmedicamento"), QStringLiteral("700200")},
                      {QStringLiteral("medicamento"), QStringLiteral("700200 SALBUTAMOL INHALADOR")},
                      {QStringLiteral("descripcion"), QStringLiteral("INHALADOR")},
                      {QStringLiteral("posologia"), QStringLiteral("SI PRECISA")},
                      {QStringLiteral("Iaviso"), 1},
                      {QStringLiteral("LAviso"), QStringLiteral("AGITAR ANTES DE USAR")}});
    }
    // Builds a context that needs no database: the data module is null, and the load, the patient
    // and the two names are handed over through setRows. The ids 41 and 12 stand both in the input
    // and in those rows and have to be changed together.
    LabelContext context(const LabelSettings& s) const
    {
        LabelInput in;
        in.CDSRecarga = &rec;
        in.CDSOtros = &otros;
        in.cdsInventario = &inv;
        in.idPaciente = 12;
        in.idRecarga = 41;
        LabelContext c(nullptr, s, in);
        c.setRows({{QStringLiteral("idRecarga"), 41},
                   {QStringLiteral("IDPaciente"), 12},
                   {QStringLiteral("refRecarga"), 3},
                   {QStringLiteral("BFRefRecarga"), QStringLiteral("B-2027-0003")},
                   {QStringLiteral("FechaRealizado"), QStringLiteral("2027-02-26")},
                   {QStringLiteral("FechaInicio"), QStringLiteral("2027-03-01")},
                   {QStringLiteral("FechaFin"), QStringLiteral("2027-03-07")},
                   {QStringLiteral("idTipoBlister"), 3},
                   {QStringLiteral("Temperatura"), 22},
                   {QStringLiteral("Humedad"), 45}},
                  {{QStringLiteral("idPaciente"), 12},
                   {QStringLiteral("NOMBRE"), QStringLiteral("Lucia Martin Vega")},
                   {QStringLiteral("refPACIENTE"), QStringLiteral("P-17")},
                   {QStringLiteral("MedicoNombre"), QStringLiteral("Dra. Campos")},
                   {QStringLiteral("MedicoTelefono"), QStringLiteral("910000001")}},
                  QStringLiteral("Ana Perez"), QStringLiteral("Luis Gil"));
        return c;
    }
};

void writePictures(const QString& dir)
{
    LabelSettings s;
    s.ofNombre = QStringLiteral("FARMACIA CENTRAL");
    s.ofTelefono = QStringLiteral("910000000");
    s.ofDireccion = QStringLiteral("C/ Mayor 1");
    s.iPrintDir = 1;
    const SampleLoad load;
    // Stops the program when a layout was refused, before its pages are touched. The page is
    // picked with at(), which throws if the layout made fewer pages. Saving does not create the
    // directory, so it must already exist.
    const auto save = [&](const LayoutOutcome& o, const char* name, double dpi, size_t page = 0) {
        if (!o.ok) {
            std::fprintf(stderr, "%s: %s\n", name, qPrintable(o.error));
            std::exit(1);
        }
        renderImage(o.document.pages.at(page), dpi).save(dir + u'/' + QLatin1String(name));
    };
    // One context for each layout, so that nothing a layout changes in its context can reach the
    // next picture.
    LabelContext a = load.context(s), b = load.context(s), c = load.context(s);
    save(ImprimirEtiquetaTapaRedonda(a, false, true), "label-round-lid.png", 80);
    // Index 1 saves the second page of the tape; the other two pictures use the first page of
    // their layouts.
    save(ImprimirEtiquetaCinta(b, false), "label-tape.png", 300, 1);
    save(ImprimirEtiquetaDispositivo(c), "label-reminder-device.png", 80);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which loads the platform plugin.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // The pictures are made before anything is timed, and the bench then goes on as usual.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--png-dir")
            writePictures(QString::fromLocal8Bit(argv[i + 1]));
    QTemporaryDir dir;
    const MemTable rows = categoryRows();
    Document lids;
    // The first run keeps its pages for the floor; the timed ones only build and write.
    const auto run = [&](Document* keep) {
        const LayoutOutcome o = ImprimirEtiquetasFR(rows, 1);
        // Starts as the layout's message. If the layout failed, the || skips writePdf and that
        // message is printed; otherwise writePdf has the address to put its own in.
        QString e = o.error;
        if (!o.ok || !writePdf(o.document, dir.filePath(QStringLiteral("lids.pdf")), &e)) {
            std::fprintf(stderr, "PDF failed: %s\n", qPrintable(e));
            std::exit(1);
        }
        // Keeping the pages costs a copy, which the timed calls avoid by passing a null pointer.
        if (keep)
            *keep = o.document;
    };
    // Runs untimed: it supplies the pages for the floor and warms up the fonts and other caches
    // before the rounds.
    run(&lids);
    const std::vector<BarePage> pages = barePages(lids);
    const RoundsResult r = interleave(
        kRounds, [&] { run(nullptr); }, [&] { drawBare(pages, dir.filePath(QStringLiteral("bare.pdf"))); });
    // Copies both PDFs out for a look by eye, while the temporary directory still exists.
    // QFile::copy does not overwrite, so files of the same name from an earlier run stay as they
    // are.
    if (qEnvironmentVariableIsSet("QORV_BENCH_KEEP"))
        for (const char* f : {"lids.pdf", "bare.pdf"})
            QFile::copy(dir.filePath(QLatin1String(f)),
                        qEnvironmentVariable("QORV_BENCH_KEEP") + u'/' + QLatin1String(f));
    std::printf("qorv_bench_lids: hospital round lids of a %d-blister category (%zu pages), %d rounds\n", kBlisters,
                lids.pages.size(), kRounds);
    printRounds("  round lids into one PDF against the same lines and bars drawn bare", r);
    return 0;
}

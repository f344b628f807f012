// The hospital round lids of a 300-blister category built and drawn into
// one PDF, against their floor: a bare QPdfWriter drawing the same texts at
// the same angles, in interleaved rounds. Prints min / median / max of both
// and their ratio. With "--png-dir DIR" it also writes the README's
// pictures of a round-lid summary, a tape label and the reminder-device
// sheet of a sample load.
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"
#include "../common/Rounds.h"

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

MemTable categoryRows()
{
    MemTable t;
    CreateEtiquetasFRCDS(t);
    static const char* dias[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    static const char* tomas[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    for (int b = 0; b < kBlisters; ++b) {
        QVariantMap r{{QStringLiteral("NUMCARGA"), QStringLiteral("C%1").arg(b + 1, 6, 10, QLatin1Char('0'))},
                      {QStringLiteral("REF"), QStringLiteral("H-%1").arg(b + 1)},
                      {QStringLiteral("DESC_REF"), QStringLiteral("PLANTA %1, CAMA %2").arg(b / 40 + 1).arg(b % 40 + 1)},
                      {QStringLiteral("DESC_CATEGORIA"), QStringLiteral("Paciente %1").arg(b + 1)},
                      {QStringLiteral("DESC_FECHAS"), QStringLiteral("01/03/2027 - 07/03/2027")},
                      {QStringLiteral("LMEDI"), QStringLiteral("OMEPRAZOL 20MG CAPS      1-0-0-0\nPARACETAMOL 1G COMP      1-1-1-0\n"
                                                               "ENALAPRIL 5MG COMP       1-0-0-0\nSIMVASTATINA 20MG        0-0-0-1")}};
        for (int n = 1; n <= 28; ++n)
            r.insert(QStringLiteral("A") + QString::number(n),
                     QStringLiteral("%1 %2").arg(QLatin1String(dias[(n - 1) / 4])).arg(QLatin1String(tomas[(n - 1) % 4])));
        for (int d = 1; d <= 7; ++d)
            r.insert(QStringLiteral("D") + QString::number(d), QLatin1String(dias[d - 1]));
        t.append(r);
    }
    return t;
}

// The floor: the same texts, turned as on the lid, with plain painter calls.
void drawBare(const Document& doc, const QString& file)
{
    QPdfWriter w(file);
    w.setResolution(600);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF());
    QPainter p(&w);
    const double k = 600 / 25.4;
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0)
            w.newPage();
        for (const Item& it : doc.pages[i].items) {
            if (it.kind != ItemKind::Text && it.kind != ItemKind::Memo)
                continue;
            const QRectF r(it.box.x() * k, it.box.y() * k, it.box.width() * k, it.box.height() * k);
            p.save();
            p.translate(r.center());
            p.rotate(-it.angle);
            p.setFont(qfontFor(it.font));
            const QString text = it.kind == ItemKind::Memo ? it.lines.join(QChar(10)) : it.text;
            p.drawText(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()), Qt::AlignCenter, text);
            p.restore();
        }
    }
}

// A sample load for the README's pictures.
struct SampleLoad {
    MemTable rec, otros, inv;
    SampleLoad()
    {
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
        for (const auto& l : lines)
            rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")}, {QStringLiteral("idmedicamento"), QLatin1String(l.id)},
                        {QStringLiteral("medicamento"), QLatin1String(l.name)}, {QStringLiteral("descripcion"), QStringLiteral("COMPRIMIDO")},
                        {QStringLiteral("posologia"), QLatin1String(l.poso)}, {QStringLiteral("lote"), QLatin1String(l.lote)},
                        {QStringLiteral("caducidad"), QStringLiteral("05/2028")}, {QStringLiteral("Cantidad"), l.cant}});
        otros.append({{QStringLiteral("SPD"), QStringLiteral("NO")}, {QStringLiteral("idmedicamento"), QStringLiteral("700200")},
                      {QStringLiteral("medicamento"), QStringLiteral("700200 SALBUTAMOL INHALADOR")},
                      {QStringLiteral("descripcion"), QStringLiteral("INHALADOR")}, {QStringLiteral("posologia"), QStringLiteral("SI PRECISA")},
                      {QStringLiteral("Iaviso"), 1}, {QStringLiteral("LAviso"), QStringLiteral("AGITAR ANTES DE USAR")}});
    }
    LabelContext context(const LabelSettings& s) const
    {
        LabelInput in;
        in.CDSRecarga = &rec;
        in.CDSOtros = &otros;
        in.cdsInventario = &inv;
        in.idPaciente = 12;
        in.idRecarga = 41;
        LabelContext c(nullptr, s, in);
        c.setRows({{QStringLiteral("idRecarga"), 41}, {QStringLiteral("IDPaciente"), 12}, {QStringLiteral("refRecarga"), 3},
                   {QStringLiteral("BFRefRecarga"), QStringLiteral("B-2027-0003")}, {QStringLiteral("FechaRealizado"), QStringLiteral("2027-02-26")},
                   {QStringLiteral("FechaInicio"), QStringLiteral("2027-03-01")}, {QStringLiteral("FechaFin"), QStringLiteral("2027-03-07")},
                   {QStringLiteral("idTipoBlister"), 3}, {QStringLiteral("Temperatura"), 22}, {QStringLiteral("Humedad"), 45}},
                  {{QStringLiteral("idPaciente"), 12}, {QStringLiteral("NOMBRE"), QStringLiteral("Lucia Martin Vega")},
                   {QStringLiteral("refPACIENTE"), QStringLiteral("P-17")}, {QStringLiteral("MedicoNombre"), QStringLiteral("Dra. Campos")},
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
    const auto save = [&](const LayoutOutcome& o, const char* name, double dpi, size_t page = 0) {
        if (!o.ok) {
            std::fprintf(stderr, "%s: %s\n", name, qPrintable(o.error));
            std::exit(1);
        }
        renderImage(o.document.pages.at(page), dpi).save(dir + u'/' + QLatin1String(name));
    };
    LabelContext a = load.context(s), b = load.context(s), c = load.context(s);
    save(ImprimirEtiquetaTapaRedonda(a, false, true), "label-round-lid.png", 80);
    save(ImprimirEtiquetaCinta(b, false), "label-tape.png", 300, 1);
    save(ImprimirEtiquetaDispositivo(c), "label-reminder-device.png", 80);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--png-dir")
            writePictures(QString::fromLocal8Bit(argv[i + 1]));
    QTemporaryDir dir;
    const MemTable rows = categoryRows();
    Document lids;
    const auto run = [&] {
        const LayoutOutcome o = ImprimirEtiquetasFR(rows, 1);
        QString e = o.error;
        if (!o.ok || !writePdf(o.document, dir.filePath(QStringLiteral("lids.pdf")), &e)) {
            std::fprintf(stderr, "PDF failed: %s\n", qPrintable(e));
            std::exit(1);
        }
        lids = o.document;
    };
    run();
    const Document pages = lids;
    const RoundsResult r = interleave(kRounds, run, [&] { drawBare(pages, dir.filePath(QStringLiteral("bare.pdf"))); });
    std::printf("qorv_bench_lids: hospital round lids of a %d-blister category (%zu pages), %d rounds\n", kBlisters,
                lids.pages.size(), kRounds);
    printRounds("  round lids into one PDF against the same texts drawn bare", r);
    return 0;
}

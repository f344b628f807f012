// Prints the default labels (-m.003) of a 200-patient care home, one weekly
// load of 8 lines each, into one PDF: the print tables read from the
// database, the card filled, the codes made and every page drawn. Then a
// bare QPdfWriter draws the same number of text items into another PDF, as
// the floor any label print stands on. Prints the time per label and both
// totals. With "--png FILE" it also writes the first card as a picture (the
// README's picture of a printed card).
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;
using namespace qorv::labels;

namespace {
constexpr int kPacientes = 200;
constexpr int kLineas = 8;

const char* const kNombres[] = {"ENALAPRIL", "OMEPRAZOL", "SINTROM", "METFORMINA", "SIMVASTATINA", "FUROSEMIDA",
                                "PARACETAMOL", "LORAZEPAM"};

QString celdas(int m)
{
    QString s;
    for (int c = 0; c < 28; ++c)
        s += QString::number(c % 4 == m % 4 ? 1 : 0) + u';';
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QString png;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--png")
            png = QString::fromLocal8Bit(argv[i + 1]);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    QSqlDatabase db = dm.mainDb();
    std::vector<int> cargas;
    {
        Transaction t(db);
        for (int m = 0; m < kLineas; ++m)
            runQuery(db, QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (:i, :n, :d, 1)"),
                     {{QStringLiteral("i"), 600000 + m}, {QStringLiteral("n"), QLatin1String(kNombres[m])},
                      {QStringLiteral("d"), QStringLiteral("20 MG 28 COMP")}});
        for (int p = 0; p < kPacientes; ++p) {
            QSqlQuery q = runQuery(db, QStringLiteral("INSERT INTO Paciente (Nombre, refPaciente, MedicoNombre, MedicoTelefono, Iactivo) "
                                                      "VALUES (:n, :r, 'Dr. Gil', '912345678', 1)"),
                                   {{QStringLiteral("n"), QStringLiteral("Residente %1").arg(p + 1)},
                                    {QStringLiteral("r"), QStringLiteral("R-%1").arg(p + 1)}});
            const int pac = q.lastInsertId().toInt();
            q = runQuery(db, QStringLiteral("INSERT INTO Recarga (idPaciente, refRecarga, BFRefRecarga, FechaRealizado, FechaInicio, "
                                            "FechaFin, idTipoBlister, Estado) VALUES (:p, 1, :b, '2025-03-01', '2025-03-03', "
                                            "'2025-03-09', 0, 0)"),
                         {{QStringLiteral("p"), pac}, {QStringLiteral("b"), QStringLiteral("B-%1").arg(p + 1)}});
            const int carga = q.lastInsertId().toInt();
            cargas.push_back(carga);
            for (int m = 0; m < kLineas; ++m)
                runQuery(db, QStringLiteral("INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, IDMEDICAMENTOR, CANTIDAD, DOSIS, LOTE, "
                                            "CADUCIDAD, SPD, TOMA5, POSOLOGIA) VALUES (:r, :m, :m, 7, :d, :l, '2026-05-31', :s, 0, '1-0-0-0')"),
                         {{QStringLiteral("r"), carga}, {QStringLiteral("m"), 600000 + m}, {QStringLiteral("d"), celdas(m)},
                          {QStringLiteral("l"), QStringLiteral("L%1").arg(m)}, {QStringLiteral("s"), m < 7 ? 1 : 0}});
        }
        t.commit();
    }

    LabelSettings s;
    s.ofNombre = QStringLiteral("FARMACIA DE LA RESIDENCIA");
    s.ofTelefono = QStringLiteral("910000000");
    QElapsedTimer timer;
    timer.start();
    Document all;
    all.title = QStringLiteral("Etiquetas residencia");
    int items = 0;
    for (int carga : cargas) {
        MemTable rec, otros, inv;
        CreateRECARGACDS(rec);
        CreateRECARGACDS(otros);
        CreateinventarioCDS(inv);
        LoadRecargasETI(dm, carga, rec, otros, inv, false);
        LabelInput in;
        in.CDSRecarga = &rec;
        in.CDSOtros = &otros;
        in.cdsInventario = &inv;
        in.idRecarga = carga;
        in.idPaciente = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                      {{QStringLiteral("r"), carga}}).toInt();
        LabelContext ctx(&dm, s, in);
        LayoutOutcome o = ImprimirEtiquetas004(ctx);
        if (!o.ok) {
            std::fprintf(stderr, "label refused: %s\n", qPrintable(o.error));
            return 1;
        }
        for (const Item& it : o.document.pages[0].items)
            items += it.kind == ItemKind::Memo ? int(it.lines.size()) : it.kind == ItemKind::Text ? 1 : 0;
        all.pages.push_back(std::move(o.document.pages[0]));
    }
    const qint64 fillMs = timer.elapsed();
    if (!png.isEmpty())
        renderImage(all.pages.front(), 150).save(png);
    timer.restart();
    QString error;
    if (!writePdf(all, dir.filePath(QStringLiteral("home.pdf")), &error)) {
        std::fprintf(stderr, "PDF failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 pdfMs = timer.elapsed();

    // The floor: the same number of text items drawn by a bare writer.
    timer.restart();
    {
        QPdfWriter w(dir.filePath(QStringLiteral("bare.pdf")));
        w.setResolution(600);
        w.setPageSize(QPageSize(QPageSize::A5));
        w.setPageOrientation(QPageLayout::Landscape);
        QPainter p(&w);
        QFont f(QStringLiteral("Liberation Mono"));
        f.setPointSizeF(5);
        p.setFont(f);
        const int perPage = items / kPacientes;
        for (int page = 0; page < kPacientes; ++page) {
            if (page > 0)
                w.newPage();
            for (int i = 0; i < perPage; ++i)
                p.drawText(QPointF(100 + (i % 3) * 1500, 100 + (i / 3) * 60), QStringLiteral("ENALAPRIL 20 MG 28 COMP  1-0-0-0"));
        }
    }
    const qint64 bareMs = timer.elapsed();
    std::printf("qorv_bench_labels: %d default labels (-m.003), %d text items\n", kPacientes, items);
    std::printf("  fill (tables, card, codes): %.2f ms per label\n", double(fillMs) / kPacientes);
    std::printf("  draw to one PDF:            %.2f ms per label\n", double(pdfMs) / kPacientes);
    std::printf("  whole home:                 %.2f s\n", double(fillMs + pdfMs) / 1000.0);
    std::printf("  bare QPdfWriter, same text: %.2f s (labels take %.1fx)\n", double(bareMs) / 1000.0,
                bareMs > 0 ? double(fillMs + pdfMs) / double(bareMs) : 0.0);
    return 0;
}

// Prints the default labels (-m.003) of a 200-patient care home, one weekly
// load of 8 lines each, with the pharmacy logo, into one PDF: the print tables read from the
// database, the card filled, the codes made and every page drawn. Its floor,
// in interleaved rounds: the same rows read through statements prepared once
// and the same items drawn by a bare QPdfWriter. Prints the time per label
// and both totals (min, median, max) with their ratio. With "--png FILE" it also writes the first card as a picture (the
// README's picture of a printed card).
#include "../common/Rounds.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace qorv;
using namespace qorv::labels;
using namespace qorv::bench;

namespace {
constexpr int kPacientes = 200;
// Also the index limit into kNombres, which holds eight names. A larger value needs more names
// there first, or the catalogue insert reads past the array.
constexpr int kLineas = 8;
constexpr int kRounds = 7;

const char* const kNombres[] = {"ENALAPRIL",    "OMEPRAZOL",  "SINTROM",     "METFORMINA",
                                "SIMVASTATINA", "FUROSEMIDA", "PARACETAMOL", "LORAZEPAM"};

// Builds the DOSIS text of line m: 28 cells, each closed by a semicolon, with a 1 in every fourth
// cell. For m = 1 the text is "0;1;0;0;" seven times over. The seven ones agree with the CANTIDAD
// of 7 stored beside it, and m = 5 gives the same text as m = 1.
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
    // Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be
    // set before that. "offscreen" lets the bench run without a display, and a value set by the
    // caller is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QString png;
    // Stopping one short of argc keeps argv[i + 1] a real argument. A trailing "--png" with no
    // file name is therefore ignored, and when the option is repeated the last file wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--png")
            png = QString::fromLocal8Bit(argv[i + 1]);
    QTemporaryDir dir;
    // Set before dm.Open(), so that the database is created under the temporary directory and goes
    // when dir is destroyed.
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
        // One transaction around all the inserts: 8 medications, then 200 patients with a load and
        // 8 lines each, 2,008 rows in total. Without it SQLite would commit every insert on its
        // own, which is far slower.
        Transaction t(db);
        for (int m = 0; m < kLineas; ++m)
            runQuery(
                db,
                QStringLiteral(
                    "INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (:i, :n, :d, 1)"),
                {{QStringLiteral("i"), 600000 + m},
                 {QStringLiteral("n"), QLatin1String(kNombres[m])},
                 {QStringLiteral("d"), QStringLiteral("20 MG 28 COMP")}});
        for (int p = 0; p < kPacientes; ++p) {
            QSqlQuery q = runQuery(
                db,
                QStringLiteral("INSERT INTO Paciente (Nombre, refPaciente, MedicoNombre, MedicoTelefono, Iactivo) "
                               "VALUES (:n, :r, 'Dr. Gil', '912345678', 1)"),
                {{QStringLiteral("n"), QStringLiteral("Residente %1").arg(p + 1)},
                 {QStringLiteral("r"), QStringLiteral("R-%1").arg(p + 1)}});
            // The new key has to be taken here, because q is reused for the load's insert just
            // below.
            const int pac = q.lastInsertId().toInt();
            q = runQuery(db,
                         QStringLiteral(
                             "INSERT INTO Recarga (idPaciente, refRecarga, BFRefRecarga, FechaRealizado, FechaInicio, "
                             "FechaFin, idTipoBlister, Estado) VALUES (:p, 1, :b, '2025-03-01', '2025-03-03', "
                             "'2025-03-09', 0, 0)"),
                         {{QStringLiteral("p"), pac}, {QStringLiteral("b"), QStringLiteral("B-%1").arg(p + 1)}});
            const int carga = q.lastInsertId().toInt();
            // Load keys in the order of creation. Both timed runs walk this list, so they read the
            // same loads in the same order.
            cargas.push_back(carga);
            for (int m = 0; m < kLineas; ++m)
                runQuery(
                    db,
                    QStringLiteral(
                        "INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, IDMEDICAMENTOR, CANTIDAD, DOSIS, LOTE, "
                        "CADUCIDAD, SPD, TOMA5, POSOLOGIA) VALUES (:r, :m, :m, 7, :d, :l, '2026-05-31', :s, 0, "
                        "'1-0-0-0')"),
                    {{QStringLiteral("r"), carga},
                     {QStringLiteral("m"), 600000 + m},
                     {QStringLiteral("d"), celdas(m)},
                     {QStringLiteral("l"), QStringLiteral("L%1").arg(m)},
                     {QStringLiteral("s"), m < 7 ? 1 : 0}});
        }
        t.commit();
    }

    LabelSettings s;
    s.ofNombre = QStringLiteral("FARMACIA DE LA RESIDENCIA");
    s.ofTelefono = QStringLiteral("910000000");
    {
        // A pharmacy logo, as most pharmacies set one: every card prints it.
        QImage logo(480, 240, QImage::Format_RGB32);
        // A computed pattern instead of one flat colour, which PNG would shrink to almost nothing.
        // The pixel at x = 10, y = 5 gets red 75, green 15 and blue 15.
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x)
                logo.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
        // The buffer writes straight into s.LOGO. The format is named in save() because a buffer
        // has no file extension to tell it from, and the enclosing block closes the buffer before
        // the settings are used.
        QBuffer buf(&s.LOGO);
        buf.open(QIODevice::WriteOnly);
        logo.save(&buf, "PNG");
    }

    // The program: every label filled from the database, then one PDF.
    Document all;
    // Both totals add up over the rounds and are divided only when printed.
    double fillMs = 0, pdfMs = 0;
    int items = 0;
    const QString pdfPath = dir.filePath(QStringLiteral("home.pdf"));
    auto labelsRun = [&] {
        QElapsedTimer timer;
        timer.start();
        // Starts from an empty document and a zero count in every round. Otherwise the pages of
        // earlier rounds would pile up in the PDF and each round would take longer than the last.
        all = Document();
        all.title = QStringLiteral("Etiquetas residencia");
        items = 0;
        for (int carga : cargas) {
            MemTable rec, otros, inv;
            CreateRECARGACDS(rec);
            CreateRECARGACDS(otros);
            CreateinventarioCDS(inv);
            LoadRecargasETI(dm, carga, rec, otros, inv, false);
            // The input holds pointers to the three tables above, so they have to stay alive until
            // the layout has run. They are made anew for each load, and no rows carry over from
            // the patient before.
            LabelInput in;
            in.CDSRecarga = &rec;
            in.CDSOtros = &otros;
            in.cdsInventario = &inv;
            in.idRecarga = carga;
            // This extra lookup falls inside the timer and counts as part of the fill time.
            in.idPaciente = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                          {{QStringLiteral("r"), carga}})
                                .toInt();
            LabelContext ctx(&dm, s, in);
            LayoutOutcome o = ImprimirEtiquetas004(ctx);
            if (!o.ok) {
                std::fprintf(stderr, "label refused: %s\n", qPrintable(o.error));
                std::exit(1);
            }
            // A memo counts as its number of lines and a text as one; pictures, codes and shapes
            // add nothing. A card with 5 texts and one memo of 8 lines gives 13. The count must
            // come before the page is moved away below.
            for (const Item& it : o.document.pages[0].items)
                items += it.kind == ItemKind::Memo ? int(it.lines.size()) : it.kind == ItemKind::Text ? 1 : 0;
            all.pages.push_back(std::move(o.document.pages[0]));
        }
        fillMs += timer.nsecsElapsed() / 1e6;
        // Restarted so that the PDF time holds none of the filling.
        timer.restart();
        QString error;
        if (!writePdf(all, pdfPath, &error)) {
            std::fprintf(stderr, "PDF failed: %s\n", qPrintable(error));
            std::exit(1);
        }
        pdfMs += timer.nsecsElapsed() / 1e6;
    };
    labelsRun(); // the pages the floor draws, and a warm cache for both
    // Drops the untimed first run from the totals, which are later divided by kRounds alone.
    fillMs = pdfMs = 0;
    // A copy, because labelsRun empties and refills all in every round while the floor has to draw
    // the same pages throughout.
    const Document pages = all;

    // The floor: the same rows read through statements prepared once (the
    // load and its lines, each line's catalogue row and treatment dose, the
    // patient, the preparer) and the same items drawn with plain painter
    // calls: every text, memo line, picture, code module and shape. It makes
    // no codes: a symbol costs the floor only its drawing.
    const QString barePath = dir.filePath(QStringLiteral("bare.pdf"));
    double bareReadMs = 0;
    // The statements are prepared inside the run, so their cost counts once a round and is spread
    // over the 200 labels, not paid for each.
    auto bareRun = [&] {
        QElapsedTimer t;
        t.start();
        QSqlQuery load(db), lines(db), med(db), dose(db), patient(db), user(db), cells(db);
        load.prepare(QStringLiteral("SELECT * FROM Recarga WHERE idRecarga = :r"));
        lines.prepare(QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r ORDER BY idRecargaLinea"));
        med.prepare(QStringLiteral("SELECT * FROM Medicamento WHERE idMedicamento = :m"));
        dose.prepare(
            QStringLiteral("SELECT Dosis FROM SPD WHERE idPaciente = :p AND idMedicamento = :m ORDER BY id LIMIT 1"));
        patient.prepare(QStringLiteral("SELECT * FROM Paciente WHERE idPaciente = :p"));
        user.prepare(QStringLiteral("SELECT Nombre FROM Usuario WHERE idUsuario = :u"));
        qint64 values = 0;
        // Runs a bound statement and fetches every column of every row, so that the floor pays for
        // the values and not just for stepping. Counting the non-null ones gives the check below
        // something to test. finish() releases the result, leaving the statement ready for its
        // next binding.
        auto readAll = [&values](QSqlQuery& q) {
            q.exec();
            const int columns = q.record().count();
            while (q.next())
                for (int c = 0; c < columns; ++c)
                    values += q.value(c).isNull() ? 0 : 1;
            q.finish();
        };
        for (int carga : cargas) {
            load.bindValue(QStringLiteral(":r"), carga);
            load.exec();
            // Both values are taken before finish(), which gives up the current row. With no such
            // load pac becomes 0.
            const int pac = load.next() ? load.value(QStringLiteral("idPaciente")).toInt() : 0;
            const QVariant who = load.value(QStringLiteral("idUsuario"));
            load.finish();
            patient.bindValue(QStringLiteral(":p"), pac);
            readAll(patient);
            // A null user binds as NULL, which equals nothing in SQL, so that lookup returns no
            // row.
            user.bindValue(QStringLiteral(":u"), who);
            readAll(user);
            lines.bindValue(QStringLiteral(":r"), carga);
            lines.exec();
            const int lineColumns = lines.record().count();
            while (lines.next()) {
                const QVariant m = lines.value(QStringLiteral("IDMEDICAMENTO"));
                values += lineColumns;
                med.bindValue(QStringLiteral(":m"), m);
                readAll(med);
                // The second catalogue lookup of the line. The two columns hold the same number in
                // this data, so the same row is read twice: 16 catalogue reads for a load of 8
                // lines.
                med.bindValue(QStringLiteral(":m"), lines.value(QStringLiteral("IDMEDICAMENTOR")));
                readAll(med);
                dose.bindValue(QStringLiteral(":p"), pac);
                dose.bindValue(QStringLiteral(":m"), m);
                readAll(dose);
            }
            lines.finish();
        }
        if (values == 0)
            std::fprintf(stderr, "the floor read nothing\n");
        bareReadMs += t.nsecsElapsed() / 1e6;

        QPdfWriter w(barePath);
        w.setResolution(600);
        // The first page sets the paper size for the whole file.
        w.setPageSize(QPageSize(pages.pages.front().sizeMm, QPageSize::Millimeter));
        // Without margins the painter's origin is the corner of the paper, which the item boxes in
        // millimetres are measured from.
        w.setPageMargins(QMarginsF());
        QPainter p(&w);
        // Device units per millimetre, about 23.62, so a box 100 mm wide becomes some 2,362 units.
        // The 600 must match setResolution() above, or everything is drawn at the wrong scale.
        const double k = 600 / 25.4;
        auto dev = [k](const QRectF& mm) { return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k); };
        for (size_t i = 0; i < pages.pages.size(); ++i) {
            // The writer already stands on its first page, so a new one is asked for only from the
            // second on.
            if (i > 0)
                w.newPage();
            for (const Item& it : pages.pages[i].items) {
                if (!it.visible)
                    continue;
                const QRectF r = dev(it.box);
                switch (it.kind) {
                case ItemKind::Text:
                    p.setFont(qfontFor(it.font));
                    p.drawText(r, int(it.align) | Qt::TextSingleLine, it.text);
                    break;
                case ItemKind::Memo: {
                    p.setFont(qfontFor(it.font));
                    // The box height is shared equally among the lines: 3 lines in 90 units start
                    // at 0, 30 and 60. The max() keeps an empty memo from dividing by zero.
                    const double lh = r.height() / std::max<qsizetype>(1, it.lines.size());
                    for (qsizetype l = 0; l < it.lines.size(); ++l)
                        p.drawText(QRectF(r.left(), r.top() + l * lh, r.width(), lh), Qt::TextSingleLine,
                                   it.lines.at(l));
                    break;
                }
                case ItemKind::Picture:
                    if (!it.image.isNull())
                        p.drawImage(r, it.image);
                    break;
                case ItemKind::Code:
                    if (it.code && it.code->width > 0 && it.code->height > 0) {
                        // The dark rectangles are in the symbol's own modules and are stretched to
                        // the box. With 50 modules across 500 units sx is 10, so a bar at 3 and 2
                        // wide lands at 30 and is 20 wide. The test above keeps out a missing
                        // symbol and a zero divisor.
                        const double sx = r.width() / it.code->width, sy = r.height() / it.code->height;
                        for (const QRectF& d : it.code->dark)
                            p.fillRect(
                                QRectF(r.left() + d.x() * sx, r.top() + d.y() * sy, d.width() * sx, d.height() * sy),
                                Qt::black);
                    }
                    break;
                case ItemKind::Shape:
                    p.drawRect(r);
                    break;
                }
            }
        }
    };

    const RoundsResult r = interleave(kRounds, labelsRun, bareRun);
    // Saved after the rounds, so the picture costs the timings nothing.
    if (!png.isEmpty())
        renderImage(all.pages.front(), 150).save(png);
    std::printf("qorv_bench_labels: %d default labels (-m.003), %d text items, %d rounds\n", kPacientes, items,
                kRounds);
    // The average over 7 rounds of 200 labels: a total of 2,800 ms prints as 2.00. This relies on
    // each function running kRounds times in the interleaving. bareReadMs needed no reset, as the
    // floor had no run before the rounds.
    std::printf("  fill (tables, card, codes): %.2f ms per label\n", fillMs / kRounds / kPacientes);
    std::printf("  draw to one PDF:            %.2f ms per label\n", pdfMs / kRounds / kPacientes);
    std::printf("  floor's read of the rows:   %.2f ms per label\n", bareReadMs / kRounds / kPacientes);
    printRounds("  whole home against the same rows read and items drawn bare", r);
    return 0;
}

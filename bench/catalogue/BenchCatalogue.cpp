// Loads 50,000 "M" and 50,000 "G" lines into an empty catalogue and again
// over the full one (one transaction each), in interleaved rounds against a
// floor that does only the unavoidable work of the same loads; then times the master screen's prefix filter and code
// locate over them against a bare indexed query.
#include "../common/BareDecode.h"
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"
#include "base/ProgramFolder.h"
#include "catalogue/CatalogueFiles.h"
#include "catalogue/MedicationMaster.h"
#include "data/DataModule.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {

// The codes run from 600000 to 649999; the locate and the key query in main look for the last one,
// so they must follow a change here.
constexpr int kMedications = 50000;
constexpr int kRounds = 7;

// Returns the mean milliseconds of one call. Short operations need a high repeat so that the
// timer's own cost and resolution do not show.
double millis(const std::function<void()>& f, int repeat = 1)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

const char* const kNames[] = {"ACETILSALICILICO", "AMOXICILINA",  "ATORVASTATINA", "BISOPROLOL",
                              "CLOPIDOGREL",      "ENALAPRIL",    "FUROSEMIDA",    "IBUPROFENO",
                              "LORAZEPAM",        "METFORMINA",   "OMEPRAZOL",     "PARACETAMOL",
                              "RAMIPRIL",         "SIMVASTATINA", "TRAMADOL",      "ZOLPIDEM"};

// The names cycle with i % 16, so each prefix is spread over the whole code range: i = 10, 26 and
// 42 are all OMEPRAZOL. The number at the end keeps every name distinct.
QString name(int i)
{
    return QStringLiteral("%1 QORV %2").arg(QLatin1String(kNames[i % 16])).arg(i);
}

// priceShift is in cents and touches nothing but the price, so two files with different shifts
// hold the same codes, names and GTINs. For i = 10 the "M" line has code 600010, "OMEPRAZOL QORV
// 10", "55 MG 30 COMPRIMIDOS" and 0.10, or 0.17 with a shift of 7; its "G" line pairs 600010 with
// 8470006000107.
QByteArray medicationFile(int priceShift)
{
    QByteArray out;
    out.reserve(kMedications * 110);
    for (int i = 0; i < kMedications; ++i) {
        const int code = 600000 + i;
        out += "M;" + QByteArray::number(code) + ';' + name(i).toLatin1() + ";" + QByteArray::number(i % 40 * 5 + 5)
            + " MG 30 COMPRIMIDOS;" + QByteArray::number((i % 900 + priceShift) / 100.0, 'f', 2) + ";30;1;1;0;2;1;0;"
            + "BLANCA;clWhite;clWhite;\n";
        out += "G;" + QByteArray::number(code) + ";847000" + QByteArray::number(code) + "7\n";
    }
    return out;
}

// Ends the process, so callers carry on after it without a return of their own.
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// The floor: only the unavoidable work of the same load. The file read whole
// as bytes and walked in place, each line's fields found where they stand
// (split at ";") and trimmed, only the texts decoded, once each (Windows-1252
// straight to the UTF-8 the database stores), the numbers read from the bytes, every
// value bound through the SQLite C API to statements prepared once, in one
// transaction: an "M" line updates its medication or, when there is none,
// inserts it; a "G" line inserts its pair when it is not there.
void bareLoad(QSqlDatabase db, const QString& path)
{
    static const Windows1252ToUtf8 decoder;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        fail("the floor cannot read its file");
    const QByteArray bytes = in.readAll();
    sqlite3* h = sqliteHandle(db);
    // One transaction for the whole file: a commit for each line would sync the disk each time and
    // swamp the work being measured.
    sqliteRun(h, "BEGIN");
    // The parameters are numbered so that UPDATE and INSERT give each number the same meaning,
    // with ?14 as the key. One sequence of binds below then serves both, and a column added to one
    // must be added to the other under the same number.
    const char* const columns = "Medicamento = ?1, Descripcion = ?2, PVP = ?3, Unidades = ?4, SPD = ?5, Definido = 1, "
                                "Comprimido = ?6, Capsula = ?7, Volumen = ?8, Shape = ?9, Ranura = ?10, Color = ?11, "
                                "ColorD = ?12, ColorI = ?13, NIdMedicamento = NULL";
    sqlite3_stmt* update = sqlitePrepare(
        h, (std::string("UPDATE Medicamento SET ") + columns + " WHERE idMedicamento = ?14").c_str());
    sqlite3_stmt* insert = sqlitePrepare(
        h,
        "INSERT INTO Medicamento (Medicamento, Descripcion, PVP, Unidades, SPD, Definido, Comprimido, Capsula, "
        "Volumen, Shape, Ranura, Color, ColorD, ColorI, NIdMedicamento, idMedicamento) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, NULL, ?14)");
    // ?1 and ?2 each appear twice but are bound once. When the pair is already there the SELECT
    // yields no row and nothing is inserted.
    sqlite3_stmt* gtin = sqlitePrepare(h,
                                       "INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?1, ?2 WHERE NOT EXISTS "
                                       "(SELECT 1 FROM MediCodbar WHERE idMedicamento = ?1 AND gtin = ?2)");
    // Kept outside the line loop so that the buffers are reused from line to line. The "M" texts
    // are bound without a copy, so they must stay unchanged until the statements have run.
    std::string texts[5];
    forEachLine(bytes, [&](const char* line, const char* lineEnd) {
        Field f[16];
        const int n = splitFields(line, lineEnd, f, 16);
        // A "G" line needs its code and its GTIN, fields 1 and 2. A shorter one falls through to
        // the check below and stops the benchmark.
        if (fieldIs(f[0], "G") && n >= 3) {
            sqlite3_bind_int64(gtin, 1, wholeOf(f[1]));
            bindDecoded(gtin, 2, f[2], texts[0], decoder);
            sqliteStep(h, gtin);
            return;
        }
        // Field 14 is the last one stored, hence at least 15 fields. The generated "M" lines end
        // in ";", which leaves an empty field after it.
        if (!fieldIs(f[0], "M") || n < 15)
            fail("the floor reads no such line");
        // Each text decoded once, whichever statement stores it.
        const int textFields[5] = {2, 3, 12, 13, 14};
        for (int k = 0; k < 5; ++k) {
            // append adds to what the buffer holds, so the previous line's text has to go first.
            texts[k].clear();
            decoder.append(f[textFields[k]].first, f[textFields[k]].second, texts[k]);
        }
        // SQLITE_STATIC makes SQLite keep the pointer and take no copy; that holds because texts
        // is not touched again until the next line.
        auto bindText = [&](sqlite3_stmt* st, int i, int k) {
            sqlite3_bind_text(st, i, texts[k].data(), int(texts[k].size()), SQLITE_STATIC);
        };
        // The update runs first, and the insert only when it matched no row. In an empty catalogue
        // each new medication costs both statements; over the full one the update is enough.
        for (sqlite3_stmt* st : {update, insert}) {
            bindText(st, 1, 0);
            bindText(st, 2, 1);
            sqlite3_bind_double(st, 3, numberOf(f[4]));
            sqlite3_bind_int64(st, 4, wholeOf(f[5]));
            sqlite3_bind_int(st, 5, fieldIs(f[6], "1") ? 1 : 0);
            sqlite3_bind_int(st, 6, fieldIs(f[7], "1") ? 1 : 0);
            sqlite3_bind_int(st, 7, fieldIs(f[8], "1") ? 1 : 0);
            sqlite3_bind_int64(st, 8, wholeOf(f[9]));
            sqlite3_bind_int64(st, 9, wholeOf(f[10]));
            // A "1" in field 8 gives 1 whatever field 11 says; otherwise field 11 decides, with
            // "1" giving 1, "2" giving 2 and the rest 0. So field 8 = "1" with field 11 = "2"
            // stores 1, and the generated lines, with "0" in both, store 0.
            sqlite3_bind_int(st, 10, fieldIs(f[8], "1") || fieldIs(f[11], "1") ? 1 : fieldIs(f[11], "2") ? 2 : 0);
            bindText(st, 11, 2);
            bindText(st, 12, 3);
            bindText(st, 13, 4);
            sqlite3_bind_int64(st, 14, wholeOf(f[1]));
            sqliteStep(h, st);
            // SQLite counts the rows an UPDATE matched even if their values stay the same, so a
            // medication loaded again unchanged does not reach the insert and clash with its own
            // key.
            if (sqlite3_changes(h) > 0)
                break;
        }
    });
    for (sqlite3_stmt* st : {update, insert, gtin})
        sqlite3_finalize(st);
    sqliteRun(h, "COMMIT");
}

// The catalogue tables' rows, in order, as one digest: the program's and the
// floor's must match.
QByteArray catalogueDigest(QSqlDatabase db)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The explicit order makes the digest independent of the order in which rows were written.
    // From MediCodbar only the pair is compared, so any other column there may differ between the
    // two loads.
    for (const char* sql : {"SELECT * FROM Medicamento ORDER BY idMedicamento",
                            "SELECT idMedicamento, gtin FROM MediCodbar ORDER BY idMedicamento, gtin"}) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QString::fromLatin1(sql)))
            fail("the digest query failed");
        const int columns = q.record().count();
        while (q.next()) {
            // Null gets a mark of its own so that it does not hash like an empty text, and the "|"
            // after each value keeps "1", "23" apart from "12", "3".
            for (int i = 0; i < columns; ++i)
                hash.addData((q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString()).toUtf8() + '|');
            hash.addData("\n");
        }
    }
    return hash.result();
}

// Both tables have to be emptied: GTIN pairs left behind would be found present by the next load,
// which would then skip the inserts it is meant to time.
void emptyCatalogue(QSqlDatabase db)
{
    runQuery(db, QStringLiteral("DELETE FROM Medicamento"));
    runQuery(db, QStringLiteral("DELETE FROM MediCodbar"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before Open, so that the database is created in the temporary folder and goes away with
    // it.
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "the data module did not open\n");
        return 1;
    }
    QSqlDatabase db = dm.mainDb();
    const QString file = dir.filePath(QStringLiteral("catalogo.med"));
    const QString file2 = dir.filePath(QStringLiteral("catalogo2.med"));
    // The QFile closes at the end of each pass, which flushes the text to disk before a load reads
    // it.
    for (const auto& [path, shift] : {std::pair{file, 0}, std::pair{file2, 7}}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(medicationFile(shift));
    }
    const int rows = 2 * kMedications;
    std::printf("Medication file: %d \"M\" and %d \"G\" lines\n", kMedications, kMedications);

    // Interleaved rounds from an empty catalogue: the program loads the file
    // and then the second one (every price changed) over it; the floor does
    // the same. The two catalogues must hold the same rows.
    std::vector<double> emptyP, fullP, emptyF, fullF;
    CatalogueLoadReport r, r2;
    // Emptying and hashing stay outside the timed callables. Each side loads file and then file2,
    // so its second time is always measured over its own full catalogue.
    for (int i = 0; i < kRounds; ++i) {
        emptyCatalogue(db);
        emptyP.push_back(millisecondsOf([&] { r = LoadMedicationFile(db, file); }));
        fullP.push_back(millisecondsOf([&] { r2 = LoadMedicationFile(db, file2); }));
        if (!r.ok() || !r2.ok())
            fail("the program's load failed");
        // Taken before the tables are emptied for the floor. The first round is enough, as every
        // round loads the same two files.
        const QByteArray program = i == 0 ? catalogueDigest(db) : QByteArray();
        emptyCatalogue(db);
        emptyF.push_back(millisecondsOf([&] { bareLoad(db, file); }));
        fullF.push_back(millisecondsOf([&] { bareLoad(db, file2); }));
        if (i == 0 && catalogueDigest(db) != program)
            fail("the floor's catalogue is not the program's");
    }
    std::printf("both catalogues hold the same rows (%d added, then %d changed; %d codes added, then %d there)\n",
                r.added, r2.updated, r.gtinsAdded, r2.gtinsPresent);
    const RoundsResult emptyR = paired(emptyP, emptyF);
    const RoundsResult fullR = paired(fullP, fullF);
    printRounds("load into an empty catalogue", emptyR);
    // rows counts "M" and "G" lines together and the medians are in milliseconds: 100,000 rows in
    // 500 ms print as 200,000 rows/s.
    std::printf("  %.0f rows/s, floor %.0f rows/s\n", rows / emptyR.work.median * 1000,
                rows / emptyR.floor.median * 1000);
    printRounds("load over the full catalogue", fullR);
    std::printf("  %.0f rows/s, floor %.0f rows/s\n", rows / fullR.work.median * 1000,
                rows / fullR.floor.median * 1000);

    // The floor's last load left file2 in the tables, so loading that file again meets its own
    // values on each line. It is timed once, without a floor.
    MedicationFileOptions skip;
    skip.skipUnchanged = true;
    skip.keepNIdMedicamento = true;
    const double same = millis([&] { r = LoadMedicationFile(db, file2, skip); });
    std::printf("%-46s %9.0f ms  %9.0f rows/s  (%d unchanged)\n", "same file again, unchanged lines skipped", same,
                rows / same * 1000, r.unchanged);

    // show comes first because the filter and the locate below work on the list it reads.
    MedicationMaster master{MedicationStore(db)};
    const double read = millis([&] { master.show(QStringLiteral("0")); });
    std::printf("%-46s %9.1f ms\n", "master screen: read the list", read);
    // The prefixes grow as a user would type them. The closing empty text lifts the filter, so
    // each repeat starts from the whole list and the locate afterwards searches all of it.
    const QStringList typed = {QStringLiteral("O"),
                               QStringLiteral("OM"),
                               QStringLiteral("OME"),
                               QStringLiteral("OMEP"),
                               QStringLiteral("OMEPRAZOL QORV 1"),
                               QString()};
    // millis gives the mean of one pass over typed; dividing by its six entries gives the mean for
    // one key.
    const double filter = millis(
                              [&] {
                                  for (const QString& t : typed)
                                      master.setNameFilter(t);
                              },
                              20)
        / typed.size();
    std::printf("%-46s %9.2f ms\n", "prefix filter per key typed", filter);
    const double locate = millis([&] { master.locate(QStringLiteral("649999")); }, 200);
    std::printf("%-46s %9.3f ms\n", "code locate", locate);
    QSqlQuery q(db);
    // Prepared outside the timing, so only binding, running and walking the result count. "OMEP%"
    // matches the 3125 OMEPRAZOL names, one in sixteen of the 50,000.
    q.prepare(QStringLiteral("SELECT idMedicamento FROM Medicamento WHERE Medicamento LIKE ? ORDER BY Medicamento"));
    const double sqlPrefix = millis(
        [&] {
            q.bindValue(0, QStringLiteral("OMEP%"));
            q.exec();
            while (q.next()) {}
        },
        20);
    std::printf("%-46s %9.2f ms\n", "bare query: name prefix (LIKE)", sqlPrefix);
    q.prepare(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = ?"));
    // The code is the table's key, so a single next() reaches the one row there can be. It is the
    // same code the locate above looks for.
    const double sqlKey = millis(
        [&] {
            q.bindValue(0, 649999);
            q.exec();
            q.next();
        },
        200);
    std::printf("%-46s %9.3f ms\n", "bare query: by code (primary key)", sqlKey);
    return 0;
}

// Builds a synthetic pharmacy in a temporary program folder and prints how
// long the data module takes to open it and to answer the everyday reads,
// each beside its floor in interleaved rounds: the same question answered by
// bare SQLite C API calls on statements prepared once, reading the same
// columns into plain rows.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "data/Lopd.h"

#include "../common/BareSqlite.h"
#include "../common/Rounds.h"
#include "../common/SyntheticPharmacy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace qorv;

namespace {
// Patient ids are drawn from 1 to this number in everydayReads, so the filled pharmacy has to
// number its patients from 1 without gaps.
constexpr int kPatients = 10000;
constexpr int kTreatmentLines = 80000;
constexpr int kLoadLines = 500000;
// 500,000 load lines at 10 a load make 50,000 loads, which is 5 loads a patient on average.
// everydayReads divides the same two constants to pick a load id that exists.
constexpr int kLinesPerLoad = 10;
constexpr int kRounds = 11;

// Gives the mean time of one call in milliseconds: the clock covers the whole loop and the total
// is divided by the repeat count. With 200 calls in 5,000,000 ns the result is 5 / 200 = 0.025 ms.
// A repeat of zero would divide by zero.
double millis(const std::function<void()>& f, int repeat = 1)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

void fill(TDM& dm)
{
    bench::PharmacySize n;
    n.patients = kPatients;
    n.treatmentLines = kTreatmentLines;
    n.loadLines = kLoadLines;
    n.linesPerLoad = kLinesPerLoad;
    bench::fillPharmacy(dm, n);
}

// --- the floor --------------------------------------------------------------------

std::string textOf(sqlite3_stmt* st, int i)
{
    // The text pointer has to be fetched before the byte count below, because the fetch may
    // convert the value and the count then refers to the converted UTF-8 text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    // SQLite hands back a null pointer for NULL, which becomes an empty string here, so callers
    // that must tell the two apart ask for the column type. Copying by byte count keeps zero bytes
    // inside the value, and the copy outlives the next step of the statement.
    return p ? std::string(p, size_t(sqlite3_column_bytes(st, i))) : std::string();
}

// A value of a row read bare: its type as SQLite holds it, a number or a text.
struct BareValue {
    // The type code says which of the three fields below holds the value; the others keep their
    // defaults, and for NULL none is filled.
    int type = SQLITE_NULL;
    sqlite3_int64 whole = 0;
    double real = 0;
    std::string text;
};

BareValue valueOf(sqlite3_stmt* st, int i)
{
    BareValue v;
    // The type is read before the value, since SQLite leaves the reported type undefined once a
    // column has been converted.
    v.type = sqlite3_column_type(st, i);
    switch (v.type) {
    case SQLITE_INTEGER:
        v.whole = sqlite3_column_int64(st, i);
        break;
    case SQLITE_FLOAT:
        v.real = sqlite3_column_double(st, i);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        v.text = textOf(st, i);
        break;
    default:
        break;
    }
    return v;
}

// What a patient lookup gives back. An id of 0 means that no row was found or that the key could
// not be bound.
struct BarePatient {
    int id = 0;
    std::string nombre;
    int iactivo = 0;
};

struct BareFound {
    int id = 0;
    std::string ref, nombre;
};

// A load as the loads list shows it: every column of the row, the two user
// names and the situation worked out from the delivery and return dates.
struct BareLoad {
    // Holds the columns of Recarga in table order, without the two joined user names, which go
    // into their own strings below.
    std::vector<BareValue> columns;
    std::string preparador, validador;
    int codEntrega = 1;
    // Both pointers refer to string literals set in Floor::loads, so nothing has to be freed and a
    // copied row stays valid.
    const char* sitEntrega = nullptr;
    const char* descLEntrega = nullptr;
};

// A date counts as set when it is neither NULL nor empty text. The byte count of a number is the
// length of its text form, so a stored 0 would count as set.
bool isSet(sqlite3_stmt* st, int i)
{
    return sqlite3_column_type(st, i) != SQLITE_NULL && sqlite3_column_bytes(st, i) > 0;
}

// Answers the program's questions with statements prepared in the constructor and reused for each
// call. It borrows the connection and owns the statements, so it must be destroyed before the
// connection closes; the callers ensure this by declaring it after the data module.
class Floor {
public:
    explicit Floor(sqlite3* h)
        : m_h(h)
    {
        // Each column name is paired with the address of the member that receives its statement,
        // so the three lookups differ in nothing but the key column.
        for (auto [col, st] : {std::pair{"idPaciente", &m_byId}, {"refPaciente", &m_byRef}, {"DNI", &m_byDni}})
            *st = bench::preparePatientLookup(h, col);
        m_search = bench::preparePatientNameSearch(h);
        m_loads = bench::sqlitePrepare(
            h,
            "SELECT R.*, U.Nombre, V.Nombre FROM Recarga R LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario "
            "LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador WHERE R.idPaciente = ? ORDER BY R.idRecarga DESC");
        // R.* takes whatever columns the table has, so the positions of the three needed ones are
        // looked up by name once here instead of being fixed in the code or searched for on each
        // row.
        const int n = sqlite3_column_count(m_loads);
        for (int i = 0; i < n; ++i) {
            const std::string name = sqlite3_column_name(m_loads, i);
            // The test for a negative index keeps the first column of that name. The columns of
            // Recarga come first in the result, so a joined column could not replace them.
            if (name == "FechaEntrega" && m_fechaEntrega < 0)
                m_fechaEntrega = i;
            else if (name == "FechaRetornado" && m_fechaRetornado < 0)
                m_fechaRetornado = i;
            else if (name == "LEntrega" && m_lEntrega < 0)
                m_lEntrega = i;
        }
        // An index left at -1 would be passed to SQLite as a column number in loads, so a table
        // without these columns stops the run here.
        if (m_fechaEntrega < 0 || m_fechaRetornado < 0 || m_lEntrega < 0)
            bench::bareFail(QStringLiteral("Recarga lacks the delivery columns"));
        // The eight placeholders are filled by position in accessLog; a change in this column list
        // needs the same change in the array of values there.
        m_lopd = bench::sqlitePrepare(h,
                                      "INSERT INTO LOPD_Auditoria (FAudit, Username, UserOS, Maquina, Accion, "
                                      "Resultado, Operacion, refPaciente) VALUES (?,?,?,?,?,?,?,?)");
    }
    ~Floor()
    {
        // Finalizing a null pointer does nothing in SQLite, so a statement that was not prepared
        // needs no test.
        for (sqlite3_stmt* st : {m_byId, m_byRef, m_byDni, m_search, m_loads, m_lopd})
            sqlite3_finalize(st);
    }

    // The key arrives as text, as the program's own call takes it, and is converted within the
    // measured time. "17" binds 17; text that is not a number makes the binder return false, and
    // patient then gives id 0 without running the query.
    BarePatient byId(const QString& id)
    {
        return patient(m_byId, [&](sqlite3_stmt* st) {
            bool ok = false;
            const int v = id.toInt(&ok);
            if (!ok)
                return false;
            sqlite3_bind_int(st, 1, v);
            return true;
        });
    }
    BarePatient byText(sqlite3_stmt* st, const QString& value)
    {
        return patient(st, [&](sqlite3_stmt* s) {
            const QByteArray u = value.toUtf8();
            // SQLite has to copy the bytes, because the array dies when this lambda returns and
            // the statement is stepped after that.
            sqlite3_bind_text(s, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            return true;
        });
    }
    // These two wrappers give both text lookups the signature of byId, so that everydayReads can
    // pass any of the three as a member pointer.
    BarePatient byRef(const QString& ref) { return byText(m_byRef, ref); }
    BarePatient byDni(const QString& dni) { return byText(m_byDni, dni); }

    std::vector<BareFound> search(const QString& text)
    {
        // Upper case is made by Qt before the query, which also covers letters beyond ASCII:
        // "nuñez moreno" becomes "NUÑEZ MORENO".
        const QByteArray upper = text.toUpper().toUtf8();
        // The first parameter is the text as one quoted phrase, with inner quotes doubled so that
        // they cannot end it early. GARCIA LOPEZ is bound with a quote at either end, while the
        // second parameter stays bare.
        const QByteArray phrase = '"' + QByteArray(upper).replace('"', "\"\"") + '"';
        // No copy is needed here: both arrays live until after the reset below, and the next
        // search binds new ones before it steps.
        sqlite3_bind_text(m_search, 1, phrase.constData(), int(phrase.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_search, 2, upper.constData(), int(upper.size()), SQLITE_STATIC);
        std::vector<BareFound> out;
        while (sqlite3_step(m_search) == SQLITE_ROW)
            out.push_back({sqlite3_column_int(m_search, 0), textOf(m_search, 1), textOf(m_search, 2)});
        // Without the reset the next binding would be refused, and the read would stay open on the
        // connection.
        sqlite3_reset(m_search);
        return out;
    }

    std::vector<BareLoad> loads(int patient)
    {
        sqlite3_bind_int(m_loads, 1, patient);
        std::vector<BareLoad> out;
        // The last two result columns are the joined names, so n is the column count of Recarga
        // itself, and n and n + 1 are the positions of preparer and validator.
        const int n = sqlite3_column_count(m_loads) - 2;
        while (sqlite3_step(m_loads) == SQLITE_ROW) {
            BareLoad l;
            l.columns.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
                l.columns.push_back(valueOf(m_loads, i));
            l.preparador = textOf(m_loads, n);
            l.validador = textOf(m_loads, n + 1);
            // The return date is tested first, so a load with both dates is 3 (RETORNADO). With
            // the delivery date alone it is 2, and with neither it is 1.
            l.codEntrega = isSet(m_loads, m_fechaRetornado) ? 3 : isSet(m_loads, m_fechaEntrega) ? 2 : 1;
            // The code is the index into this table. Codes start at 1, so the empty text at 0 just
            // fills the place.
            static const char* const sit[] = {"", "PREPARADO", "ENTREGADO", "RETORNADO"};
            l.sitEntrega = sit[l.codEntrega];
            // SQLite reads NULL as the integer 0, which would pass for pick-up at the pharmacy.
            // The type test turns NULL into -1, which gets an empty description, as does any value
            // other than 0 and 1.
            const int le = sqlite3_column_type(m_loads, m_lEntrega) == SQLITE_NULL
                ? -1
                : sqlite3_column_int(m_loads, m_lEntrega);
            l.descLEntrega = le == 0 ? "RECOGER EN FARMACIA" : le == 1 ? "ENVIO A LA RESIDENCIA" : "";
            out.push_back(std::move(l));
        }
        sqlite3_reset(m_loads);
        return out;
    }

    // Works out the time, user and machine name on each call, so that their cost is part of the
    // floor, then binds the eight values and runs the insert.
    void accessLog(const QString& accion, const QString& ref)
    {
        const QByteArray when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
        const QByteArray user = qgetenv("USER").left(31);
        const QByteArray host = QSysInfo::machineHostName().left(31).toUtf8();
        const QByteArray a = accion.toUtf8(), r = ref.toUtf8();
        // The order is that of the column list in the prepared INSERT. The arrays pointed to are
        // locals or members that outlive the step, which is why the loop can bind them without a
        // copy.
        const QByteArray* values[] = {&when, &m_user, &user, &host, &a, &m_result, &m_operation, &r};
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_text(m_lopd, i + 1, values[i]->constData(), int(values[i]->size()), SQLITE_STATIC);
        bench::sqliteStep(m_h, m_lopd);
    }

private:
    // Shared path of the three lookups: bind the key, take at most one row, reset. The binder's
    // result decides whether the query runs at all, while the reset happens in either case and
    // leaves the statement ready for the next key.
    template <class Bind>
    BarePatient patient(sqlite3_stmt* st, Bind&& bind)
    {
        BarePatient p;
        if (bind(st) && sqlite3_step(st) == SQLITE_ROW)
            p = {sqlite3_column_int(st, 0), textOf(st, 1), sqlite3_column_int(st, 2)};
        sqlite3_reset(st);
        return p;
    }

    sqlite3* m_h;
    sqlite3_stmt *m_byId = nullptr, *m_byRef = nullptr, *m_byDni = nullptr, *m_search = nullptr, *m_loads = nullptr,
                 *m_lopd = nullptr;
    // -1 marks a column not found yet; the constructor relies on it both to keep the first match
    // and to detect a missing one.
    int m_fechaEntrega = -1, m_fechaRetornado = -1, m_lEntrega = -1;
    QByteArray m_user, m_result = "ACEPTADO", m_operation = "CONSULTA";
};

// Opening the three databases bare: each file opened, every table's columns
// read (what tells a program whether the file holds the tables it needs),
// the connection's settings made, and the main file asked whether a patient's
// search text is missing.
void openBare(const QString& folder)
{
    for (const char* file : {"DataCIE10.dat", "dataH.dat", "data.dat"}) {
        const QByteArray path = QDir(folder).filePath(QLatin1String(file)).toUtf8();
        sqlite3* h = nullptr;
        // The create flag is left out on purpose of the check: a missing file is then an error
        // instead of a new empty database.
        if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            bench::bareFail(QStringLiteral("cannot open ") + QString::fromUtf8(path));
        // Wait up to 10 seconds for a lock held by another connection before reporting the
        // database as busy.
        sqlite3_busy_timeout(h, 10000);
        sqlite3_stmt* cols = bench::sqlitePrepare(
            h,
            "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
            "pragma_table_info(m.name) p WHERE m.type = 'table'");
        int n = 0;
        // Counts the columns that have a name. Stepping to the end makes SQLite produce the full
        // list, and a count of zero is treated as a failed open.
        while (sqlite3_step(cols) == SQLITE_ROW)
            n += sqlite3_column_bytes(cols, 1) > 0;
        sqlite3_finalize(cols);
        if (n == 0)
            bench::bareFail(QStringLiteral("no columns in ") + QString::fromUtf8(path));
        // Synchronous, cache size and foreign keys belong to the connection and must be set on
        // each open, while WAL mode is stored in the file. A negative cache size is in KiB, so
        // -32768 is 32 MiB.
        bench::sqliteRun(h,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768; "
                         "PRAGMA foreign_keys=ON");
        if (std::strcmp(file, "data.dat") == 0) {
            sqlite3_stmt* empty = bench::sqlitePrepare(h,
                                                       "SELECT 1 FROM Paciente WHERE NombreBusqueda IS NULL "
                                                       "AND Nombre IS NOT NULL LIMIT 1");
            // A row here means a patient with a name but no search text. The program's own first
            // open in main has already filled that column, so finding one ends the run.
            if (sqlite3_step(empty) == SQLITE_ROW)
                bench::bareFail(QStringLiteral("a search text is missing"));
            sqlite3_finalize(empty);
        }
        // The statements above must be finalized first, since sqlite3_close refuses to close a
        // connection that still has some.
        sqlite3_close(h);
    }
}

// The name search of a pharmacy ten times larger, in a program folder of
// its own: patients only, the search does not read anything else.
int nameSearchAtScale(const QString& folder)
{
    constexpr int kLarge = 100000;
    QDir().mkpath(folder);
    qputenv("QORV_HOME", folder.toLocal8Bit());
    {
        // The block closes the building module before the one to be measured opens, so the new
        // module's open finds the finished files and its work stays outside the timed rounds.
        TDM build;
        build.Open();
        bench::PharmacySize n;
        n.patients = kLarge;
        n.treatmentLines = 0;
        n.loadLines = 0;
        bench::fillPharmacy(build, n);
    }
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "the large data module did not open\n");
        return 1;
    }
    QSqlDatabase db = dm.mainDb();
    Floor floor(bench::sqliteHandle(db));
    std::printf("\n%d patients (load average %.1f)\n", kLarge, bench::loadAverage());
    MemTable list;
    // The samples include lower case and a letter beyond ASCII, so the upper-casing on both sides
    // is exercised too.
    for (const char* wanted : {"GARCIA LOPEZ", "nuñez moreno", "ANTONIO1234", "ZZZ"}) {
        const QString text = QString::fromUtf8(wanted);
        constexpr int kRepeat = 10;
        size_t found = 0;
        const auto r = bench::interleave(
            kRounds,
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    dm.Paciente_SelByNombre(text, list);
            },
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    found = floor.search(text).size();
            });
        // Compares the number of patients from the last call on each side, not the rows
        // themselves. A difference means the two did not answer the same question, so no time is
        // printed.
        if (found != size_t(list.rowCount())) {
            std::fprintf(stderr, "the floor found %zu patients, the program %d\n", found, list.rowCount());
            return 1;
        }
        const QString what = QStringLiteral("list patients by name (\"%1\", %2 listed)").arg(text).arg(list.rowCount());
        bench::printPerCall(qPrintable(what), r, kRepeat);
    }
    return 0;
}

// The everyday reads of the 10,000-patient pharmacy, each against its floor.
int everydayReads(QRandomGenerator rng)
{
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "the data module did not open\n");
        return 1;
    }
    // The check runs while the arguments are being worked out, so the line appears when it has
    // finished. It is a single measurement without a floor.
    std::printf("%-44s %10.1f ms    (data.dat %.1f MB; after the main window shows, on a worker thread)\n",
                "full page check of data.dat (quick_check)",
                millis([&] { checkDatabaseIntegrity(dm.filePath(DatabaseKind::Main)); }),
                double(QFileInfo(dm.filePath(DatabaseKind::Main)).size()) / (1024.0 * 1024.0));

    QSqlDatabase db = dm.mainDb();
    Floor floor(bench::sqliteHandle(db));
    constexpr int kRepeat = 200;
    std::vector<int> picks(kRepeat);
    // bounded gives 0 to 9999, and adding 1 makes it a patient id from 1 to 10000. The same
    // patient may be picked more than once.
    for (int& p : picks)
        p = int(rng.bounded(kPatients)) + 1;
    std::vector<QString> ids, refs, dnis;
    // The keys repeat the pattern the filled patients carry. Id 17 gives "17", "REF000017" and
    // 10000000 + 17 * 7 = 10000119, so "10000119X". A change of pattern in the filler has to be
    // made here as well, or the check below fails.
    for (int p : picks) {
        ids.push_back(QString::number(p));
        refs.push_back(QStringLiteral("REF%1").arg(p, 6, 10, QLatin1Char('0')));
        dnis.push_back(QStringLiteral("%1X").arg(10000000 + p * 7));
    }
    // Both find the same patients.
    for (int i = 0; i < 5; ++i) {
        dm.Paciente_SelByREF(refs[size_t(i)]);
        // The program looks up by reference and the floor by DNI, so one pass over five patients
        // tests both key patterns against the expected id.
        if (dm.idPacienteActivo() != picks[size_t(i)] || floor.byDni(dnis[size_t(i)]).id != picks[size_t(i)]) {
            std::fprintf(stderr, "program and floor found different patients\n");
            return 1;
        }
    }
    // Adds up the ids the floor finds, so that its results are used and the lookups cannot be
    // dropped as having no effect.
    int sink = 0;
    // Times one kind of lookup over all 200 keys in each round. The two member pointers pick the
    // program's method and its bare counterpart, which take the same key text.
    auto selectRow = [&](const char* what, const std::vector<QString>& keys, bool (TDM::*select)(const QString&),
                         BarePatient (Floor::*bare)(const QString&)) {
        const auto r = bench::interleave(
            kRounds,
            [&] {
                for (const QString& k : keys)
                    (dm.*select)(k);
            },
            [&] {
                for (const QString& k : keys)
                    sink += (floor.*bare)(k).id;
            });
        bench::printPerCall(what, r, kRepeat);
    };
    selectRow("select a patient by id", ids, &TDM::Paciente_SelByID, &Floor::byId);
    selectRow("select a patient by reference", refs, &TDM::Paciente_SelByREF, &Floor::byRef);
    selectRow("select a patient by DNI", dnis, &TDM::Paciente_SelByDNI, &Floor::byDni);

    {
        MemTable list;
        const QString text = QStringLiteral("GARCIA LOPEZ");
        constexpr int kSearches = 20;
        size_t found = 0;
        const auto r = bench::interleave(
            kRounds,
            [&] {
                for (int i = 0; i < kSearches; ++i)
                    dm.Paciente_SelByNombre(text, list);
            },
            [&] {
                for (int i = 0; i < kSearches; ++i)
                    found = floor.search(text).size();
            });
        if (found != size_t(list.rowCount())) {
            std::fprintf(stderr, "the floor found %zu patients, the program %d\n", found, list.rowCount());
            return 1;
        }
        bench::printPerCall(
            qPrintable(QStringLiteral("list patients by name (\"GARCIA LOPEZ\", %1)").arg(list.rowCount())), r,
            kSearches);
    }
    {
        // Both totals grow over all the rounds. They can be compared because each side handles the
        // same patients in the same number of rounds.
        size_t programRows = 0, floorRows = 0;
        const auto r = bench::interleave(
            kRounds,
            [&] {
                for (int p : picks)
                    programRows += dm.RecargasPaciente(p).size();
            },
            [&] {
                for (int p : picks)
                    floorRows += floor.loads(p).size();
            });
        if (programRows != floorRows) {
            std::fprintf(stderr, "the floor read %zu loads, the program %zu\n", floorRows, programRows);
            return 1;
        }
        // The total is divided by patients times rounds to get loads per patient: with 200 picks
        // and 11 rounds, 11,000 rows would print as 5 a patient. The lower limit of 5 has no
        // effect at 11 rounds.
        bench::printPerCall(qPrintable(QStringLiteral("one patient's loads (calculated, %1 a patient)")
                                           .arg(double(programRows) / (kRepeat * std::max(kRounds, 5)))),
                            r, kRepeat);
    }
    // Draws one of the 200 picked patients on each repeat and prints the mean of the calls,
    // without a floor or a range. The draw itself is inside the measured time.
    std::printf("%-44s %10.3f ms\n", "one patient's treatment lines (calculated)",
                millis([&] { dm.TratamientoPaciente(picks[size_t(rng.bounded(kRepeat))]); }, kRepeat));
    std::printf("%-44s %10.3f ms\n", "lines of one load",
                millis(
                    [&] {
                        // 500,000 / 10 gives 50,000 loads, so the bound id lies between 1 and
                        // 50,000.
                        dm.rows(QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r"),
                                {{QStringLiteral("r"), int(rng.bounded(kLoadLines / kLinesPerLoad)) + 1}});
                    },
                    kRepeat));
    // Makes patient 17 the active one before the log is measured. RegistrarLOPD is given no
    // patient, while the floor is handed the reference "17" directly.
    dm.Paciente_SelByID(QStringLiteral("17"));
    {
        constexpr int kInserts = 20;
        const QString accion = QStringLiteral("PACIENTE CARGAS");
        const auto r = bench::interleave(
            kRounds,
            [&] {
                for (int i = 0; i < kInserts; ++i)
                    RegistrarLOPD(accion, eConsulta, eAceptado);
            },
            [&] {
                for (int i = 0; i < kInserts; ++i)
                    floor.accessLog(accion, QStringLiteral("17"));
            });
        bench::printPerCall("one access-log insert (WAL, synchronous=FULL)", r, kInserts);
    }
    // Reading the sum here is what gives it a use. Patient ids start at 1, so once a lookup has
    // found someone the sum is not zero and nothing is printed.
    if (sink == 0)
        std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before all the data modules, so the folder is removed after they have closed their
    // files.
    QTemporaryDir dir;
    // The program folder and the executable name have to be set before the first module opens, as
    // they decide where its files are looked for.
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));

    std::printf("Synthetic pharmacy: %d patients, %d treatment lines, %d load lines (%d loads)\n", kPatients,
                kTreatmentLines, kLoadLines, kLoadLines / kLinesPerLoad);
    {
        // Creating and filling are timed apart. The module closes at the end of this block, so the
        // next open starts from files on disk.
        TDM build;
        double created = millis([&] { build.Open(); });
        double filled = millis([&] { fill(build); });
        std::printf("%-44s %10.1f ms\n", "create the three databases from the schema", created);
        std::printf("%-44s %10.1f ms\n", "fill them (one transaction)", filled);
    }

    {
        // Rows written by another program: the first open fills in the
        // name search column of every patient.
        TDM first;
        std::printf("%-44s %10.1f ms\n", "first open (fills the name search column)", millis([&] { first.Open(); }));
    }
    std::printf("(load average %.1f; medians of %d interleaved rounds, each call's time, min..max in brackets)\n",
                bench::loadAverage(), kRounds);
    {
        // One failed open in any round leaves this false, and the times are then not printed.
        bool opened = true;
        const auto r = bench::interleave(
            kRounds,
            [&] {
                // The module is built and destroyed within the measured call, so closing counts as
                // well, just as openBare closes its three connections.
                TDM again;
                opened = opened && again.Open() == OpenStatus::Opened;
            },
            [&] { openBare(dir.path()); });
        if (!opened) {
            std::fprintf(stderr, "the data module did not open\n");
            return 1;
        }
        bench::printPerCall("open the data module (existing files)", r, 1);
    }
    const int read = everydayReads(QRandomGenerator(7));
    if (read != 0)
        return read;
    // Comes last because it changes QORV_HOME. Its folder lies inside the temporary one and is
    // removed with it.
    return nameSearchAtScale(dir.path() + QStringLiteral("/large"));
}

// Builds 10,000 patients in a temporary program folder and prints how long
// the patient search and the patient list take, each beside its floor in
// interleaved rounds: the same question asked bare through the SQLite C API
// on statements prepared once, the rows read into plain records; and the
// heap the list of every patient holds, next to the same rows held plainly.
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/PatientNameSearch.h"
#include "patients/PatientSearch.h"
#include "patients/PatientStore.h"
#include "rules/CodeClassification.h"

#include "../common/BareSqlite.h"
#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

using namespace qorv;

namespace {
constexpr int kPatients = 10000;
constexpr int kRounds = 11;

// Every column is computed from p, so a row can be worked out by hand. For p = 4321 the reference
// is REF004321, the DNI 10030247X, the name LOPEZ MARTIN JOSE 4321, the phone 600004321 and the
// category 2. The search texts in main() rely on these formulas and must change with them.
void fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    // One transaction spans all the inserts. Without it SQLite would commit each of the 10,000
    // rows on its own.
    Transaction t(db);
    QSqlQuery q(db);
    static const char* names[] = {"ANA",     "JUAN",  "MARIA",  "JOSE",  "CARMEN",
                                  "ANTONIO", "LUCIA", "MANUEL", "PILAR", "FRANCISCO"};
    static const char* surnames[] = {"GARCIA", "LOPEZ", "MARTIN", "SANCHEZ", "PEREZ",
                                     "GOMEZ",  "RUIZ",  "DIAZ",   "MORENO",  "NUÑEZ"};
    for (int c = 1; c <= 20; ++c) {
        q.prepare(QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("RESIDENCIA %1").arg(c));
        q.exec();
    }
    q.prepare(
        QStringLiteral("INSERT INTO Paciente (refPaciente, DNI, Nombre, Telefono, Iactivo, CodCategoria, FechaAlta) "
                       "VALUES (?,?,?,?,?,?,?)"));
    // The statement is prepared once and only its bindings change, so each pass must set all seven
    // positions; a binding left out would keep the previous patient's value.
    for (int p = 1; p <= kPatients; ++p) {
        q.bindValue(0, QStringLiteral("REF%1").arg(p, 6, 10, QLatin1Char('0')));
        q.bindValue(1, QStringLiteral("%1X").arg(10000000 + p * 7));
        q.bindValue(2,
                    QStringLiteral("%1 %2 %3 %4")
                        .arg(QLatin1String(surnames[p % 10]), QLatin1String(surnames[(p / 10) % 10]),
                             QLatin1String(names[(p / 100) % 10]))
                        .arg(p));
        q.bindValue(3, QStringLiteral("6%1").arg(p, 8, 10, QLatin1Char('0')));
        // Every tenth patient is inactive, which leaves 9,000 active ones. The first surname also
        // follows p % 10, so everyone whose first surname is GARCIA is inactive.
        q.bindValue(4, p % 10 == 0 ? 0 : 1);
        q.bindValue(5, p % 20 + 1);
        q.bindValue(6, QStringLiteral("2020-01-01T00:00:00"));
        if (!q.exec()) {
            std::fprintf(stderr, "insert failed\n");
            std::exit(1);
        }
    }
    t.commit();
}

// --- the floor --------------------------------------------------------------------

QString textOf(sqlite3_stmt* st, int i)
{
    // The text is asked for before its length because sqlite3_column_bytes reports the size of the
    // converted UTF-8 value. A NULL column gives a null QString. fromUtf8 copies the bytes, so the
    // result outlives the next step or reset of the statement.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

void bindText(sqlite3_stmt* st, int pos, const QByteArray& utf8)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy. Callers pass the temporary result of
    // toUtf8(), which is gone by the time the statement is stepped.
    sqlite3_bind_text(st, pos, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The patient a search makes current: the three columns the program reads.
struct BarePatient {
    // An id of 0 means that no patient was found; sameAs() and main() both test for it.
    int id = 0;
    QString nombre;
    int iactivo = 0;
};

// A row of the list: its numbers, date and own texts, and the activity and
// category texts shared with every row of the same flag and code.
struct BareRow {
    int id = 0, iactivo = 0;
    QVariant codCategoria;
    QDate fechaBaja;
    QString ref, nombre, dni, telefono, activo, categoria;
};

// Holds nine statements prepared once on a handle it does not own. Each method that steps a
// statement resets it before returning, so the statement can be bound and run again on the next
// call.
class Floor {
public:
    explicit Floor(sqlite3* h)
        : m_h(h)
    {
        // Pairs each lookup column with the member that receives its statement, so the four
        // lookups differ only in the column they compare.
        for (auto [col, st] :
             {std::pair{"idPaciente", &m_byId}, {"refPaciente", &m_byRef}, {"DNI", &m_byDni}, {"Telefono", &m_byTlf}})
            *st = bench::preparePatientLookup(h, col);
        m_byName = bench::preparePatientNameSearch(h);
        m_categories = bench::sqlitePrepare(h, "SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0");
        // This is a printf format whose two %s take the condition and the sort order. The LIKE
        // condition comes in as an argument; a literal percent sign written in this text itself
        // would have to be doubled.
        const char* list = "SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Iactivo, P.Telefono, P.FechaBaja, "
                           "P.CodCategoria FROM Paciente P WHERE %s AND NOT EXISTS (SELECT 1 FROM TabMaestras H "
                           "WHERE H.CodTab = -1 AND H.Codigo = P.CodCategoria) ORDER BY %s";
        char listSql[600];
        std::snprintf(listSql, sizeof listSql, list, "P.Iactivo = 1", "P.idPaciente");
        m_listActive = bench::sqlitePrepare(h, listSql);
        std::snprintf(listSql, sizeof listSql, list, "P.Iactivo = 1 AND P.Nombre LIKE ? ESCAPE '\\'", "P.idPaciente");
        m_listTyped = bench::sqlitePrepare(h, listSql);
        std::snprintf(listSql, sizeof listSql, list, "1 = 1", "P.Nombre DESC, P.idPaciente");
        m_listByName = bench::sqlitePrepare(h, listSql);
        // These texts are fetched once and then assigned to rows. QString shares its buffer
        // between copies, so a row's activity text costs a reference count and no new allocation.
        m_no = ActivoText(0, true);
        m_si = ActivoText(1, true);
        m_elim = ActivoText(2, true);
        m_unassigned = Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada "));
    }
    ~Floor()
    {
        for (sqlite3_stmt* st :
             {m_byId, m_byRef, m_byDni, m_byTlf, m_byName, m_categories, m_listActive, m_listTyped, m_listByName})
            sqlite3_finalize(st);
    }

    // The lookups the program must make for a text of this kind, in its
    // order: a reference or DNI wins over a number or a name.
    BarePatient search(const QString& text)
    {
        // The lookups write to p only when they find a row, so a miss in one leaves p clean for
        // the next, and a miss in all of them returns id 0.
        BarePatient p;
        switch (TipoCodigoLeido(text)) {
        case codigoleido::Numero:
            // The digits are first tried as a reference and only then as an id. 4321 equals no
            // reference made by fill(), since those all start with REF, so that search costs two
            // lookups.
            if (!byText(m_byRef, text, &p))
                byId(text.toInt(), &p);
            break;
        case codigoleido::NueveDigitos:
            byText(m_byTlf, text, &p);
            break;
        case codigoleido::Documento:
            byText(m_byDni, text, &p);
            break;
        case codigoleido::Texto:
            // The && chain stops at the first lookup that finds someone. The name search therefore
            // runs only after both the reference and the DNI have missed, and its time includes
            // those two misses.
            if (!byText(m_byRef, text, &p) && !byText(m_byDni, text, &p))
                byName(text, &p);
            break;
        default:
            break;
        }
        return p;
    }

    std::vector<BareRow> listActive() { return rows(m_listActive); }
    std::vector<BareRow> listTyped(const QString& fragment)
    {
        // Builds a "contains" pattern in which the typed characters stand for themselves. GARCIA L
        // becomes %GARCIA L%, while a typed 5% becomes %5\%%, the backslash being the ESCAPE
        // character named in the statement.
        QString pattern = QStringLiteral("%");
        for (QChar c : fragment) {
            if (c == u'%' || c == u'_' || c == u'\\')
                pattern += u'\\';
            pattern += c;
        }
        pattern += u'%';
        bindText(m_listTyped, 1, pattern.toUtf8());
        return rows(m_listTyped);
    }
    std::vector<BareRow> listByNameDescending() { return rows(m_listByName); }

private:
    bool row(sqlite3_stmt* st, BarePatient* p)
    {
        // Only the first row is read. The columns must be copied out before the reset below, which
        // invalidates the pointers SQLite returned.
        const bool found = sqlite3_step(st) == SQLITE_ROW;
        if (found)
            *p = {sqlite3_column_int(st, 0), textOf(st, 1), sqlite3_column_int(st, 2)};
        sqlite3_reset(st);
        return found;
    }
    bool byText(sqlite3_stmt* st, const QString& value, BarePatient* p)
    {
        bindText(st, 1, value.toUtf8());
        return row(st, p);
    }
    bool byId(int id, BarePatient* p)
    {
        sqlite3_bind_int(m_byId, 1, id);
        return row(m_byId, p);
    }
    // Several names: the picker would choose; one is the patient found.
    bool byName(const QString& text, BarePatient* p)
    {
        // Two forms of the text are bound: the upper-cased text itself, and the same text in
        // double quotes with each inner quote doubled, so that A"B becomes "A""B". The replacement
        // works on a copy because replace() changes the array in place.
        const QByteArray upper = text.toUpper().toUtf8();
        const QByteArray phrase = '"' + QByteArray(upper).replace('"', "\"\"") + '"';
        // SQLITE_STATIC makes no copy, so phrase and upper must stay alive and unchanged until the
        // stepping loop below has finished.
        sqlite3_bind_text(m_byName, 1, phrase.constData(), int(phrase.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_byName, 2, upper.constData(), int(upper.size()), SQLITE_STATIC);
        int n = 0;
        QString ref;
        // All matches are stepped through to count them, but only the first one's texts are
        // copied. The activity is set to 1 here instead of being read from a column.
        while (sqlite3_step(m_byName) == SQLITE_ROW) {
            if (n++ == 0) {
                *p = {sqlite3_column_int(m_byName, 0), textOf(m_byName, 2), 1};
                ref = textOf(m_byName, 1);
            }
        }
        sqlite3_reset(m_byName);
        // With no match or with several, the record is cleared again, so an ambiguous name gives
        // id 0 and not the first match.
        if (n != 1)
            *p = {};
        return n == 1;
    }
    std::vector<BareRow> rows(sqlite3_stmt* st)
    {
        // The category names are read afresh on every call, so this query is part of each timed
        // list. Looking them up by code lets all rows of one category share a single string
        // buffer.
        QHash<int, QString> categories;
        while (sqlite3_step(m_categories) == SQLITE_ROW)
            categories.insert(sqlite3_column_int(m_categories, 0), textOf(m_categories, 1));
        sqlite3_reset(m_categories);
        std::vector<BareRow> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            BareRow r;
            r.id = sqlite3_column_int(st, 0);
            r.ref = textOf(st, 1);
            r.nombre = textOf(st, 2);
            r.dni = textOf(st, 3);
            r.iactivo = sqlite3_column_int(st, 4);
            // Any flag other than 0 or 2 takes the text of 1.
            r.activo = r.iactivo == 0 ? m_no : r.iactivo == 2 ? m_elim : m_si;
            r.telefono = textOf(st, 5);
            // A NULL date leaves fechaBaja an invalid QDate. Otherwise the first ten characters
            // are parsed, so 2020-01-01T00:00:00 is read as 2020-01-01 and the time is dropped.
            if (sqlite3_column_type(st, 6) != SQLITE_NULL)
                r.fechaBaja = QDate::fromString(textOf(st, 6).left(10), Qt::ISODate);
            // A NULL code leaves an invalid QVariant and no category text, which keeps it distinct
            // from code 0. A code without a name gets the unassigned text followed by its number;
            // fill() creates names for 1 to 20 and uses only those codes.
            if (sqlite3_column_type(st, 7) != SQLITE_NULL) {
                const int code = sqlite3_column_int(st, 7);
                r.codCategoria = code;
                const auto it = categories.constFind(code);
                r.categoria = it != categories.cend() ? *it : m_unassigned + u' ' + QString::number(code);
            }
            out.push_back(std::move(r));
        }
        sqlite3_reset(st);
        return out;
    }

    sqlite3* m_h;
    sqlite3_stmt *m_byId = nullptr, *m_byRef = nullptr, *m_byDni = nullptr, *m_byTlf = nullptr, *m_byName = nullptr,
                 *m_categories = nullptr, *m_listActive = nullptr, *m_listTyped = nullptr, *m_listByName = nullptr;
    QString m_no, m_si, m_elim, m_unassigned;
};

// The floor answered what the program did: the same patient, the same rows
// in the same order with the same texts.
void sameAs(const char* what, TDM& dm, const BarePatient& bare)
{
    // The patient is read from dm, where the program's search leaves it, so this must run right
    // after that search. With no current patient, the floor must have found nobody either.
    TPaciente* p = dm.Paciente();
    const bool same = p ? p->id == bare.id && p->nombre == bare.nombre && p->Iactivo == bare.iactivo : bare.id == 0;
    if (!same)
        bench::bareFail(QStringLiteral("%1: the floor found another patient").arg(QLatin1String(what)));
}

void sameAs(const char* what, const MemTable& t, const std::vector<BareRow>& bare)
{
    // The row counts are compared first, which keeps bare[i] in range. The loop stops at the first
    // difference, and since rows are matched by position, a different order fails as well.
    bool same = t.rowCount() == int(bare.size());
    for (int i = 0; same && i < t.rowCount(); ++i) {
        const BareRow& b = bare[size_t(i)];
        same = t.value(i, 0).toInt() == b.id && t.value(i, 1).toString() == b.ref
            && t.value(i, 2).toString() == b.nombre && t.value(i, 3).toString() == b.dni
            && t.value(i, 4).toString() == b.activo && t.value(i, 5).toString() == b.categoria
            && t.value(i, 6).toString() == b.telefono && t.value(i, 7).toInt() == b.iactivo
            && t.value(i, 8).toDate() == b.fechaBaja && t.value(i, 9) == b.codCategoria;
    }
    if (!same)
        bench::bareFail(QStringLiteral("%1: the floor's rows differ from the list's").arg(QLatin1String(what)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The folder must be set before dm is opened below. Since dir is declared before dm, it is
    // also destroyed after it, so the folder is removed last.
    qputenv("QORV_HOME", dir.path().toUtf8());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "databases did not open\n");
        return 1;
    }
    fill(dm);
    // The rows went in bare, as another program writes them: the search
    // texts are filled in as opening the database fills them.
    PrepararBusquedaNombres(dm.mainDb());
    QSqlDatabase db = dm.mainDb();
    // Declared after dm, so its statements are finalized before dm is destroyed.
    Floor floor(bench::sqliteHandle(db));
    std::printf("%d patients, %d interleaved rounds (load average %.1f)\n", kPatients, kRounds, bench::loadAverage());

    const PatientPicker none = [](const MemTable&) { return QString(); };
    // The DNI fill() gave to patient 4321: 10000000 + 30247 with an X, 10030247X.
    const QString dni = QStringLiteral("%1X").arg(10000000 + 4321 * 7);
    const struct {
        const char* what;
        QString text;
        int repeat;
    } searches[] = {
        {"search by reference (REF004321)", QStringLiteral("REF004321"), 200},
        {"search by number (4321)", QStringLiteral("4321"), 200},
        {"search by phone (600004321)", QStringLiteral("600004321"), 200},
        {"search by DNI", dni, 200},
        {"search by name fragment (one match: JOSE 4321)", QStringLiteral("JOSE 4321"), 100},
    };
    // Each text is searched once by both sides and checked before it is timed. The repeat count
    // drives both loops and is also passed to printPerCall, so the two must stay the same value.
    for (const auto& s : searches) {
        BuscarPaciente(dm, s.text, SearchOrigin::StartScreen, none);
        const BarePatient found = floor.search(s.text);
        if (found.id == 0)
            bench::bareFail(QStringLiteral("%1: nobody found").arg(QLatin1String(s.what)));
        sameAs(s.what, dm, found);
        bench::printPerCall(s.what,
                            bench::interleave(
                                kRounds,
                                [&] {
                                    for (int i = 0; i < s.repeat; ++i)
                                        BuscarPaciente(dm, s.text, SearchOrigin::StartScreen, none);
                                },
                                [&] {
                                    for (int i = 0; i < s.repeat; ++i)
                                        floor.search(s.text);
                                }),
                            s.repeat, 48);
    }

    PatientStore store(dm);
    PatientListFilter typed;
    // Among active patients this fits those with GARCIA as second surname and LUCIA as name: p =
    // 601 to 609, 1601 to 1609 and so on up to 9609, 90 in all. Those named GARCIA LOPEZ are
    // inactive.
    typed.nombre = QStringLiteral("GARCIA L");
    PatientListFilter all;
    all.activity = PatientListFilter::All;
    // Each name ends in its own p, so no two are equal and the order never depends on how ties are
    // broken.
    const PatientListSort byNameDescending{QStringLiteral("Nombre"), true};
    // Each entry pairs a list of the program with the floor's method for the same filter and
    // order. The lambdas capture store, floor and the filters by reference, so these must outlive
    // the array.
    const struct {
        const char* what;
        std::function<MemTable()> ours;
        std::function<std::vector<BareRow>()> bare;
    } lists[] = {
        {"list: load every active patient", [&] { return store.list({}); }, [&] { return floor.listActive(); }},
        {"list: filter by a typed name fragment", [&] { return store.list(typed); },
         [&] { return floor.listTyped(typed.nombre); }},
        {"list: every patient sorted by name, descending", [&] { return store.list(all, byNameDescending); },
         [&] { return floor.listByNameDescending(); }},
    };
    for (const auto& l : lists) {
        sameAs(l.what, l.ours(), l.bare());
        constexpr int kRepeat = 3;
        bench::printPerCall(l.what,
                            bench::interleave(
                                kRounds,
                                [&] {
                                    for (int i = 0; i < kRepeat; ++i)
                                        l.ours();
                                },
                                [&] {
                                    for (int i = 0; i < kRepeat; ++i)
                                        l.bare();
                                }),
                            kRepeat, 48);
    }

    // Memory: the heap in use while the list of every patient is held,
    // against the same rows held plainly, as a bare program would: a record
    // of a row's numbers and date and one string for each of its own texts
    // (reference, name, DNI, phone), in a vector grown row by row (the count
    // is not known before the query is read); the activity and category
    // names, a handful of texts, held once each and looked up by the row's
    // flag and code. Large blocks come from mmap and are counted apart from
    // the arena's.
    const auto heapInUse = [] {
        // The sum is returned as a double, so the differences taken below can go negative instead
        // of wrapping around as unsigned values would.
        const struct mallinfo2 mi = mallinfo2();
        return double(mi.uordblks + mi.hblkhd);
    };
    double oursBytes = 0, bareBytes = 0;
    int rows = 0, bareRows = 0;
    {
        // The block bounds the table's life: the heap is read while held still exists, and the
        // table is freed before the plain rows are measured.
        const double before = heapInUse();
        const MemTable held = store.list(all);
        oursBytes = heapInUse() - before;
        rows = held.rowCount();
    }
    {
        struct Row {
            int idPaciente = 0, iactivo = 0, codCategoria = 0;
            QDate fechaBaja;
            QString refPaciente, nombre, dni, telefono;
        };
        // Taken before the vector and the hash exist, so both are counted, including the spare
        // room a growing vector keeps.
        const double before = heapInUse();
        std::vector<Row> held;
        QHash<int, QString> categories;
        {
            // Both queries live in this inner block and are destroyed before the heap is read
            // again, so their own buffers are not charged to the rows.
            QSqlQuery names = runQuery(
                dm.mainDb(), QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0"), {});
            while (names.next())
                categories.insert(names.value(0).toInt(), names.value(1).toString());
            QSqlQuery q = runQuery(
                dm.mainDb(),
                QStringLiteral("SELECT idPaciente, refPaciente, Nombre, DNI, Iactivo, Telefono, FechaBaja, "
                               "CodCategoria FROM Paciente ORDER BY idPaciente"),
                {});
            // The values are listed in the order of Row's fields, not of the SELECT: columns 0, 4
            // and 7, then the date from 6, then the texts 1, 2, 3 and 5. Reordering either side
            // means renumbering here.
            while (q.next())
                held.push_back({q.value(0).toInt(), q.value(4).toInt(), q.value(7).toInt(),
                                QDate::fromString(q.value(6).toString().left(10), Qt::ISODate), q.value(1).toString(),
                                q.value(2).toString(), q.value(3).toString(), q.value(5).toString()});
        }
        bareBytes = heapInUse() - before;
        bareRows = int(held.size());
    }
    // The two sizes can only be compared over the same number of rows. This query does not exclude
    // categories listed under CodTab -1 as the floor's list statements do, so a patient hidden
    // that way would show up here as a difference.
    if (bareRows != rows) {
        std::fprintf(stderr, "the list holds %d rows, the floor %d\n", rows, bareRows);
        return 1;
    }
    std::printf("list of every patient held (%d rows): %.2f MiB (%.0f bytes a row); held plainly %.2f MiB (%.0f bytes "
                "a row); %.2fx\n",
                rows, oursBytes / 1048576.0, oursBytes / std::max(rows, 1), bareBytes / 1048576.0,
                bareBytes / std::max(rows, 1), bareBytes > 0 ? oursBytes / bareBytes : 0.0);
    return 0;
}

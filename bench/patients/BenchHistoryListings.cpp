// One patient with 500 stored versions of a 20-line treatment (one line's
// dose changing at each version, every fifth version used in a load):
// prints how long the change listing and the medication-use listing take
// to compute and lay out. The change listing of every version runs in
// interleaved rounds against a floor that makes the same listing bare (the
// version rows read with plain prepared statements, the fields compared as
// SQLite holds them, each row's texts made once), and stops unless both
// listings hold the same rows, texts and order; the other listings stand
// beside the bare read of the history rows.
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"

#include "base/DateText.h"
#include "base/HeapSettings.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/TreatmentHistory.h"
#include "patients/TreatmentHistoryView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qorv;

namespace {
// Together these give 500 × 20 = 10,000 history rows. kLines also sets which line changes in a
// version (v % kLines) and the range of medicine ids, 700 to 719.
constexpr int kVersions = 500;
constexpr int kLines = 20;

// Gives the mean milliseconds per call over repeat calls, from one clock reading round the whole
// loop, so repeat must be above zero. There is no warm-up: the first call counts like the rest.
double millis(const std::function<void()>& f, int repeat)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

// Stores one patient, the medicines and then every version, and returns the patient's id for the
// listings to ask for.
int fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    // One transaction spans all 10,021 inserts; without it each insert would be committed on its
    // own and the filling would take far longer.
    Transaction t(db);
    runQuery(db, QStringLiteral("INSERT INTO Paciente (refPaciente, Nombre, Iactivo) VALUES ('R1', 'ANA LOPEZ', 1)"));
    QSqlQuery idq = runQuery(db, QStringLiteral("SELECT MAX(idPaciente) FROM Paciente"));
    const int patient = idq.next() ? idq.value(0).toInt() : 1;
    // Ends the select, so that it is not still open during the inserts and the commit below.
    idq.finish();
    QSqlQuery m(db);
    m.prepare(QStringLiteral(
        "INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?, ?, '5 MG', 1)"));
    // These ids, 700 + l, are the ones the history rows refer to, so each history line finds its
    // medicine name.
    for (int l = 0; l < kLines; ++l) {
        m.bindValue(0, 700 + l);
        m.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(l));
        m.exec();
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO SPDHIST (Idversion, FechaActualizacion, Idpaciente, Id, Idmedicamento, Inicio, Dosis, "
        "SPDP, IactTrat, username, Iucarga) VALUES (?,?,?,?,?,?,?,1,1,'farma',?)"));
    for (int v = 1; v <= kVersions; ++v) {
        for (int l = 0; l < kLines; ++l) {
            // The line that changes in this version gets a new amount.
            const int amount = l == v % kLines ? 1 + v % 3 : 1;
            q.bindValue(0, v);
            // Every row of a version carries the same moment: version 1 is 2 January 2020 at 9:00,
            // and each later version is one day on.
            q.bindValue(1, QDateTime(QDate(2020, 1, 1).addDays(v), QTime(9, 0)));
            q.bindValue(2, patient);
            q.bindValue(3, l + 1);
            q.bindValue(4, 700 + l);
            q.bindValue(5, QDate(2020, 1, 1));
            q.bindValue(6, QStringLiteral("%1-0-1-0:D:D:1").arg(amount));
            // Versions 5, 10 and so on up to 500 are marked, 100 in all, on each of their rows.
            q.bindValue(7, v % 5 == 0 ? 1 : 0);
            // A history with rows missing would still give timings, but for less work than the
            // printed counts claim, so the run ends here.
            if (!q.exec()) {
                std::fprintf(stderr, "insert failed\n");
                std::exit(1);
            }
        }
    }
    t.commit();
    return patient;
}

// The listing as its reader sees it: a line for each version's header
// (version, user, date, used in loads) and one for each change (medication,
// the change texts, its reference, start, end), in the order printed.
QStringList listingOf(const labels::Document& d)
{
    QStringList out;
    // Kept outside the page loop, so a record whose items fall on two pages is still joined into
    // one line.
    QString cur;
    for (const labels::Page& p : d.pages)
        for (const labels::Item& i : p.items) {
            // The first item of a record (QRVersion or QRMedicamento) starts the line afresh and
            // the last (QRCargas or QRFin) stores it, so the result depends on the items coming in
            // printed order. Items with other names are passed over.
            const QString& n = i.name;
            if (n == QLatin1String("QRVersion"))
                cur = QStringLiteral("V\t") + i.text;
            else if (n == QLatin1String("QRUsuario") || n == QLatin1String("QRFecha")
                     || n == QLatin1String("QRIdmedicamento") || n == QLatin1String("QRInicio"))
                cur += u'\t' + i.text;
            else if (n == QLatin1String("QRCargas") || n == QLatin1String("QRFin"))
                out << cur + u'\t' + i.text;
            else if (n == QLatin1String("QRMedicamento"))
                cur = QStringLiteral("R\t") + i.text;
            else if (n == QLatin1String("QRDescCambio"))
                cur += u'\t' + i.lines.join(u'\n');
        }
    return out;
}

// The bare change listing of every version of a patient.
class BareChangeListing {
public:
    // The statements are prepared once here, so run() pays only for binding and stepping them. The
    // handle is borrowed from the connection, which must outlive this object.
    BareChangeListing(QSqlDatabase db, int patient)
        : h_(bench::sqliteHandle(db))
        , patient_(patient)
    {
        // Grouping folds a version's 20 rows into one header, and MAX(Iucarga) marks the version
        // as loaded if a single row is. Ascending order matters because run() compares each
        // version with the one read just before it.
        versions_ = bench::sqlitePrepare(
            h_,
            "SELECT Idversion, MIN(FechaActualizacion), MIN(username), MAX(Iucarga) FROM SPDHIST "
            "WHERE Idpaciente = ? GROUP BY Idversion ORDER BY Idversion");
        rows_ = bench::sqlitePrepare(
            h_,
            "SELECT Id, Idmedicamento, Inicio, Fin, Medico, Notas, DosisEtiqueta, Dosis, SPDP, IactTrat, "
            "DosisS4, DosisS2, Toma5, ICargaManual FROM SPDHIST WHERE Idpaciente = ? AND Idversion = ? "
            "ORDER BY Id");
        med_ = bench::sqlitePrepare(
            h_, "SELECT Medicamento, Descripcion, DescUsuario FROM Medicamento WHERE idMedicamento = ?");
    }
    // The three statements belong to this object and the connection does not. In main the object
    // is declared after the data module, so it is destroyed first.
    ~BareChangeListing()
    {
        sqlite3_finalize(versions_);
        sqlite3_finalize(rows_);
        sqlite3_finalize(med_);
    }

    // Walks the versions upwards holding two sets of rows, the current and the previous one, and
    // writes a header and its change lines wherever they differ. The line format must match
    // listingOf exactly, since main compares the two lists text for text.
    QStringList run()
    {
        const QString si = Lng("STR_SI", "SI"), no = Lng("STR_NO", "NO");
        const QString nuevo = Lng("STR_ACCION_NUEVO", "NUEVO"), borrado = Lng("STR_ACCION_BORRADO", "BORRADO");
        const QString posologia = Lng("STR_ACCION_CAMBIO_POSOLOGIA", "CAMBIO POSOLOGIA");
        const QString toma5 = Lng("STR_ACCION_CAMBIO_TOMA5", "CAMBIO EN LA TOMA EXTRA");
        const QString manual = Lng("STR_ACCION_CAMBIO_CARGA_MANUAL", "CAMBIO EN SIEMPRE CARGA MANUAL");
        const QString fechas = Lng("STR_ACCION_CAMBIO_FECHAS", "CAMBIO FECHAS");
        const QString otros = Lng("STR_ACCION_CAMBIO_OTROS", "OTROS CAMBIOS");
        const QString spd = Lng("STR_ACCION_CAMBIO_SPD", "CAMBIO SPD");
        const QString horario = Lng("STR_ACCION_CAMBIO_HORARIO", "CAMBIO HORARIO");
        const QString activar = Lng("STR_ACCION_ACTIV_TRAT", "ACTIVAR TRATAMIENTO");
        const QString desactivar = Lng("STR_ACCION_DESACTIV_TRAT", "DESACTIVAR TRATAMIENTO");
        // Emptied so that every round pays for its own name lookups instead of reusing those of
        // the round before.
        medNames_.clear();
        QStringList out;
        // previous starts empty, so all 20 rows of the first version come out as new.
        std::vector<Row> previous, current;
        sqlite3_bind_int(versions_, 1, patient_);
        // This statement stays on its row while the others are stepped, so its header columns can
        // still be read after the comparison below.
        while (sqlite3_step(versions_) == SQLITE_ROW) {
            const int v = sqlite3_column_int(versions_, 0);
            readVersion(v, current);
            // Keyed by medicine and line id together: a line that keeps its id but gets another
            // medicine shows as one new and one deleted row. The pointers lead into previous,
            // which stays untouched until the swap at the end of the loop.
            std::map<std::pair<int, int>, const Row*> before;
            for (const Row& r : previous)
                before.emplace(std::make_pair(r.med, r.id), &r);
            std::vector<std::pair<const Row*, QString>> changes;
            for (const Row& r : current) {
                auto it = before.find({r.med, r.id});
                if (it == before.end()) {
                    changes.emplace_back(&r, nuevo);
                    continue;
                }
                const Row& a = *it->second;
                // The order of the tests below is the order of the texts in the printed change, so
                // moving one would make the comparison in main fail when a row has several
                // changes.
                QStringList t;
                if (r.f[kDosis] != a.f[kDosis])
                    t << posologia;
                // Spaces at the ends do not count here, unlike in Dosis above. If both fields
                // differ, the same text is added twice.
                if (!sameTrimmed(r.f[kDosisS2], a.f[kDosisS2]))
                    t << posologia;
                if (!sameFlag(r.f[kToma5], a.f[kToma5]))
                    t << toma5;
                if (!sameFlag(r.f[kManual], a.f[kManual]))
                    t << manual;
                if (!sameDay(r.f[kInicio], a.f[kInicio]) || !sameDay(r.f[kFin], a.f[kFin]))
                    t << fechas;
                if (r.f[kMedico] != a.f[kMedico] || r.f[kNotas] != a.f[kNotas])
                    t << otros;
                if (r.f[kSpdp] != a.f[kSpdp])
                    t << spd;
                if (!sameTrimmed(r.f[kDosisS4], a.f[kDosisS4]))
                    t << horario;
                // The new value picks the text; an empty one reads as 0 and so counts as
                // deactivated.
                if (r.f[kActivo] != a.f[kActivo])
                    t << (std::atoi(r.f[kActivo].c_str()) != 0 ? activar : desactivar);
                // A changed label is reported only when nothing else in the row has changed.
                if (t.isEmpty() && r.f[kEtiqueta] != a.f[kEtiqueta])
                    t << otros;
                if (!t.isEmpty())
                    changes.emplace_back(&r, t.join(u'\n'));
                // Taking out each matched row leaves in the map just those that the current
                // version no longer has.
                before.erase(it);
            }
            // These entries point to the older version's rows, so a deleted line shows the
            // medicine and dates it last had.
            for (const auto& [k, a] : before)
                changes.emplace_back(a, borrado);
            // Stability keeps the order of rows with the same medicine: current ones by line id
            // first, then deleted ones.
            std::stable_sort(changes.begin(), changes.end(),
                             [](const auto& x, const auto& y) { return x.first->med < y.first->med; });
            // A version without changes gets no header. The four texts go in through one arg call,
            // so a percent sign in a user name is not taken for a placeholder.
            if (!changes.empty())
                out << QStringLiteral("V\t%1\t%2\t%3\t%4")
                           .arg(QString::number(v), columnText(versions_, 2),
                                TextoFechaHora(dbToDateTime(columnText(versions_, 1))),
                                sqlite3_column_int(versions_, 3) == 1 ? si : no);
            for (const auto& [r, text] : changes)
                out << QStringLiteral("R\t") + medName(r->med) + u'\t' + text + u'\t' + QString::number(r->med) + u'\t'
                        + dayText(r->f[kInicio]) + u'\t' + dayText(r->f[kFin]);
            // The current rows become the base for the next version, and readVersion clears and
            // refills the other vector. This has to come after the change lines are written, as
            // they still point into both.
            std::swap(previous, current);
        }
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // run() depends on this.
        sqlite3_reset(versions_);
        return out;
    }

private:
    // The order must follow the select of rows_, whose first two columns are the ids: field c is
    // column c + 2. kDosis is 5, for example, and Dosis is column 7. kFields is the count and must
    // stay last.
    enum {
        kInicio,
        kFin,
        kMedico,
        kNotas,
        kEtiqueta,
        kDosis,
        kSpdp,
        kActivo,
        kDosisS4,
        kDosisS2,
        kToma5,
        kManual,
        kFields
    };
    struct Row {
        int id = 0, med = 0;
        std::string f[kFields]; // as SQLite holds them, Null as empty
    };

    static QString columnText(sqlite3_stmt* st, int c)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                 sqlite3_column_bytes(st, c));
    }
    // Equal bytes settle most rows without making a QString; only differing texts are converted
    // and trimmed.
    static bool sameTrimmed(const std::string& a, const std::string& b)
    {
        return a == b || QString::fromStdString(a).trimmed() == QString::fromStdString(b).trimmed();
    }
    // Compares three states: empty (-1), zero and non-zero. "1" and "2" are the same, while an
    // empty value and "0" differ.
    static bool sameFlag(const std::string& a, const std::string& b)
    {
        const auto flag = [](const std::string& s) { return s.empty() ? -1 : QString::fromStdString(s).toInt() != 0; };
        return a == b || flag(a) == flag(b);
    }
    static QDate day(const std::string& s) { return s.empty() ? QDate() : dbToDate(QString::fromStdString(s)); }
    // Different stored texts that give the same day count as equal, and so do two empty ones, as
    // both become an invalid date.
    static bool sameDay(const std::string& a, const std::string& b) { return a == b || day(a) == day(b); }
    static QString dayText(const std::string& s) { return TextoFecha(day(s)); }

    // Replaces the contents of the vector with the rows of one version, in line id order.
    void readVersion(int v, std::vector<Row>& into)
    {
        into.clear();
        sqlite3_bind_int(rows_, 1, patient_);
        sqlite3_bind_int(rows_, 2, v);
        while (sqlite3_step(rows_) == SQLITE_ROW) {
            Row& r = into.emplace_back();
            r.id = sqlite3_column_int(rows_, 0);
            r.med = sqlite3_column_int(rows_, 1);
            for (int c = 0; c < kFields; ++c) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(rows_, c + 2));
                // SQLite returns a null pointer for Null, which assign must not be given; the
                // length is then 0. Null and an empty text therefore compare as equal.
                r.f[c].assign(t ? t : "", size_t(sqlite3_column_bytes(rows_, c + 2)));
            }
        }
        sqlite3_reset(rows_);
    }

    // Reads each medicine once per run and keeps its name, or the text for a medicine not found.
    // The returned reference stays good while more names are added, because an unordered_map does
    // not move its elements.
    const QString& medName(int med)
    {
        auto it = medNames_.find(med);
        if (it != medNames_.end())
            return it->second;
        QString name;
        sqlite3_bind_int(med_, 1, med);
        if (sqlite3_step(med_) == SQLITE_ROW)
            name = MediDescri(columnText(med_, 0), columnText(med_, 1), columnText(med_, 2));
        else
            name = QStringLiteral("El medicamento con la referencia") + QString::number(med)
                + QStringLiteral(" no Existe");
        // Done only after the columns have been copied into name, since a reset makes SQLite's
        // text pointers invalid.
        sqlite3_reset(med_);
        return medNames_.emplace(med, name).first->second;
    }

    sqlite3* h_;
    int patient_;
    sqlite3_stmt* versions_;
    sqlite3_stmt* rows_;
    sqlite3_stmt* med_;
    std::unordered_map<int, QString> medNames_;
};

void line(const char* what, double ours, double bare)
{
    std::printf("%-48s %9.1f ms   bare read %7.1f ms\n", what, ours, bare);
}

} // namespace

int main(int argc, char** argv)
{
    keepFreedHeap(); // as the program does at start
    // Must be set before the application object is made, as Qt picks its platform there; with it
    // the bench runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Declared before the data module, so the folder is removed only after the module has been
    // destroyed.
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toUtf8());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "databases did not open\n");
        return 1;
    }
    const int patient = fill(dm);
    std::printf("%d versions of %d lines\n", kVersions, kLines);
    // Steps through every history row but takes no values out, so it measures the reading alone.
    // Its mean over five calls is the figure printed beside the listings that are not interleaved.
    const auto bare = [&] {
        QSqlQuery q = runQuery(dm.mainDb(),
                               QStringLiteral("SELECT * FROM SPDHIST WHERE Idpaciente = :p ORDER BY Idversion, Id"),
                               {{QStringLiteral("p"), patient}});
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    const double read = millis(bare, 5);
    size_t pages = 0;

    // The change listing of every version against its bare making.
    QSqlDatabase db = dm.mainDb();
    BareChangeListing floor(db, patient);
    // The fonts are found once per process, before either side is counted.
    {
        MemTable none;
        CreateCDSMovHistorico(none);
        PrintQRMovHistoricoTrata(none, HistoryListingPatient{}, {});
    }
    // Both listings are made once, untimed, to prove them equal before their times are compared.
    const QStringList program = listingOf(ListadoHistorico(dm, patient, 1, false, {}));
    const QStringList bareListing = floor.run();
    // Two empty listings would also be equal, so an empty one is refused as well.
    if (program != bareListing || program.isEmpty()) {
        std::fprintf(stderr, "the change listing (%lld lines) differs from the bare one (%lld lines)\n",
                     (long long)program.size(), (long long)bareListing.size());
        // Runs to the end of the longer list: value() gives an empty text past the end of the
        // shorter one. Only the first difference is printed.
        for (qsizetype i = 0; i < std::max(program.size(), bareListing.size()); ++i)
            if (program.value(i) != bareListing.value(i)) {
                std::fprintf(stderr, "line %lld:\n  %s\n  %s\n", (long long)i, qPrintable(program.value(i)),
                             qPrintable(bareListing.value(i)));
                break;
            }
        return 1;
    }
    std::printf("change listing: %lld lines, the same as the bare listing's\n", (long long)program.size());
    if (qEnvironmentVariableIsSet("QORV_BENCH_ONCE")) // one of each, as made above, for instruction counts
        return 0;
    // Seven rounds of each side in turn, so that a drift in the machine's load touches both. The
    // program's side includes laying out the pages, which the floor does not do.
    const bench::RoundsResult changes = bench::interleave(
        7, [&] { pages = ListadoHistorico(dm, patient, 1, false, {}).pages.size(); }, [&] { floor.run(); });
    bench::printRounds("change listing (every version), laid out", changes);
    std::printf("  %zu pages; load average %.2f\n", pages, bench::loadAverage());
    // The timed call runs before line() prints, so pages already holds this listing's count for
    // the print that follows.
    line("change listing (versions used in loads)",
         millis([&] { pages = ListadoHistorico(dm, patient, 1, true, {}).pages.size(); }, 3), read);
    std::printf("  %zu pages\n", pages);
    line("medication-use listing", millis([&] { pages = ListadoHistorico(dm, patient, 2, false, {}).pages.size(); }, 3),
         read);
    std::printf("  %zu pages\n", pages);
    line("versions list (screen)", millis([&] { VersionesHistorico(dm, patient, false); }, 5), read);
    return 0;
}

// Plans the next weekly load of every patient of a 200-patient care home
// (8 treatment lines each, 3 stock lots per medication, lots assigned) from
// a database built from the real schema, against a floor in interleaved
// rounds: the same treatment lines and stock lots (with those of related
// patients) read by one bare SQLite query per patient, and the same 28-cell
// plan worked out with only the unavoidable work (portions, cells, lots drawn
// oldest first, blisters numbered) in whole 24ths of a tablet. Before the
// rounds both plans are compared dose by dose; the figures are per patient.
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"
#include "../common/TempDataModule.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {

// A bare plan: quantities in 24ths of a tablet, which hold a whole tablet,
// a half, a third, a quarter and an eighth exactly.
constexpr int kWhole = 24;

// One treatment line, with amounts held as whole 24ths so that sums and remainders are exact
// integers. A volume of -1 stands for NULL and sorts before every real size.
struct BareLine {
    int id = 0, med = 0, volume = -1;
    bool blistered = false;
    int start = 0, end = 0; // Julian days; end 0: no end
    std::array<int, 4> takes{}; // 24ths per take
    bool weekly = false; // S:n:mask, else D:D:n
    int every = 1;
    int mask = 0; // bit 0 Monday
    int counter24 = 0; // the line's own stock counter
};

// A stock lot of the patient or of a related one. left24 goes down as barePlan() draws from the
// lot, so later doses see only what remains.
struct BareLot {
    int id = 0, patient = 0, med = 0, expiry = 0; // expiry 0: none
    int left24 = 0;
    std::string lot;
};

// One medication in one portion size over the week. cells holds numbers of portions, not 24ths, at
// weekday * 4 + take, so Wednesday's second take is cell 9. A blister of 0 means not numbered yet.
struct BareDose {
    int med = 0, portion24 = 0, blister = 0;
    bool shortStock = false;
    std::array<int, 28> cells{};
    std::string lot;
};

// Reads the year, month and day at fixed positions of a YYYY-MM-DD text and ignores whatever
// follows. NULL gives 0, which the callers use as "no date".
int julian(const unsigned char* t)
{
    if (!t)
        return 0;
    auto n = [&](int from, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i)
            v = v * 10 + (t[from + i] - '0');
        return v;
    };
    return int(QDate(n(0, 4), n(5, 2), n(8, 2)).toJulianDay());
}

// "1,5", "0,33", "2": 24ths of a tablet.
int amount24(const char* b, const char* e)
{
    // The decimals are matched as text because thirds are written rounded: 0,33 times 24 is 7.92,
    // yet it has to count as exactly 8. So 1,5 gives 24 + 12 = 36, and an empty text gives 0.
    int whole = 0;
    while (b < e && *b >= '0' && *b <= '9')
        whole = whole * 10 + (*b++ - '0');
    int part = 0;
    if (b < e && (*b == ',' || *b == '.')) {
        const std::string d(b + 1, e);
        if (d == "5")
            part = 12;
        else if (d == "25")
            part = 6;
        else if (d == "75")
            part = 18;
        else if (d == "33" || d == "333")
            part = 8;
        else if (d == "66" || d == "67" || d == "666")
            part = 16;
        else if (d == "12" || d == "125" || d == "13")
            part = 3;
        else
            bareFail(QStringLiteral("a portion the floor does not know"));
    }
    return whole * kWhole + part;
}

void readPosology(const unsigned char* text, BareLine& l)
{
    // Splits texts such as 1,5-0-0-0:D:D:1 into four amounts and a repeat pattern; here the takes
    // are 36, 0, 0 and 0, every day.
    const char* p = reinterpret_cast<const char*>(text);
    const char* end = p + std::strlen(p);
    for (int t = 0; t < 4; ++t) {
        const char* stop = p;
        while (stop < end && *stop != '-' && *stop != ':')
            ++stop;
        l.takes[std::size_t(t)] = amount24(p, stop);
        // Steps over the separator. The fourth take ends at a colon, so after the loop p stands on
        // the letter that opens the pattern.
        p = stop + 1;
    }
    if (p + 4 <= end && p[0] == 'D' && p[1] == ':' && p[2] == 'D' && p[3] == ':') {
        l.every = std::atoi(p + 4);
    } else if (p + 2 <= end && p[0] == 'S' && p[1] == ':') {
        // For 1-1-1-1:S:1:1010100 the text after the next colon is the mask. Its characters 0, 2
        // and 4 are set, giving 1 + 4 + 16 = 21: Monday, Wednesday and Friday.
        l.weekly = true;
        l.every = std::atoi(p + 2);
        const char* m = std::strchr(p + 2, ':') + 1;
        for (int i = 0; i < 7; ++i)
            if (m[i] == '1')
                l.mask |= 1 << i;
    } else {
        bareFail(QStringLiteral("a posology the floor does not know"));
    }
}

// One patient: the patient's lines with their catalogue row, then the own
// and related patients' stock, in one query.
constexpr const char* kBareQuery =
    "SELECT 0, S.id, S.idMedicamento, S.Cantidad, S.Dosis, S.Inicio, S.Fin, M.SPD, M.Volumen, NULL, NULL "
    "FROM SPD S JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
    "WHERE S.idPaciente = ?1 AND COALESCE(S.IactTrat, 1) = 1 "
    "UNION ALL SELECT 1, I.idInventario, I.idMedicamento, I.CantidadRestante, I.Lote, I.Caducidad, NULL, NULL, NULL, "
    "I.idPaciente, NULL FROM Inventario I WHERE I.idPaciente IN (SELECT idPaciente FROM Paciente WHERE idPaciente = ?1 "
    "OR (CodRelPaci <> '' AND CodRelPaci = (SELECT CodRelPaci FROM Paciente WHERE idPaciente = ?1))) "
    "UNION ALL SELECT 2, NumMediporBlister, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM Paciente "
    "WHERE idPaciente = ?1 ORDER BY 1, 2";

// Plans one patient's week in stages that depend on each other's order: read the rows, sort the
// lines, split them into portions, merge equal doses, assign lots, number blisters. The statement
// is left reset for the next patient; from and to are Julian days, both included.
std::vector<BareDose> barePlan(sqlite3* h, sqlite3_stmt* st, int patient, int from, int to)
{
    std::vector<BareLine> lines;
    std::vector<BareLot> lots;
    int perBlister = 9999;
    sqlite3_bind_int(st, 1, patient);
    // Kept after the loop to tell the normal end, SQLITE_DONE, from an error that also stops the
    // stepping.
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The first column says which part of the UNION a row comes from: 0 a treatment line, 1 a
        // stock lot, 2 the patient's blister limit. The query sorts by this and then by id, so
        // lines and lots both arrive in id order.
        const int kind = sqlite3_column_int(st, 0);
        if (kind == 0) {
            BareLine l;
            l.id = sqlite3_column_int(st, 1);
            l.med = sqlite3_column_int(st, 2);
            // Rounded to the nearest 24th, so a stored 4.5 becomes 108 and 30 becomes 720.
            l.counter24 = int(std::lround(sqlite3_column_double(st, 3) * kWhole));
            readPosology(sqlite3_column_text(st, 4), l);
            l.start = julian(sqlite3_column_text(st, 5));
            l.end = julian(sqlite3_column_text(st, 6));
            l.blistered = sqlite3_column_int(st, 7) != 0;
            l.volume = sqlite3_column_type(st, 8) == SQLITE_NULL ? -1 : sqlite3_column_int(st, 8);
            // Keeps only lines that overlap the week. A line without a start date is dropped, and
            // one without an end runs on.
            if (l.start && l.start <= to && (!l.end || l.end >= from))
                lines.push_back(l);
        } else if (kind == 1) {
            BareLot t;
            t.id = sqlite3_column_int(st, 1);
            t.med = sqlite3_column_int(st, 2);
            t.left24 = int(std::lround(sqlite3_column_double(st, 3) * kWhole));
            if (const unsigned char* lot = sqlite3_column_text(st, 4))
                t.lot = reinterpret_cast<const char*>(lot);
            t.expiry = julian(sqlite3_column_text(st, 5));
            t.patient = sqlite3_column_int(st, 9);
            lots.push_back(std::move(t));
        } else {
            // In this row the id column carries NumMediporBlister. NULL reads as 0 and, like any
            // value below 1, leaves the limit at 9999.
            const int n = sqlite3_column_int(st, 1);
            perBlister = n >= 1 ? n : 9999;
        }
    }
    if (rc != SQLITE_DONE)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
    sqlite3_reset(st);

    // Loading order: blistered first, smaller first, then by id.
    std::stable_sort(lines.begin(), lines.end(), [](const BareLine& a, const BareLine& b) {
        // Returning a.blistered puts the blistered line first when the two differ. Because the
        // sort is stable, lines of equal volume keep the id order of the query.
        if (a.blistered != b.blistered)
            return a.blistered;
        return a.volume < b.volume;
    });

    std::vector<BareDose> doses;
    for (const BareLine& l : lines) {
        // The related patients' stock counts for the line.
        int available = l.counter24;
        // Only other patients' lots are added. The patient's own stock is already represented by
        // the line's counter, and adding those lots would count it twice.
        for (const BareLot& t : lots)
            if (t.med == l.med && t.patient != patient)
                available += t.left24;
        // Each take is split into the portions it is made of: 1,5 is a half and a whole, 0,75 a
        // quarter and a half, 0,66 two thirds. The order of this list sets the order of the doses,
        // and thereby which portion draws on the stock first.
        for (const int portion : {3, 8, 6, 12, 24}) { // eighth, third, quarter, half, whole
            std::array<int, 4> count{};
            bool any = false;
            for (int t = 0; t < 4; ++t) {
                const int a = l.takes[std::size_t(t)], whole = a / kWhole, part = a % kWhole;
                int c = 0;
                if (portion == kWhole)
                    c = whole;
                else if (portion == 12)
                    c = part == 12 || part == 18;
                else if (portion == 6)
                    c = part == 6 || part == 18;
                else if (portion == 8)
                    c = part == 8 ? 1 : part == 16 ? 2 : 0;
                else
                    c = part == 3;
                count[std::size_t(t)] = c;
                any = any || c;
            }
            if (!any)
                continue;
            BareDose d;
            d.med = l.med;
            d.portion24 = portion;
            int pills = 0;
            for (int day = from; day <= to; ++day) {
                if (day < l.start || (l.end && day > l.end))
                    continue;
                // Julian day numbers divisible by 7 are Mondays, so the remainder is directly the
                // weekday index.
                const int offset = day - l.start, weekday = day % 7; // 0 Monday
                // Weeks are counted from the line's start day, not from Monday. For D:D:2 starting
                // on 1 January 2026, Monday 14 December is offset 347 and skipped, so the takes
                // fall on Tuesday, Thursday and Saturday. every is a divisor and must be at least
                // 1.
                if (l.weekly ? !((l.mask >> weekday) & 1) || (offset / 7) % l.every : offset % l.every)
                    continue;
                for (int t = 0; t < 4; ++t) {
                    // The cell is assigned, not added to, which holds only while from to to covers
                    // each weekday once. A longer span would overwrite the earlier week but still
                    // count its pills.
                    d.cells[std::size_t(weekday * 4 + t)] = count[std::size_t(t)];
                    pills += count[std::size_t(t)];
                }
            }
            if (pills == 0)
                continue;
            // Compared before the deduction, which may take available below zero, so once one
            // portion runs short the line's later portions do too.
            d.shortStock = pills * portion > available;
            available -= pills * portion;
            doses.push_back(d);
        }
    }
    // Doses of one medication and portion are merged.
    for (std::size_t i = 0; i < doses.size(); ++i)
        for (std::size_t j = i + 1; j < doses.size();)
            if (doses[j].med == doses[i].med && doses[j].portion24 == doses[i].portion24) {
                for (int c = 0; c < 28; ++c)
                    doses[i].cells[std::size_t(c)] += doses[j].cells[std::size_t(c)];
                // Erasing moves the next dose into position j, so j stays put here and advances
                // only in the other branch. The merged dose keeps the place of the first one.
                doses.erase(doses.begin() + std::ptrdiff_t(j));
            } else {
                ++j;
            }

    // Lots, oldest stock first, valid on the load's last day.
    std::vector<BareDose> withLots;
    for (const BareDose& d : doses) {
        // Counts down the portions in each cell that still have no lot, while need holds the same
        // amount in 24ths.
        std::array<int, 28> left = d.cells;
        int need = 0;
        for (int c : left)
            need += c * d.portion24;
        bool anyLot = false;
        for (std::size_t i = 0; i < lots.size() && need > 0;) {
            BareLot& t = lots[i];
            // A lot expiring on the last day itself is still used; only an earlier expiry rules it
            // out.
            if (t.med != d.med || t.left24 <= 0 || (t.expiry && t.expiry < to)) {
                ++i;
                continue;
            }
            // Only whole portions can be cut from a lot. For 14 whole tablets from lots of 108,
            // 132 and 156, the first gives 96 (4 tablets), the second 120 (5), and the third
            // covers the last 5.
            const int usable = t.left24 / d.portion24 * d.portion24;
            if (usable <= 0) {
                ++i;
                continue;
            }
            BareDose part = d;
            int pills = usable / d.portion24;
            // Fills the cells from Monday's first take onwards until the lot's portions are used
            // up, so each lot covers a continuous stretch of the week.
            for (int c = 0; c < 28; ++c) {
                const int take = std::min(left[std::size_t(c)], pills);
                part.cells[std::size_t(c)] = take;
                left[std::size_t(c)] -= take;
                pills -= take;
            }
            part.lot = t.lot;
            withLots.push_back(std::move(part));
            const int used = std::min(need, usable);
            need -= used;
            t.left24 -= used;
            anyLot = true;
            // What remains of a lot stays available to later doses: 108 less 96 leaves 12, enough
            // for a half. After an erase i already points at the next lot, so it is not advanced.
            if (t.left24 < 3) // less than an eighth
                lots.erase(lots.begin() + std::ptrdiff_t(i));
            else
                ++i;
        }
        int uncovered = 0;
        for (int c : left)
            uncovered += c;
        // Portions no lot could cover become a dose of their own. Its lot text is part of the
        // signature, so it must equal what the program writes for such a dose.
        if (!anyLot || uncovered > 0) {
            BareDose rest = d;
            rest.cells = left;
            rest.lot = "???????";
            withLots.push_back(std::move(rest));
        }
    }
    // Blisters of at most the patient's medications each.
    int blister = 1, inThis = 0;
    // The limit counts medications, not doses: the first dose of a medication numbers all its
    // others, which are then skipped. With 8 medications and a limit of 6, six go into blister 1
    // and two into blister 2.
    for (std::size_t i = 0; i < withLots.size(); ++i) {
        if (withLots[i].blister)
            continue;
        if (++inThis > perBlister) {
            ++blister;
            inThis = 1;
        }
        for (BareDose& other : withLots)
            if (other.med == withLots[i].med)
                other.blister = blister;
    }
    return withLots;
}

// Puts everything that must agree into one text: medication, portion as a fraction, lot, blister
// and the 28 cells. A difference in any of them makes the texts unequal, and the same texts can be
// printed.
QString signature(int med, qint64 num, qint64 den, const QString& lot, int blister, const std::array<int, 28>& cells)
{
    QString s = QStringLiteral("%1 %2/%3 %4 %5:").arg(med).arg(num).arg(den).arg(lot).arg(blister);
    for (int c : cells)
        s += QString::number(c) + u',';
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDM dm;
    if (!bench::openTempDataModule(dir, dm))
        return 1;

    const int kPatients = 200, kLines = 8, kMedications = 60, kRounds = 15;
    // Line l takes entry l, so there must be at least kLines entries, and each decimal must be one
    // amount24() knows.
    const char* posologies[] = {"1-0-1-0:D:D:1",       "1,5-0-0-0:D:D:1",     "0-0-0-1:D:D:2", "0,5-0,5-0-0:D:D:1",
                                "1-1-1-1:S:1:1010100", "0,25-0-0,33-0:D:D:1", "2-0-0-0:D:D:1", "1-0-0-1:D:D:1"};
    QSqlDatabase db = dm.mainDb();
    std::vector<int> patients;
    {
        Transaction t(db);
        for (int m = 1; m <= kMedications; ++m)
            insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                      {{QStringLiteral("idMedicamento"), m},
                       {QStringLiteral("Medicamento"), QStringLiteral("MED%1").arg(m)},
                       {QStringLiteral("Descripcion"), QStringLiteral("10 MG")},
                       {QStringLiteral("SPD"), true},
                       {QStringLiteral("Comprimido"), true},
                       {QStringLiteral("Volumen"), 1 + m % 3}});
        // Every tenth patient gets a family code shared by two: P0 and P10 have FAM0, P20 and P30
        // have FAM1. The others have none and read only their own stock.
        for (int p = 0; p < kPatients; ++p) {
            const int id = int(insertRow(
                db, DatabaseKind::Main, QStringLiteral("Paciente"),
                {{QStringLiteral("Nombre"), QStringLiteral("P%1").arg(p)},
                 {QStringLiteral("Iactivo"), 1},
                 {QStringLiteral("IConInven"), 1},
                 {QStringLiteral("NumMediporBlister"), 6},
                 {QStringLiteral("CodRelPaci"), p % 10 == 0 ? QStringLiteral("FAM%1").arg(p / 20) : QString()}}));
            patients.push_back(id);
            for (int l = 0; l < kLines; ++l) {
                // Gives ids from 1 to kMedications, so the JOIN always finds a catalogue row, and
                // eight different ones per patient: P0 gets 1, 12, 23, 34, 45, 56, 7 and 18.
                const int med = 1 + (p * 7 + l * 11) % kMedications;
                insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), id},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Dosis"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("DosisS1"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("Cantidad"), 30.0},
                           {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                           {QStringLiteral("IactTrat"), 1}});
                // The lots hold 4.5, 5.5 and 6.5 tablets and expire after the planned week. The
                // half tablets mean a dose of whole ones leaves a remainder in each lot it
                // empties.
                for (int lot = 0; lot < 3; ++lot)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id},
                               {QStringLiteral("idMedicamento"), med},
                               {QStringLiteral("IdMedicamentoReal"), med},
                               {QStringLiteral("Lote"), QStringLiteral("L%1").arg(lot)},
                               {QStringLiteral("Caducidad"), QDate(2027, 1 + lot, 28)},
                               {QStringLiteral("CantidadRestante"), 4.5 + lot}});
            }
        }
        t.commit();
    }

    // The floor's rules are checked against the program under these settings, so changing them may
    // require changing barePlan() too.
    LoadSettings s;
    s.TipoCarga = 0;
    s.iCarporLote = 1;
    const QDate monday(2026, 12, 14);
    // The week runs from Monday 14 to Sunday 20 December 2026, both days included.
    const int from = int(monday.toJulianDay()), to = from + 6;
    sqlite3* h = sqliteHandle(db);
    sqlite3_stmt* bare = sqlitePrepare(h, kBareQuery);

    // Both plans, dose by dose, before anything is timed.
    qint64 doses = 0;
    int problems = 0;
    for (int id : patients) {
        TRecarga load;
        const PlanOutcome o = PlanificarRecarga(load, LeerDatosPlanificacion(dm, id), monday, monday.addDays(6), 0, s);
        problems += int(o.problems.size());
        // The doses are kept in plan order and the lists are compared as they stand, so the floor
        // must match the program's order as well as its contents.
        QStringList program, floor;
        for (const TDosisPtr& d : load.Doses()) {
            std::array<int, 28> cells{};
            for (int c = 0; c < 28; ++c)
                cells[std::size_t(c)] = d->FDosisOriginal[std::size_t(c)];
            program << signature(d->idMedicamento, d->Porcion.numerator(), d->Porcion.denominator(), d->Lote,
                                 d->NBlisterCarga, cells);
        }
        // The floor's portions are always one part of a tablet: 8 of 24 becomes 1/3 and 24 becomes
        // 1/1, the form the program's fraction is compared in.
        for (const BareDose& d : barePlan(h, bare, id, from, to))
            floor << signature(d.med, 1, kWhole / d.portion24, QString::fromStdString(d.lot), d.blister, d.cells);
        if (program != floor) {
            std::fprintf(stderr, "patient %d: the floor's plan differs\nprogram:\n%s\nfloor:\n%s\n", id,
                         qPrintable(program.join(u'\n')), qPrintable(floor.join(u'\n')));
            return 1;
        }
        doses += load.DosisCount();
    }

    const RoundsResult r = interleave(
        kRounds,
        [&] {
            // Reading the patient's data is inside the timed part, as the query is on the floor's
            // side. Each patient gets a new TRecarga, so nothing carries over between plans.
            for (int id : patients) {
                const PatientPlanData data = LeerDatosPlanificacion(dm, id);
                TRecarga load;
                PlanificarRecarga(load, data, monday, monday.addDays(6), 0, s);
            }
        },
        [&] {
            for (int id : patients)
                barePlan(h, bare, id, from, to);
        });
    // Both the comparison and the timed rounds use this one statement, so it is released only
    // after the last round.
    sqlite3_finalize(bare);
    std::printf("planned %d patients x %d lines (3 lots per medication): %lld doses, %d lines reported, the floor's "
                "plans the same; %d rounds\n",
                kPatients, kLines, static_cast<long long>(doses), problems, kRounds);
    // The factor is 1000 / 200 = 5; dividing by kPatients turns a whole round's time into a figure
    // for one patient.
    printRounds("reading and planning per patient against the floor", r, "us", 1000.0 / kPatients);
    return 0;
}

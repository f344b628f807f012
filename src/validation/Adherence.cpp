/*
 * Works out how well patients kept to their medication, per load, per patient and per medication,
 * and stores the settings behind those figures. A load carries two lists of codes, which
 * UnirAdherencia merges into one; the blister calculation turns that into counts and a whole
 * percentage, and the summaries compare it with the patient's threshold or the general one. The
 * medication table goes another way, through the cells of the load and exact fractions. Settings
 * are shared through Preferences and AdherenciaGlobal, which storeAdherenceSettings keeps in step.
 */
#include "validation/Adherence.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/LoadPlanningTypes.h"
#include "data/PatientRemoved.h"
#include "settings/Preferences.h"
#include "validation/LoadLife.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>
#include <map>
#include <tuple>

namespace qorv {

namespace {

// The i-th value (from 0) of a ";"-list; empty past its end.
QString adhValue(const QStringList& values, int i)
{
    return i < values.size() ? values.at(i) : QString();
}

// Empty parts are kept, so positions stay true to the slots. A list that ends in ";" gives one
// more, empty value: the 28 codes written by UnirAdherencia split into 29 values.
QStringList adhValues(const QString& list)
{
    return list.split(u';');
}

// The values of a ";"-list one after another, as adhValues holds them, then
// empty ones past its end; read in place, nothing copied (a listing reads
// thousands of lists).
class AdhCursor {
public:
    // Holds a view and not a copy, so the string passed in has to outlive the cursor and stay
    // unchanged.
    explicit AdhCursor(QStringView list)
        : m_rest(list)
    {
    }
    QStringView next()
    {
        if (m_done)
            return {};
        qsizetype end = 0;
        while (end < m_rest.size() && m_rest[end] != u';')
            ++end;
        // The last value has no ";" after it, so it is handed out here and the cursor is closed.
        // "1;0;" therefore gives "1", "0", an empty value, and from then on empty ones.
        if (end == m_rest.size()) {
            m_done = true;
            return m_rest;
        }
        const QStringView value = m_rest.first(end);
        m_rest = m_rest.sliced(end + 1);
        return value;
    }
    // The next value when it is one character (every code of the lists
    // is), else 0.
    char16_t nextCode()
    {
        const QStringView value = next();
        // An empty or longer value gives 0, the null character, which is different from the code
        // "0" and matches none of the codes the callers test for.
        return value.size() == 1 ? value.front().unicode() : 0;
    }

private:
    QStringView m_rest;
    bool m_done = false;
};

// Whether a stored date is set: dbToDate(v).isValid() without its
// local-time conversion, which reads the time zone each time. A stored
// text is a date when its first ten characters are one (dbToDate reads its
// date there, and falls back on them).
bool fechaPuesta(const QVariant& v)
{
    // Values that are not text, such as a native date, take the ordinary conversion; the short way
    // below is for text.
    if (v.isNull() || v.typeId() != QMetaType::QString)
        return dbToDate(v).isValid();
    const QString text = v.toString();
    const QStringView s = QStringView(text).trimmed();
    return s.size() >= 10 && QDate::fromString(s.first(10), Qt::ISODate).isValid();
}

// p / q rounded to the nearest integer, halves to even (q > 0).
qint64 roundHalfEvenDiv(qint64 p, qint64 q)
{
    // C++ division cuts towards zero, so a negative remainder is moved up to make k the floor.
    // Then the remainder decides: 5/2 has k = 2 and a tie, and stays 2; 7/2 has k = 3 and a tie,
    // and becomes 4; -7/2 becomes k = -4 with remainder 1, a tie on an even number, and stays -4.
    qint64 k = p / q;
    qint64 r = p % q;
    if (r < 0) {
        r += q;
        --k;
    }
    if (2 * r > q || (2 * r == q && (k % 2 != 0)))
        ++k;
    return k;
}

// A null amount counts as zero. Amounts are turned into fractions before they are added, so that
// halves and thirds of a tablet do not gather rounding errors.
Fraction amountOf(const QVariant& v)
{
    return v.isNull() ? Fraction() : unidadesExactas(v.toDouble());
}

// Both arrays are read with the same index, the take of the day less one, so they must keep the
// same order and length, and the range test in takeOfDayText has to follow that length.
const char* const kTakeKeys[] = {"STR_CDESAYUNO", "STR_CCOMIDA", "STR_CMERIENDA", "STR_CCENA", "STR_CLIBRE"};
const char* const kTakeNames[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE", "LIBRE"};

QString takeOfDayText(int tomaDia)
{
    // Take 0 is the whole-day row of the medication table and gets an empty description here, like
    // any other number outside 1 to 5.
    if (tomaDia < 1 || tomaDia > 5)
        return {};
    return Lng(QLatin1String(kTakeKeys[tomaDia - 1]), QLatin1String(kTakeNames[tomaDia - 1]));
}

// The merged list of a stored load, empty unless the load is returned or
// read by a device: a helper's marks on a load nobody returned yet count
// nowhere.
QString consideredList(const QVariantMap& load)
{
    if (!fechaPuesta(rowValue(load, QStringLiteral("FechaRetornado")))
        && !fechaPuesta(rowValue(load, QStringLiteral("FechaRetornado_D"))))
        return {};
    return UnirAdherencia(rowValue(load, QStringLiteral("Adherencia")).toString(),
                          rowValue(load, QStringLiteral("Adherencia_d")).toString());
}

// A patient's loads newest first, with the two extra-take counts.
const char* const kComplianceLoadColumns =
    "SELECT R.idPaciente, R.idRecarga, R.refRecarga, R.Adherencia, R.Adherencia_d, R.UsoAlveolo, R.FechaRetornado, "
    "R.FechaRetornado_D, R.FechaInicio, R.FechaFin, "
    "(SELECT COUNT(*) FROM RecargaLinea L WHERE L.idRecarga = R.idRecarga AND L.toma5 <> 0) AS Ct5, "
    "(SELECT COUNT(*) FROM RecargaTomasRetornadas T WHERE T.idRecarga = R.idRecarga AND T.idToma = 29) "
    "AS Ct5Mal FROM Recarga R ";

// What the listing reads of a load: the patient, the three lists, the two
// return dates and the two extra-take counts, by position.
const char* const kListingLoadColumns =
    "SELECT R.idPaciente, R.Adherencia, R.Adherencia_d, R.UsoAlveolo, R.FechaRetornado, R.FechaRetornado_D, "
    "(SELECT COUNT(*) FROM RecargaLinea L WHERE L.idRecarga = R.idRecarga AND L.toma5 <> 0), "
    "(SELECT COUNT(*) FROM RecargaTomasRetornadas T WHERE T.idRecarga = R.idRecarga AND T.idToma = 29) "
    "FROM Recarga R ";

// Reads all loads of the patient without a limit in the SQL, because whether a load counts is
// known only after consideredList has looked at its dates and lists; the caller stops when it has
// enough.
std::vector<QVariantMap> complianceLoads(TDM& dm, int idPaciente)
{
    return dm.rows(QLatin1String(kComplianceLoadColumns)
                       + QStringLiteral("WHERE R.idPaciente = :p ORDER BY R.refRecarga DESC"),
                   {{QStringLiteral("p"), idPaciente}});
}

// Turns the two counts into flags: three lines with an extra take still make one extra take. A
// return noted under take 29 is taken into account only if the load has an extra take at all, so
// numToma5Mal never exceeds numToma5.
ExtraTake extraOf(const QVariantMap& load)
{
    ExtraTake e;
    e.numToma5 = rowValue(load, QStringLiteral("Ct5")).toInt() > 0 ? 1 : 0;
    e.numToma5Mal = e.numToma5 && rowValue(load, QStringLiteral("Ct5Mal")).toInt() > 0 ? 1 : 0;
    return e;
}

} // namespace

// Multiplies before dividing, in 64 bits, and cuts the decimals off: 20 of 28 is 2000 / 28 = 71,
// and 2 of 3 is 66. With nothing counted the answer is 0, which also avoids a division by zero.
int PorcentajeEntero(qint64 buenas, qint64 contadas)
{
    if (contadas <= 0)
        return 0;
    return int(buenas * 100 / contadas);
}

// Without loaded preferences the object keeps the default values of its class.
TAdherencia TAdherencia::fromPreferences()
{
    TAdherencia a;
    if (Preferences) {
        a.Por_cumpli_blister = Preferences->Por_cumpli_blister;
        a.Por_cumpli_paciente = Preferences->Por_cumpli_paciente;
        a.Num_blister_paciente = Preferences->Num_blister_paciente;
        a.Min_Toma_permitida = Preferences->Min_Toma_permitida;
    }
    return a;
}

// The threshold for one patient: the patient's own if it can be read as a number, else the general
// one for a null, blank or unreadable value. A comma is taken as a decimal point and the decimals
// are cut off, so "72,5" gives 72. A stored 0 is a value of its own and does not fall back.
int TAdherencia::PorBlisterCumpli(const QVariant& patBlisterPor) const
{
    if (patBlisterPor.isNull() || patBlisterPor.toString().trimmed().isEmpty())
        return Por_cumpli_blister;
    bool ok = false;
    const double v = patBlisterPor.toString().trimmed().replace(u',', u'.').toDouble(&ok);
    return ok ? int(v) : Por_cumpli_blister;
}

// Walks the 28 slots of both lists in step. Take 20 codes "1", 4 of "0", 2 of "4" and 2 of "-",
// with all slots in use: not delivered, 24 takes count and 20 are good, which is 83 percent;
// delivered, the two "4" count as good, so 22 of 26 make 84.
BlisterFigures TAdherencia::Calc_Datos_Adherencia_Blister(const QString& adherencia, const QString& usoAlveolo,
                                                          bool entregado)
{
    BlisterFigures f;
    if (adherencia.isEmpty())
        return f;
    AdhCursor a(adherencia);
    AdhCursor u(usoAlveolo);
    for (int i = 0; i < 28; ++i) {
        char16_t av = a.nextCode();
        char16_t uv = u.nextCode();
        // A "-" takes the slot out whatever the use list says. A use list that is empty or too
        // short leaves its slots counted, because only an explicit "0" excludes one.
        if (av == u'-')
            uv = u'0';
        // Has to come before the tests below: once changed to "1", the code counts as a good take
        // and no longer reaches the line that takes a "4" out of the count.
        if (entregado && av == u'4')
            av = u'1';
        if (uv == u'0')
            continue;
        ++f.tomas;
        if (av == u'1' || av == u'3')
            ++f.buenas;
        if (av == u'4')
            --f.tomas;
    }
    f.porcentaje = PorcentajeEntero(f.buenas, f.tomas);
    return f;
}

// Adds the extra take as one more slot, good unless it came back, and works the percentage out
// again from the new counts. With 27 good of 28, a good extra take gives 28 of 29, 96 percent; a
// returned one gives 27 of 29, 93 percent.
BlisterFigures TAdherencia::Calc_Datos_Adherencia_BlisterConT5(const ExtraTake& extra, const QString& adherencia,
                                                               const QString& usoAlveolo, bool entregado)
{
    BlisterFigures f = Calc_Datos_Adherencia_Blister(adherencia, usoAlveolo, entregado);
    f.tomas += extra.numToma5;
    f.buenas += extra.numToma5 - extra.numToma5Mal;
    f.porcentaje = PorcentajeEntero(f.buenas, f.tomas);
    return f;
}

int TAdherencia::Calc_Por_Adherencia_BlisterConT5(const ExtraTake& extra, const QString& adherencia,
                                                  const QString& usoAlveolo, bool entregado)
{
    // Without this test a load with no list but with a good extra take would be 1 of 1 and show
    // 100 percent.
    if (adherencia.isEmpty())
        return 0;
    return Calc_Datos_Adherencia_BlisterConT5(extra, adherencia, usoAlveolo, entregado).porcentaje;
}

// One shared object that callers may change through the reference. It is filled on the first call;
// if Preferences is not loaded by then, it holds the defaults until CrearAdherencia or a stored
// change replaces them.
TAdherencia& AdherenciaGlobal()
{
    static TAdherencia global = TAdherencia::fromPreferences();
    return global;
}

void CrearAdherencia()
{
    AdherenciaGlobal() = TAdherencia::fromPreferences();
}

// Checks the boxes in the order of the table and stops at the first bad one, whose name goes to
// `wrong` if the caller gave a place for it. The values are whole numbers, so an empty text or
// "80,5" is refused. Nothing is returned unless the four are right, hence no half-filled settings.
std::optional<TAdherencia> LeerParametrosAdherencia(const AdherenceParameterTexts& texts, QString* wrong)
{
    struct Box {
        const QString* text;
        const char* name;
        int min, max;
        int TAdherencia::*field;
    };
    const Box boxes[] = {
        {&texts.porCumpliPaciente, "Por_cumpli_paciente", 0, 100, &TAdherencia::Por_cumpli_paciente},
        {&texts.porCumpliBlister, "Por_cumpli_blister", 0, 100, &TAdherencia::Por_cumpli_blister},
        {&texts.numBlisterPaciente, "Num_blister_paciente", 1, 100000, &TAdherencia::Num_blister_paciente},
        {&texts.minTomaPermitida, "Min_Toma_permitida", 0, 100000, &TAdherencia::Min_Toma_permitida}};
    TAdherencia out;
    for (const Box& b : boxes) {
        bool ok = false;
        const int v = b.text->trimmed().toInt(&ok);
        if (!ok || v < b.min || v > b.max) {
            if (wrong)
                *wrong = QLatin1String(b.name);
            return std::nullopt;
        }
        out.*(b.field) = v;
    }
    return out;
}

namespace {

// The four settings into the application-wide calculator and the
// preferences, saved; whoever may change them has been checked.
bool storeAdherenceSettings(const TAdherencia& settings)
{
    // With no preferences to write to, the values live in the shared calculator only, and that
    // counts as stored.
    if (!Preferences) {
        AdherenciaGlobal() = settings;
        return true;
    }
    // Taken before the fields are overwritten, as the only copy to go back to if the save fails.
    const TAdherencia before = TAdherencia::fromPreferences();
    Preferences->Por_cumpli_blister = settings.Por_cumpli_blister;
    Preferences->Por_cumpli_paciente = settings.Por_cumpli_paciente;
    Preferences->Num_blister_paciente = settings.Num_blister_paciente;
    Preferences->Min_Toma_permitida = settings.Min_Toma_permitida;
    SavePreferences();
    // Stored is what the database holds (a workstation key the INI file
    // refused is not one of these four).
    const bool saved = Preferences->lastSave() == PreferencesSaveOutcome::Written
        || Preferences->lastSave() == PreferencesSaveOutcome::Unchanged;
    if (!saved && !Preferences->lastSaveRefused()) {
        // Not written: nothing typed stays in memory for a later save of
        // other preferences to write unasked.
        Preferences->Por_cumpli_blister = before.Por_cumpli_blister;
        Preferences->Por_cumpli_paciente = before.Por_cumpli_paciente;
        Preferences->Num_blister_paciente = before.Num_blister_paciente;
        Preferences->Min_Toma_permitida = before.Min_Toma_permitida;
    }
    // After a failure the shared calculator is filled from Preferences as they now stand, so both
    // agree again whichever way the save went wrong.
    AdherenciaGlobal() = saved ? settings : TAdherencia::fromPreferences(); // else as stored
    return saved;
}

} // namespace

// The check on the user is made here, not in storeAdherenceSettings, which also serves the change
// of the blister count open to other users. False means either that the user is no administrator
// or that the save failed.
bool GuardarParametrosAdherencia(TDM& dm, const TAdherencia& settings)
{
    if (!dm.Usuario_isAdmin())
        return false;
    return storeAdherenceSettings(settings);
}

// Merges the hand-marked list with the device's, slot by slot. A "0" in either or a "2" from the
// device gives "0"; after that the device's "4" and "-" are kept, and the rest becomes "1". So "1"
// with "2" gives "0", "0" with "-" gives "0", and "3" with "4" gives "4". If only one list is
// filled it is returned unchanged, so codes "2" and "3" can still appear in the result.
QString UnirAdherencia(const QString& adherencia, const QString& adherenciaD)
{
    if (adherencia.isEmpty() && adherenciaD.isEmpty())
        return {};
    if (adherenciaD.isEmpty())
        return adherencia;
    if (adherencia.isEmpty())
        return adherenciaD;
    AdhCursor a(adherencia);
    AdhCursor d(adherenciaD);
    QString out;
    // Room for 28 codes with a ";" after each. The result ends in ";", which AdhCursor users do
    // not notice because they read 28 values.
    out.reserve(56);
    for (int i = 0; i < 28; ++i) {
        const char16_t av = a.nextCode();
        const char16_t dv = d.nextCode();
        if (av == u'0' || dv == u'0' || dv == u'2')
            out += u"0;";
        else if (dv == u'4')
            out += u"4;";
        else if (dv == u'-')
            out += u"-;";
        else
            out += u"1;";
    }
    return out;
}

// Gives the same two flags as extraOf for a load that was not read with the count columns. The
// second query runs only when the load has an extra take.
ExtraTake uI_Adherencoatoma5(TDM& dm, int idRecarga)
{
    ExtraTake e;
    const QVariantMap p{{QStringLiteral("id"), idRecarga}};
    e.numToma5 = dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM RecargaLinea WHERE idRecarga = :id AND toma5 <> 0"),
                               p)
                     .toInt()
            > 0
        ? 1
        : 0;
    if (e.numToma5)
        e.numToma5Mal = dm.fgleerdato(
                              QStringLiteral(
                                  "SELECT COUNT(*) FROM RecargaTomasRetornadas WHERE idRecarga = :id AND idToma = 29"),
                              p)
                            .toInt()
                > 0
            ? 1
            : 0;
    return e;
}

// Defines the table that AdhMedi_CargaAdherencia fills, so it has to run first. Old fields are
// cleared before, which lets a table be set up again. IDRecarga, Idmedicamento and TomaDia
// together identify a row when amounts are added.
void AdhMedi_CreateMediAdherencia(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IDRecarga"), FieldType::Integer);
    t.addField(QStringLiteral("Fecini"), FieldType::DateTime);
    t.addField(QStringLiteral("Fecfin"), FieldType::DateTime);
    t.addField(QStringLiteral("Idmedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("TomaDia"), FieldType::Integer);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 150);
    t.addField(QStringLiteral("Desctomadia"), FieldType::WideText, 50);
    t.addField(QStringLiteral("NumPastillas_Atomar"), FieldType::Float);
    t.addField(QStringLiteral("NumPastillas_NoTomadas"), FieldType::Float);
    t.addField(QStringLiteral("Adherencia"), FieldType::Float);
    t.createDataSet();
}

// Finds how much of one medication in one slot was not taken. A returned line that names the
// medication decides, and the first such line is used; only without one does the device's code
// speak, and then for the whole amount. With neither, everything counts as taken.
Fraction AdhMedi_NoTomadas(int slot, int idMedicamento, const QStringList& returnedLines, const QString& deviceList,
                           const Fraction& atomar)
{
    for (const QString& line : returnedLines) {
        const auto m = ParseReturnedMedicationLine(line);
        if (!m || m->idMedicamento != idMedicamento)
            continue;
        const Fraction back = unidadesExactas(m->cantidad);
        // No more can come back than was due: 3 returned of 2 count as 2. Without the cap the
        // adherence could fall below zero.
        return back > atomar ? atomar : back;
    }
    // The device list covers slots 1 to 28; the extra take, slot 29, can be marked as not taken
    // only by a returned line.
    if (!deviceList.isEmpty() && slot >= 1 && slot <= 28) {
        const QString v = adhValue(adhValues(deviceList), slot - 1);
        // The take codes: "0" and "2" are bad takes; "1" and "3" good;
        // "4" and "-" are not counted against the medication.
        if (v == QLatin1String("0") || v == QLatin1String("2"))
            return atomar;
    }
    return Fraction();
}

// The percentage taken, with two decimals, worked out in whole numbers up to the last division.
// For 3 due and 1/2 not taken, p is 10000 x (3 x 2 - 1 x 1) = 50000 and q is 2 x 3 = 6, which
// rounds to 8333 and gives 83.33. With nothing due the answer is null and not 0, and that test
// also keeps q above zero.
QVariant AdherenciaMedicamento(const Fraction& atomar, const Fraction& noTomadas)
{
    if (!(atomar > Fraction()))
        return {};
    // (A - N) / A x 10000, with A = an/ad and N = nn/nd.
    const qint64 p = 10000
        * (atomar.numerator() * noTomadas.denominator() - noTomadas.numerator() * atomar.denominator());
    const qint64 q = noTomadas.denominator() * atomar.numerator();
    return double(roundHalfEvenDiv(p, q)) / 100.0;
}

// Adds up every row, the whole-day rows of take 0 included. A table filled by takes and with
// calcTodo holds each amount in both kinds of row, so its totals contain it twice.
MedicationTotals SumarAdherencia(const MemTable& table)
{
    MedicationTotals t;
    for (int r = 0; r < table.rowCount(); ++r) {
        t.atomar += amountOf(table.value(r, QStringLiteral("NumPastillas_Atomar")));
        t.noTomadas += amountOf(table.value(r, QStringLiteral("NumPastillas_NoTomadas")));
    }
    return t;
}

// Writes the number with the decimal sign of the default locale, without thousands separators and
// with up to 15 significant digits; a null stays an empty text, so it is not mistaken for 0.
QString NumeroGeneral(const QVariant& value)
{
    if (value.isNull())
        return {};
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(value.toDouble(), 'g', 15);
}

std::vector<MemTable> CeldasAdherencia(TDM& dm, int idRecarga)
{
    MemTable rec, otros, inv;
    CreateRECARGACDS(rec);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inv);
    // One table per slot: index 0 to 27 for slots 1 to 28, and index 28 for the extra take. Each
    // needs its fields before the loaders below can add rows to it.
    std::vector<MemTable> cells(29);
    for (MemTable& t : cells)
        CreateRecargacDSDet(t);
    LoadRecargasETI(dm, idRecarga, rec, otros, inv, false);
    LoadRecargasETIDet(dm, idRecarga, cells, inv, false, true);
    LoadRecargasETIDetToma5(dm, idRecarga, cells[28], inv, true);
    return cells;
}

// Adds one load to the medication table in three steps: it gathers what came back per slot, sums
// the due and not taken amounts per medication and take, and writes those sums to the rows.
// Amounts are added to a row that exists already, so calling it twice for the same load on the
// same table counts the load twice.
void AdhMedi_CargaAdherenciaSoloAdhe(TDM& dm, int idRecarga, bool porTomas, bool calcTodo,
                                     const std::vector<MemTable>& cells, MemTable& table)
{
    const auto found = dm.rows(
        QStringLiteral("SELECT FechaInicio, FechaFin, Adherencia_d FROM Recarga WHERE idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (found.empty())
        return;
    const QVariantMap& load = found.front();
    const QString device = rowValue(load, QStringLiteral("Adherencia_d")).toString();
    // What came back, by slot number, as the lines of the comment text; AdhMedi_NoTomadas looks
    // for the medication in them. Both kinds of line end are accepted.
    std::map<int, QStringList> returned;
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT idToma, Comentario FROM RecargaTomasRetornadas WHERE idRecarga = :id"),
                 {{QStringLiteral("id"), idRecarga}}))
        returned[rowValue(r, QStringLiteral("idToma")).toInt()] =
            rowValue(r, QStringLiteral("Comentario")).toString().split(QRegularExpression(QStringLiteral("\r\n|\n")));

    struct Sums {
        Fraction atomar, noTomadas;
        QString medicamento;
        int order = 0;
    };
    // Key: (medication, take of the day); the order of first appearance is kept.
    std::map<std::pair<int, int>, Sums> sums;
    int order = 0;
    // Adds to the sum of a medication and take. The map sorts by its key, so the number given at
    // the first appearance is what later restores the order of the cells; the name, too, is the
    // one seen first.
    const auto add = [&](int med, int tomaDia, const QString& name, const Fraction& a, const Fraction& n) {
        auto [it, isNew] = sums.try_emplace({med, tomaDia});
        if (isNew) {
            it->second.medicamento = name;
            it->second.order = order++;
        }
        it->second.atomar += a;
        it->second.noTomadas += n;
    };
    for (int s = 1; s <= 29 && s <= int(cells.size()); ++s) {
        const MemTable& cell = cells[size_t(s - 1)];
        // The take of the day repeats every four slots: slot 1 gives 1, slot 4 gives 4, slot 5
        // gives 1 again and slot 28 gives 4. Slot 29 is take 5. Without porTomas everything goes
        // to take 0, the whole day.
        const int tomaDia = !porTomas ? 0 : (s == 29 ? 5 : (s - 1) % 4 + 1);
        const QStringList lines = returned.count(s) ? returned[s] : QStringList();
        // One medication in several rows of a cell (two lots) is one amount
        // of that cell, and what came back of it counts once.
        std::vector<std::pair<int, std::pair<Fraction, QString>>> meds;
        for (int r = 0; r < cell.rowCount(); ++r) {
            const int med = cell.value(r, QStringLiteral("Idmedicamento")).toInt();
            const Fraction q = amountOf(cell.value(r, QStringLiteral("Cantidad")));
            QString name = cell.value(r, QStringLiteral("MedicamentoL")).toString();
            if (name.isEmpty())
                name = cell.value(r, QStringLiteral("Medicamento")).toString();
            // Rows of the same medication are joined before the returned amount is looked up. With
            // two lots of 1 and a return of 1, that gives 2 due and 1 not taken; looked up per
            // row, the return would be counted for both.
            auto it = std::find_if(meds.begin(), meds.end(), [med](const auto& m) { return m.first == med; });
            if (it == meds.end())
                meds.push_back({med, {q, name}});
            else
                it->second.first += q;
        }
        for (const auto& [med, v] : meds) {
            const Fraction atomar = v.first;
            const Fraction noTomadas = AdhMedi_NoTomadas(s, med, lines, device, atomar);
            add(med, tomaDia, v.second, atomar, noTomadas);
            // Adds the whole-day row beside the row of the take. Without porTomas the call above
            // has already used take 0, and a second one would double the amounts.
            if (calcTodo && porTomas)
                add(med, 0, v.second, atomar, noTomadas);
        }
    }
    std::vector<std::pair<std::pair<int, int>, Sums>> ordered(sums.begin(), sums.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    for (auto& [key, s] : ordered) {
        const auto [med, tomaDia] = key;
        int row = table.locate(
            QStringList{QStringLiteral("IDRecarga"), QStringLiteral("Idmedicamento"), QStringLiteral("TomaDia")},
            QVariantList{idRecarga, med, tomaDia});
        Fraction a = s.atomar, n = s.noTomadas;
        if (row < 0) {
            row = table.append({{QStringLiteral("IDRecarga"), idRecarga},
                                {QStringLiteral("Fecini"), rowValue(load, QStringLiteral("FechaInicio"))},
                                {QStringLiteral("Fecfin"), rowValue(load, QStringLiteral("FechaFin"))},
                                {QStringLiteral("Idmedicamento"), med},
                                {QStringLiteral("TomaDia"), tomaDia},
                                {QStringLiteral("Medicamento"), s.medicamento},
                                {QStringLiteral("Desctomadia"), takeOfDayText(tomaDia)}});
        } else {
            // The row is there from an earlier call: its amounts join the new ones, and the
            // percentage below is worked out from the totals, not as an average of percentages.
            a += amountOf(table.value(row, QStringLiteral("NumPastillas_Atomar")));
            n += amountOf(table.value(row, QStringLiteral("NumPastillas_NoTomadas")));
        }
        table.setValues(row,
                        {{QStringLiteral("NumPastillas_Atomar"), a.toDouble()},
                         {QStringLiteral("NumPastillas_NoTomadas"), n.toDouble()},
                         {QStringLiteral("Adherencia"), AdherenciaMedicamento(a, n)}});
    }
}

void AdhMedi_CargaAdherencia(TDM& dm, int idRecarga, bool porTomas, bool calcTodo, MemTable& table)
{
    // An unknown load leaves the table as it is, and the costly loading of its 29 cells is spared.
    if (dm.fgleerdato(QStringLiteral("SELECT idRecarga FROM Recarga WHERE idRecarga = :id"),
                      {{QStringLiteral("id"), idRecarga}})
            .isNull())
        return;
    AdhMedi_CargaAdherenciaSoloAdhe(dm, idRecarga, porTomas, calcTodo, CeldasAdherencia(dm, idRecarga), table);
}

namespace {

// The patient's fields of the summary; the category is read when the row
// does not carry it.
PatientComplianceSummary summaryHeader(const QVariantMap& patient)
{
    PatientComplianceSummary s;
    s.idPaciente = rowValue(patient, QStringLiteral("IDPaciente")).toInt();
    s.refPaciente = rowValue(patient, QStringLiteral("refPaciente")).toString();
    s.nombre = rowValue(patient, QStringLiteral("Nombre")).toString();
    s.jCumpliBlister = rowValue(patient, QStringLiteral("JCumpliBlister"));
    // A blank threshold becomes null, so the row shows plainly that the patient has none and
    // PorBlisterCumpli falls back on the general one.
    if (s.jCumpliBlister.toString().trimmed().isEmpty())
        s.jCumpliBlister = QVariant();
    s.notasPaciente = rowValue(patient, QStringLiteral("NotasCumplimiento")).toString();
    if (patient.contains(QStringLiteral("Categoria")))
        s.categoria = rowValue(patient, QStringLiteral("Categoria")).toString();
    return s;
}

// The figures of a patient's considered loads (newest first, at most the
// limit), against the patient's threshold.
std::optional<PatientComplianceSummary> summarise(PatientComplianceSummary s, const TAdherencia& calc,
                                                  const std::vector<BlisterFigures>& loads)
{
    // A patient without a considered load has no summary, which is different from one with 0
    // percent.
    if (loads.empty())
        return std::nullopt;
    const int threshold = calc.PorBlisterCumpli(s.jCumpliBlister);
    int counted = 0, compliant = 0;
    qint64 tomas = 0, buenas = 0;
    for (const BlisterFigures& f : loads) {
        ++counted;
        tomas += f.tomas;
        buenas += f.buenas;
        // The first entry is the newest load. The second is compared with it once: 3 when the
        // newest is higher, 2 when it is lower, 4 when both are equal. With a single load the
        // field keeps its initial value.
        if (counted == 1)
            s.porUltimoCumpli = f.porcentaje;
        else if (counted == 2)
            s.colorMejoraReal = s.porUltimoCumpli > f.porcentaje ? 3 : (s.porUltimoCumpli < f.porcentaje ? 2 : 4);
        if (f.porcentaje >= threshold)
            ++compliant;
    }
    // Two different views: the share of loads that reach the threshold, and the share of good
    // takes over all loads together. With a threshold of 80 and loads of 90, 70 and 85, two of
    // three comply, so porCumpli is 66 and its colour is 0.
    s.porCumpli = PorcentajeEntero(compliant, counted);
    s.porCumpliTomas = PorcentajeEntero(buenas, tomas);
    s.colorCumpliReal = s.porCumpli >= threshold ? 1 : 0;
    s.colorCumpliTomasReal = s.porCumpliTomas >= threshold ? 1 : 0;
    return s;
}

// The figures of the newest `limit` considered loads of each patient whose
// loads `q` reads (kListingLoadColumns, grouped by patient, newest first),
// added to `out`. Only the considered loads within the limit are figured;
// the rest of a patient's rows are passed over as they come.
void figureLoads(QSqlQuery& q, int limit, QHash<int, std::vector<BlisterFigures>>& out)
{
    int currentId = 0;
    std::vector<BlisterFigures>* current = nullptr;
    while (q.next()) {
        const int id = q.value(0).toInt();
        // The pointer leads into the hash and is only good until the next insertion, so it is
        // fetched again at each change of patient, which is also the only place that inserts.
        if (!current || id != currentId) {
            currentId = id;
            current = &out[id];
        }
        if (int(current->size()) >= limit)
            continue;
        // Only the ordinary return date makes a load delivered, and so its "4" codes good; a load
        // with just the device's date is considered but its "4" codes are left out.
        const bool entregado = fechaPuesta(q.value(4));
        if (!entregado && !fechaPuesta(q.value(5)))
            continue;
        const QString merged = UnirAdherencia(q.value(1).toString(), q.value(2).toString());
        // A returned load without any list is passed over and does not use up a place within the
        // limit.
        if (merged.isEmpty())
            continue;
        ExtraTake extra;
        // The same two flags as extraOf, read by position here.
        extra.numToma5 = q.value(6).toInt() > 0 ? 1 : 0;
        extra.numToma5Mal = extra.numToma5 && q.value(7).toInt() > 0 ? 1 : 0;
        current->push_back(
            TAdherencia::Calc_Datos_Adherencia_BlisterConT5(extra, merged, q.value(3).toString(), entregado));
    }
}

} // namespace

// The case of one patient, sent through the listing code so that both screens show the same
// figures; empty when the patient has no considered load.
std::optional<PatientComplianceSummary> ResumenCumplimientoPaciente(TDM& dm, const TAdherencia& calc,
                                                                    const QVariantMap& patient, int limit)
{
    std::vector<PatientComplianceSummary> one = ResumenesCumplimiento(dm, calc, {patient}, limit);
    if (one.empty())
        return std::nullopt;
    return std::move(one.front());
}

std::vector<PatientComplianceSummary> ResumenesCumplimiento(TDM& dm, const TAdherencia& calc,
                                                            const std::vector<QVariantMap>& patients, int limit)
{
    // The categories once, not a query per patient, and only when a
    // patient row does not carry its category already.
    std::optional<QHash<QString, QString>> categories;
    const auto categoryOf = [&](const QVariantMap& p) {
        if (!categories) {
            categories.emplace();
            for (const QVariantMap& c :
                 dm.rows(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0"), {}))
                categories->insert(rowValue(c, QStringLiteral("Codigo")).toString(),
                                   rowValue(c, QStringLiteral("Descripcion")).toString());
        }
        return categories->value(rowValue(p, QStringLiteral("CodCategoria")).toString());
    };
    // Every listed patient's loads in a few queries (a bounded number of
    // bound ids each), grouped by patient, newest first, figured as they
    // are read.
    QHash<int, std::vector<BlisterFigures>> loads;
    // Keeps the number of bound values per statement limited: 1200 patients make three queries of
    // 500, 500 and 200 ids. The names start again at p0 in each, with a fresh parameter map.
    constexpr qsizetype kIdsPerQuery = 500;
    for (qsizetype from = 0; from < qsizetype(patients.size()); from += kIdsPerQuery) {
        QStringList marks;
        QVariantMap params;
        for (qsizetype i = from; i < std::min<qsizetype>(from + kIdsPerQuery, patients.size()); ++i) {
            const QString name = QStringLiteral("p%1").arg(i - from);
            marks << u':' + name;
            params.insert(name, rowValue(patients[i], QStringLiteral("IDPaciente")).toInt());
        }
        const QString sql = QLatin1String(kListingLoadColumns) + QStringLiteral("WHERE R.idPaciente IN (")
            + marks.join(u',') + QStringLiteral(") ORDER BY R.idPaciente, R.refRecarga DESC");
        QSqlQuery q = runQuery(dm.mainDb(), sql, params);
        figureLoads(q, limit, loads);
    }
    std::vector<PatientComplianceSummary> out;
    // The result follows the order of `patients`, whatever order the queries used, and leaves out
    // those for whom no load was found or considered.
    for (const QVariantMap& p : patients) {
        PatientComplianceSummary s = summaryHeader(p);
        if (!p.contains(QStringLiteral("Categoria")))
            s.categoria = categoryOf(p);
        const auto it = loads.constFind(s.idPaciente);
        if (it == loads.constEnd())
            continue;
        if (auto done = summarise(std::move(s), calc, *it))
            out.push_back(std::move(*done));
    }
    return out;
}

// Chooses the loads by the same rules as figureLoads but returns a row for each, newest first.
// Loads without a merged list are skipped before the limit is tested, so with a limit of 5 the
// five newest considered loads come back even if others lie between them.
std::vector<LoadComplianceRow> CargasCumplimientoPaciente(TDM& dm, const TAdherencia& calc, int idPaciente,
                                                          const QVariant& jCumpliBlister, int limit)
{
    std::vector<LoadComplianceRow> out;
    for (const QVariantMap& load : complianceLoads(dm, idPaciente)) {
        const QString merged = consideredList(load);
        if (merged.isEmpty())
            continue;
        if (int(out.size()) >= limit)
            break;
        const bool entregado = fechaPuesta(rowValue(load, QStringLiteral("FechaRetornado")));
        LoadComplianceRow r;
        r.idPaciente = idPaciente;
        r.idBlister = rowValue(load, QStringLiteral("idRecarga")).toInt();
        r.refRecarga = rowValue(load, QStringLiteral("refRecarga")).toInt();
        r.finicio = dbToDate(rowValue(load, QStringLiteral("FechaInicio")));
        r.ffin = dbToDate(rowValue(load, QStringLiteral("FechaFin")));
        r.porCumpli = TAdherencia::Calc_Por_Adherencia_BlisterConT5(
            extraOf(load), merged, rowValue(load, QStringLiteral("UsoAlveolo")).toString(), entregado);
        r.colorCumpliReal = calc.cumple(r.porCumpli, jCumpliBlister) ? 1 : 0;
        // The threshold goes with each row, so that a line can be drawn at the height the colour
        // was judged by.
        r.lineaControl = calc.PorBlisterCumpli(jCumpliBlister);
        out.push_back(r);
    }
    return out;
}

// Each filter that is given narrows the list; with none, the patients all come back. The condition
// 1 = 1 lets every filter begin with AND, and the values are bound and not written into the text.
// The category is read along, which spares ResumenesCumplimiento its own query for it.
std::vector<QVariantMap> PacientesCumplimiento(TDM& dm, std::optional<int> codCategoria, const QString& refPaciente,
                                               std::optional<int> idPaciente)
{
    QString sql = QStringLiteral(
        "SELECT P.IDPaciente, P.refPaciente, P.Nombre, P.CodCategoria, P.JCumpliBlister, P.NotasCumplimiento, "
        "(SELECT T.Descripcion FROM TabMaestras T WHERE T.CodTab = 0 AND T.Codigo = P.CodCategoria) AS Categoria "
        "FROM Paciente P WHERE 1 = 1");
    QVariantMap params;
    if (codCategoria) {
        sql += QStringLiteral(" AND P.CodCategoria = :c");
        params.insert(QStringLiteral("c"), *codCategoria);
    }
    if (!refPaciente.isEmpty()) {
        sql += QStringLiteral(" AND P.refPaciente = :r");
        params.insert(QStringLiteral("r"), refPaciente);
    }
    if (idPaciente) {
        sql += QStringLiteral(" AND P.IDPaciente = :id");
        params.insert(QStringLiteral("id"), *idPaciente);
    }
    sql += QStringLiteral(" ORDER BY P.IDPaciente");
    return dm.rows(sql, params);
}

namespace {

// The part shared by both ways of saving: the row to change and the values read before the edit.
// The caller adds the new values.
RowEdit edicionCumplimiento(int idPaciente, const QVariantMap& leido)
{
    RowEdit e;
    e.table = QStringLiteral("Paciente");
    e.where = QStringLiteral("idPaciente = :p");
    e.keys = {{QStringLiteral("p"), idPaciente}};
    e.read = leido;
    return e;
}

} // namespace

// Reads the three fields that the compliance edits can change; an unknown patient gives an empty
// map.
QVariantMap LeerCumplimientoPaciente(TDM& dm, int idPaciente)
{
    const auto rows = dm.rows(QStringLiteral("SELECT JCumpliBlister, TTomasVal, NotasCumplimiento FROM Paciente "
                                             "WHERE idPaciente = :p"),
                              {{QStringLiteral("p"), idPaciente}});
    return rows.empty() ? QVariantMap() : rows.front();
}

// Saves the notes alone. A user who is no administrator gets Unchanged and nothing is written. The
// two other fields are taken out of the values read, so this edit is about the notes and nothing
// else.
RowEditOutcome GuardarNotasCumplimiento(TDM& dm, int idPaciente, const QVariantMap& leido, const QString& notas)
{
    if (!dm.Usuario_isAdmin())
        return RowEditOutcome::Unchanged;
    RowEdit e = edicionCumplimiento(idPaciente, leido);
    e.read.remove(QStringLiteral("JCumpliBlister"));
    e.read.remove(QStringLiteral("TTomasVal"));
    e.edited = {{QStringLiteral("NotasCumplimiento"), notas}};
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    // A patient pseudonymised elsewhere meanwhile is as one gone.
    if (PacienteEliminado(db, idPaciente))
        return RowEditOutcome::Deleted;
    const RowEditOutcome o = saveRowEdit(db, e).outcome;
    t.commit();
    return o;
}

QString CumplimientoCambiadoFueraTexto()
{
    return Lng(
        QStringLiteral("WRN_CUMPLIMIENTO_CAMBIADO_EN_OTRO_PUESTO"),
        QStringLiteral("EL CUMPLIMIENTO DE ESTE PACIENTE SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                       "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
}

namespace {

// Stores the patient's values and then the settings, inside one transaction where that is
// possible. Each early return leaves without a commit, and an exception goes on to the caller,
// which restores the count in memory.
CambioResultado cambiarCumplimiento(TDM& dm, int idPaciente, const QVariant& umbral, const QVariant& ventana,
                                    const CambioCumplimiento& c, const TAdherencia& settings)
{
    CambioResultado out;
    // One CAMBIAR, one decision: the patient's values and the blister count
    // are stored together or not at all, so that a count changed at another
    // workstation never leaves the patient's values stored behind a message
    // that says nothing was. The preferences join this transaction when
    // they live on the same connection, as they do in the program.
    QSqlDatabase db = dm.mainDb();
    Transaction both(db);
    // Nothing for a patient deleted or pseudonymised elsewhere meanwhile.
    RechazarSiPacienteEliminado(db, idPaciente);
    RowEdit e = edicionCumplimiento(idPaciente, c.leido);
    e.edited = {{QStringLiteral("JCumpliBlister"), umbral},
                {QStringLiteral("TTomasVal"), ventana},
                {QStringLiteral("NotasCumplimiento"), c.notas}};
    if (saveRowEdit(db, e).refused()) {
        out.changedElsewhere = true;
        return out;
    }
    // Joined means that writing the preferences falls inside this transaction, or that there are
    // none to write.
    const bool joined = !Preferences || Preferences->connectionName() == db.connectionName();
    if (!joined) {
        // Apart, the count would wait on this transaction's lock: the
        // patient's values go first, on their own.
        both.commit();
    }
    // In the separate case the patient's values are committed by now, so `saved` then speaks of
    // the settings only.
    out.saved = storeAdherenceSettings(settings);
    if (joined && Preferences
        && (Preferences->lastSave() == PreferencesSaveOutcome::ChangedElsewhere
            || Preferences->lastSave() == PreferencesSaveOutcome::Failed)) {
        out.saved = false;
        return out; // nothing of this CAMBIAR stays
    }
    // The separate case has committed earlier, and a second commit must not follow.
    if (both.active())
        both.commit();
    return out;
}

} // namespace

// Joins the fixed message and the reason: the one given, or the general text about the preferences
// when it is empty.
QString CumplimientoNoGuardadoTexto(const QString& motivo)
{
    const QString no = Lng(
        QStringLiteral("ERR_CUMPLIMIENTO_NO_GUARDADO"),
        QStringLiteral("NO SE HAN PODIDO GUARDAR LOS PARAMETROS DE CUMPLIMIENTO Y NO SE HA GUARDADO NADA"));
    const QString why = !motivo.isEmpty()
        ? motivo
        : Lng(QStringLiteral("ERR_PREFERENCIAS_NO_GUARDADAS"),
              QStringLiteral("LAS PREFERENCIAS DEL PROGRAMA NO SE HAN PODIDO ESCRIBIR EN LA "
                             "BASE DE DATOS"));
    return no + QStringLiteral(": ") + why;
}

// Checks the boxes first and writes only when all that apply are right, so a wrong box changes
// nothing. A user who is no administrator saves just the count, without touching the patient's
// row. An administrator's change goes through cambiarCumplimiento, whose exceptions end up here as
// an error text.
CambioResultado CambiarCumplimientoPaciente(TDM& dm, int idPaciente, const CambioCumplimiento& c)
{
    CambioResultado out;
    // The patient's threshold, take window and notes are the
    // administrator's to change; the number of blisters considered is
    // everyone's, so another user's CAMBIAR checks and saves only that.
    const bool admin = dm.Usuario_isAdmin();
    // Each box: empty allowed (null), else a number within bounds. The
    // percentage is the patient record's own and reads as every number
    // field does (decimal comma or point); the counts are whole.
    struct Box {
        const QString* text;
        const char* name;
        int min, max;
        bool emptyAllowed;
        bool whole;
        QVariant value;
    };
    // The order matters: the count is picked out as boxes[2], and the first two go to the
    // patient's row by position.
    Box boxes[] = {{&c.porCumpliBlister, "PorCumpliblister", 0, 100, true, false, {}},
                   {&c.tTomasVal, "TTomasVal", 0, 100000, true, true, {}},
                   {&c.numBlisterPorPaciente, "NumBlisterPorPaciente", 1, 100000, false, true, {}}};
    for (Box& b : boxes) {
        if (!admin && &b != &boxes[2])
            continue;
        const QString t = b.text->trimmed();
        // The value stays a null, which is stored as such; for the threshold this means that the
        // general one applies to the patient again.
        if (t.isEmpty() && b.emptyAllowed)
            continue;
        const std::optional<double> v = NumeroTecleado(t);
        // A whole-number box refuses a fraction by comparing it with its floor: 2.5 against 2
        // fails, 3 against 3 passes. The percentage may have decimals and is kept as a double.
        if (!v || *v < b.min || *v > b.max || (b.whole && *v != std::floor(*v))) {
            out.wrongBox = QLatin1String(b.name);
            return out;
        }
        b.value = b.whole ? QVariant(int(*v)) : QVariant(*v);
    }
    // Only the blister count is this screen's: the other settings stay as
    // the preferences hold them, never put back from an older copy.
    TAdherencia settings = Preferences ? TAdherencia::fromPreferences() : AdherenciaGlobal();
    // This box is checked for every user, so here it holds a whole number from 1 to 100000.
    settings.Num_blister_paciente = boxes[2].value.toInt();
    if (!admin) {
        out.saved = storeAdherenceSettings(settings);
        return out;
    }
    // Taken before the change, because storeAdherenceSettings writes the new count into the
    // preferences in memory before the database can refuse it.
    const int countBefore = Preferences ? Preferences->Num_blister_paciente : AdherenciaGlobal().Num_blister_paciente;
    try {
        return cambiarCumplimiento(dm, idPaciente, boxes[0].value, boxes[1].value, c, settings);
    } catch (const std::exception& e) {
        // Nothing of it stays (the transaction rolled back): neither does
        // the count in memory.
        if (Preferences)
            Preferences->Num_blister_paciente = countBefore;
        AdherenciaGlobal().Num_blister_paciente = countBefore;
        out.error = QString::fromUtf8(e.what());
        LogWrite(QStringLiteral(": ERROR: CUMPLIMIENTO: ") + out.error);
        return out;
    }
}

} // namespace qorv

/*
 * Answers whether a patient's treatment or stock already covers a medication when his next load
 * starts, and moves his lines and stock from one medication to another. SiguienteRefRecarga gives
 * the date against which line ends are measured. TreatmentCover reads that date and the active
 * lines once on construction, reads the stock at the first question the lines do not settle, and
 * remembers group lookups, so one object can serve many questions.
 * ComprobarTratamientosMedicamento builds one for a single question. The database writes here are
 * the two updates of ComprobarDatosMedicamento, made in one transaction.
 */
#include "patients/TreatmentChecks.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

namespace qorv {

namespace {

QVariantMap byId(int id)
{
    return {{QStringLiteral("p"), id}};
}

// The medication and end of each active line: all any question here reads.
std::vector<QVariantMap> activeLines(TDM& dm, int idPaciente, bool newestFirst)
{
    // The order matters because callers that look for a match return the first one: TreatmentCover
    // prefers the line started last, TratamientoPorCodigoSeis the lowest id.
    return dm.rows(QStringLiteral("SELECT idMedicamento, Fin FROM SPD WHERE idPaciente = :p AND IactTrat = 1")
                       + (newestFirst ? QStringLiteral(" ORDER BY Inicio DESC, id") : QStringLiteral(" ORDER BY id")),
                   byId(idPaciente));
}

// The first six characters of a code written as text, for the six-digit
// national codes that stand for a seven-digit one.
bool sixDigitMatch(int lineMed, int givenMed)
{
    // A line holding 123456 matches a given 1234567. It does not work the other way round: a line
    // with seven digits fails the size test whatever is given.
    const QString line = QString::number(lineMed);
    return line.size() == 6 && QString::number(givenMed).left(6) == line;
}

} // namespace

QDate SiguienteRefRecarga(TDM& dm, int idPaciente, const QDate& hoy)
{
    const QVariant ref = dm.fgleerdato(QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p"),
                                       byId(idPaciente));
    if (ref.isNull())
        return hoy;
    // Several loads may share the highest reference; the one with the highest idRecarga decides.
    const QDate fin = dbToDate(dm.fgleerdato(
        QStringLiteral(
            "SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r ORDER BY idRecarga DESC LIMIT 1"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}}));
    // An end on 14 March gives 15 March. A load without a valid end falls back to today, like a
    // patient without loads.
    return fin.isValid() ? fin.addDays(1) : hoy;
}

bool HayTratamientoVigente(TDM& dm, int idPaciente, int idMedicamento, const AskNewTreatment& ask, const QDate& hoy)
{
    const QDate next = SiguienteRefRecarga(dm, idPaciente, hoy);
    bool covers = false, openEnded = false, endsEarly = false;
    // All lines are read before deciding, since one open-ended line anywhere in the list makes the
    // question below unnecessary.
    for (const QVariantMap& l : activeLines(dm, idPaciente, false)) {
        if (rowValue(l, "idMedicamento").toInt() != idMedicamento)
            continue;
        const QDate fin = dbToDate(rowValue(l, "Fin"));
        if (!fin.isValid()) {
            openEnded = covers = true;
        } else if (fin >= next) {
            covers = true;
        } else {
            endsEarly = true;
        }
    }
    // Asked even when another dated line covers the start. With the next load on 15 March and
    // lines ending on 10 and 30 March, both covers and endsEarly are set; a no returns true at
    // once, and a yes returns covers, also true here.
    if (!openEnded && endsEarly) {
        const QString question =
            Lng(QStringLiteral("WRN_TRAT_HAY_TRATAMIENTO_1"),
                QStringLiteral("HAY TRATAMIENTOS PARA EL MEDICAMENTO QUE FINALIZAN ANTES DE LA PROXIMA CARGA "))
            + QStringLiteral(" : ") + next.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("\n\r\n\r")
            + Lng(QStringLiteral("WRN_TRAT_HAY_TRATAMIENTO_2"),
                  QStringLiteral("¿QUIERE CREAR UN NUEVO TRATAMIENTO PARA EL MEDICAMENTO?"));
        // Without a callback the answer counts as no, so the function returns true.
        const bool yes = ask ? ask(question) : false;
        if (!yes)
            return true;
    }
    return covers;
}

int ComprobarTratamientosMedicamento(TDM& dm, int idPaciente, int idMedicamento, const QString& grupo,
                                     int iGrupoHomogeneo, const QDate& hoy)
{
    return TreatmentCover(dm, idPaciente, hoy).covering(idMedicamento, grupo, iGrupoHomogeneo);
}

TreatmentCover::TreatmentCover(TDM& dm, int idPaciente, const QDate& hoy)
    : m_dm(dm)
    , m_idPaciente(idPaciente)
    , m_next(SiguienteRefRecarga(dm, idPaciente, hoy))
    , m_lines(activeLines(dm, idPaciente, true))
{
}

QString TreatmentCover::groupOfGroups(const QString& grupo)
{
    if (grupo.isEmpty())
        return QString();
    const auto known = m_groupOfGroups.constFind(grupo);
    if (known != m_groupOfGroups.constEnd())
        return *known;
    const QString g = m_dm.fgleerdato(QStringLiteral("SELECT IDAgruAgru FROM MediAgru WHERE IDMedAgru = :g"),
                                      {{QStringLiteral("g"), grupo}})
                          .toString();
    // An empty result is kept as well, so a group that belongs to no group of groups is looked up
    // once only.
    m_groupOfGroups.insert(grupo, g);
    return g;
}

// Nothing for a medication the catalogue does not hold.
std::optional<QString> TreatmentCover::medicationGroup(int idMedicamento)
{
    // The cached value has two kinds of nothing: no value for a medication outside the catalogue,
    // an empty text for one that has no group.
    const auto known = m_medicationGroup.constFind(idMedicamento);
    if (known != m_medicationGroup.constEnd())
        return *known;
    const auto r = m_dm.rows(QStringLiteral("SELECT IdMedAgru AS IDMedAgru FROM Medicamento WHERE idMedicamento = :m"),
                             {{QStringLiteral("m"), idMedicamento}});
    const std::optional<QString> g = r.empty()
        ? std::nullopt
        : std::optional<QString>(r.front().value(QStringLiteral("IDMedAgru")).toString());
    m_medicationGroup.insert(idMedicamento, g);
    return g;
}

// Tries every test on one line before going to the next, so a newer line of the same group is
// returned ahead of an older line with the very same medication. The given id comes back both for
// an exact match and for no match, so the result alone does not tell these apart.
int TreatmentCover::covering(int idMedicamento, const QString& grupo, int iGrupoHomogeneo)
{
    for (const QVariantMap& l : m_lines) {
        const QDate fin = dbToDate(rowValue(l, "Fin"));
        // A line ending on the day of the next load still covers it; a line without an end is not
        // skipped.
        if (fin.isValid() && fin < m_next)
            continue;
        const int med = rowValue(l, "idMedicamento").toInt();
        if (med == idMedicamento)
            return idMedicamento;
        if (sixDigitMatch(med, idMedicamento))
            return med;
        if (!grupo.isEmpty()) {
            const std::optional<QString> g = medicationGroup(med);
            if (g) {
                if (iGrupoHomogeneo == 0 && !g->isEmpty() && *g == grupo)
                    return med;
                // Both groups of groups must be known: two empty ones would compare equal and
                // match unrelated medicines.
                if (iGrupoHomogeneo == 1) {
                    const QString gg = groupOfGroups(*g);
                    const QString givenGroups = groupOfGroups(grupo);
                    if (!gg.isEmpty() && !givenGroups.isEmpty() && gg == givenGroups)
                        return med;
                }
            }
        }
    }

    // Kept for later calls. The join brings in the end date of the patient's lines for the stock's
    // medication, active or not, so a stock row appears once for each such line.
    if (!m_stock) {
        m_stock = m_dm.rows(QStringLiteral("SELECT I.idMedicamento AS Med, I.IDMedicamentoReal AS Real, S.Fin AS Fin "
                                           "FROM Inventario I INNER JOIN SPD S ON I.idMedicamento = S.idMedicamento "
                                           "AND I.idPaciente = S.idPaciente WHERE I.idPaciente = :p "
                                           "ORDER BY I.idInventario"),
                            byId(m_idPaciente));
    }
    for (const QVariantMap& s : *m_stock) {
        const QDate fin = dbToDate(s.value(QStringLiteral("Fin")));
        if (fin.isValid() && fin < m_next)
            continue;
        // The comparison is with the medication really in stock, but the id returned is that of
        // the treatment it is assigned to.
        const int real = s.value(QStringLiteral("Real")).toInt();
        if (real == idMedicamento)
            return s.value(QStringLiteral("Med")).toInt();
        if (!grupo.isEmpty() && iGrupoHomogeneo == 0) {
            const std::optional<QString> g = medicationGroup(real);
            if (g && *g == grupo)
                return s.value(QStringLiteral("Med")).toInt();
        }
    }
    return idMedicamento;
}

int TratamientoPorCodigoSeis(TDM& dm, int idPaciente, int idMedicamento)
{
    for (const QVariantMap& l : activeLines(dm, idPaciente, false)) {
        const int med = rowValue(l, "idMedicamento").toInt();
        if (sixDigitMatch(med, idMedicamento))
            return med;
    }
    return -99999;
}

int ComprobarDatosMedicamento(TDM& dm, int idPaciente, int viejo, int nuevo, const std::function<void(int)>& completar)
{
    const auto med = dm.rows(QStringLiteral("SELECT Definido AS Definido FROM Medicamento WHERE idMedicamento = :m"),
                             {{QStringLiteral("m"), nuevo}});
    // Done before the transaction opens, so no update is pending while the callback runs. A null
    // Definido counts as zero; a medication missing from the catalogue does not trigger the call.
    if (!med.empty() && med.front().value(QStringLiteral("Definido")).toInt() == 0 && completar)
        completar(nuevo);
    QSqlDatabase db = dm.mainDb();
    // Covers both updates, so that treatment lines and stock rows do not end up under different
    // medications.
    Transaction tx(db);
    const QVariantMap p{{QStringLiteral("p"), idPaciente}, {QStringLiteral("o"), viejo}, {QStringLiteral("n"), nuevo}};
    runQuery(db, QStringLiteral("UPDATE SPD SET idMedicamento = :n WHERE idPaciente = :p AND idMedicamento = :o"), p);
    runQuery(
        db, QStringLiteral("UPDATE Inventario SET idMedicamento = :n WHERE idPaciente = :p AND idMedicamento = :o"), p);
    tx.commit();
    return 0;
}

} // namespace qorv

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

std::vector<QVariantMap> activeLines(TDM& dm, int idPaciente, bool newestFirst)
{
    return dm.rows(QStringLiteral("SELECT * FROM SPD WHERE idPaciente = :p AND IactTrat = 1")
                       + (newestFirst ? QStringLiteral(" ORDER BY Inicio DESC, id") : QStringLiteral(" ORDER BY id")),
                   byId(idPaciente));
}

// The first six characters of a code written as text, for the six-digit
// national codes that stand for a seven-digit one.
bool sixDigitMatch(int lineMed, int givenMed)
{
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
    const QDate fin = dbToDate(dm.fgleerdato(
        QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r ORDER BY idRecarga DESC LIMIT 1"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}}));
    return fin.isValid() ? fin.addDays(1) : hoy;
}

bool HayTratamientoVigente(TDM& dm, int idPaciente, int idMedicamento, const AskNewTreatment& ask, const QDate& hoy)
{
    const QDate next = SiguienteRefRecarga(dm, idPaciente, hoy);
    bool covers = false, openEnded = false, endsEarly = false;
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
    if (!openEnded && endsEarly) {
        const QString question = Lng(QStringLiteral("WRN_TRAT_HAY_TRATAMIENTO_1"),
                                     QStringLiteral("HAY TRATAMIENTOS PARA EL MEDICAMENTO QUE FINALIZAN ANTES DE LA PROXIMA CARGA "))
                                 + QStringLiteral(" : ") + next.toString(QStringLiteral("dd/MM/yyyy"))
                                 + QStringLiteral("\n\r\n\r")
                                 + Lng(QStringLiteral("WRN_TRAT_HAY_TRATAMIENTO_2"),
                                       QStringLiteral("¿QUIERE CREAR UN NUEVO TRATAMIENTO PARA EL MEDICAMENTO?"));
        const bool yes = ask ? ask(question) : false;
        if (!yes)
            return true;
    }
    return covers;
}

int ComprobarTratamientosMedicamento(TDM& dm, int idPaciente, int idMedicamento, const QString& grupo,
                                     int iGrupoHomogeneo, const QDate& hoy)
{
    const QDate next = SiguienteRefRecarga(dm, idPaciente, hoy);
    const auto groupOfGroups = [&dm](const QString& g) {
        if (g.isEmpty())
            return QString();
        return dm.fgleerdato(QStringLiteral("SELECT IDAgruAgru FROM MediAgru WHERE IDMedAgru = :g"),
                             {{QStringLiteral("g"), g}})
            .toString();
    };
    const auto medGroup = [&dm](int med, bool* found) {
        const auto r = dm.rows(QStringLiteral("SELECT IdMedAgru AS IDMedAgru FROM Medicamento WHERE idMedicamento = :m"),
                               {{QStringLiteral("m"), med}});
        *found = !r.empty();
        return r.empty() ? QString() : r.front().value(QStringLiteral("IDMedAgru")).toString();
    };
    const QString givenGroups = groupOfGroups(grupo);

    for (const QVariantMap& l : activeLines(dm, idPaciente, true)) {
        const QDate fin = dbToDate(rowValue(l, "Fin"));
        if (fin.isValid() && fin < next)
            continue;
        const int med = rowValue(l, "idMedicamento").toInt();
        if (med == idMedicamento)
            return idMedicamento;
        if (sixDigitMatch(med, idMedicamento))
            return med;
        if (!grupo.isEmpty()) {
            bool found = false;
            const QString g = medGroup(med, &found);
            if (found) {
                if (iGrupoHomogeneo == 0 && !g.isEmpty() && g == grupo)
                    return med;
                if (iGrupoHomogeneo == 1) {
                    const QString gg = groupOfGroups(g);
                    if (!gg.isEmpty() && !givenGroups.isEmpty() && gg == givenGroups)
                        return med;
                }
            }
        }
    }

    const auto stock = dm.rows(QStringLiteral("SELECT I.idMedicamento AS Med, I.IDMedicamentoReal AS Real, S.Fin AS Fin "
                                              "FROM Inventario I INNER JOIN SPD S ON I.idMedicamento = S.idMedicamento "
                                              "AND I.idPaciente = S.idPaciente WHERE I.idPaciente = :p "
                                              "ORDER BY I.idInventario"),
                               byId(idPaciente));
    for (const QVariantMap& s : stock) {
        const QDate fin = dbToDate(s.value(QStringLiteral("Fin")));
        if (fin.isValid() && fin < next)
            continue;
        const int real = s.value(QStringLiteral("Real")).toInt();
        if (real == idMedicamento)
            return s.value(QStringLiteral("Med")).toInt();
        if (!grupo.isEmpty() && iGrupoHomogeneo == 0) {
            bool found = false;
            const QString g = medGroup(real, &found);
            if (found && g == grupo)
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

int ComprobarDatosMedicamento(TDM& dm, int idPaciente, int viejo, int nuevo,
                              const std::function<void(int)>& completar)
{
    const auto med = dm.rows(QStringLiteral("SELECT Definido AS Definido FROM Medicamento WHERE idMedicamento = :m"),
                             {{QStringLiteral("m"), nuevo}});
    if (!med.empty() && med.front().value(QStringLiteral("Definido")).toInt() == 0 && completar)
        completar(nuevo);
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const QVariantMap p{{QStringLiteral("p"), idPaciente}, {QStringLiteral("o"), viejo}, {QStringLiteral("n"), nuevo}};
    runQuery(db, QStringLiteral("UPDATE SPD SET idMedicamento = :n WHERE idPaciente = :p AND idMedicamento = :o"), p);
    runQuery(db, QStringLiteral("UPDATE Inventario SET idMedicamento = :n WHERE idPaciente = :p AND idMedicamento = :o"), p);
    tx.commit();
    return 0;
}

} // namespace qorv

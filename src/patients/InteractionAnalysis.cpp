/*
 * Gathers treatment lines, reduces them to medicine codes and grades the interactions found for
 * them. The rows built for the patient and his relations are the input expected by the code
 * extraction, which reads each row's own patient and medicine to look up stock. The colour and the
 * ordering work on the interaction list alone and touch no database. No state is kept between
 * calls.
 */
#include "patients/InteractionAnalysis.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "patients/PatientTreatment.h"
#include "patients/TreatmentChecks.h"

#include <algorithm>

namespace qorv {

std::vector<QVariantMap> FilasAnalisisTratamiento(TDM& dm, int idPaciente, TreatmentView view, const QDate& today)
{
    std::vector<int> patients{idPaciente};
    const QString code = dm.fgleerdato(QStringLiteral("SELECT CodRelPaci FROM Paciente WHERE idPaciente = :p"),
                                       {{QStringLiteral("p"), idPaciente}})
                             .toString();
    // A blank code must not be searched for, or patients without a relation code could count as
    // related to each other.
    if (!code.isEmpty())
        for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT idPaciente AS P FROM Paciente WHERE CodRelPaci = :c "
                                                           "AND idPaciente <> :p ORDER BY idPaciente"),
                                            {{QStringLiteral("c"), code}, {QStringLiteral("p"), idPaciente}}))
            patients.push_back(r.value(QStringLiteral("P")).toInt());
    std::vector<QVariantMap> out;
    for (int id : patients) {
        PatientTreatment t(dm, id);
        t.view = view;
        t.today = today;
        t.load();
        out.insert(out.end(), t.rows().begin(), t.rows().end());
    }
    return out;
}

QStringList CodigosInteraccion(TDM& dm, int idPaciente, const std::vector<QVariantMap>& filas, const QDate& today)
{
    const QDate next = SiguienteRefRecarga(dm, idPaciente, today);
    // An invalid next load date sorts before a valid one in Qt, so today then stands.
    const QDate ref = std::max(today, next);
    QStringList codes;
    for (const QVariantMap& f : filas) {
        const QDate fin = dbToDate(rowValue(f, QStringLiteral("Fin")));
        const QVariant act = rowValue(f, QStringLiteral("IactTrat"));
        const QDate inicio = dbToDate(rowValue(f, QStringLiteral("Inicio")));
        // A line ending today still counts, a null IactTrat counts as active, and a line starting
        // by the next load is already included.
        if ((fin.isValid() && fin < today) || (!act.isNull() && act.toInt() == 0) || (inicio.isValid() && inicio > ref))
            continue;
        const auto stock = dm.rows(QStringLiteral("SELECT DISTINCT IdMedicamentoReal AS R, FechaAsignacion AS F "
                                                  "FROM Inventario WHERE idPaciente = :p AND idMedicamento = :m "
                                                  "ORDER BY FechaAsignacion"),
                                   {{QStringLiteral("p"), rowValue(f, QStringLiteral("idPaciente"))},
                                    {QStringLiteral("m"), rowValue(f, QStringLiteral("idMedicamento"))}});
        for (const QVariantMap& s : stock) {
            const QString real = s.value(QStringLiteral("R")).toString();
            // A code already listed is passed over and the search goes on: with packs 1234567 and
            // 7654321 on two lines, the first gives 123456 and the second 765432. A line with no
            // new code adds nothing.
            if (real.size() == 7 && !codes.contains(real.left(6))) {
                codes.append(real.left(6));
                break;
            }
        }
    }
    return codes;
}

std::optional<quint32> ColorInteracciones(const QList<Interaccion>& interacciones)
{
    if (interacciones.isEmpty())
        return std::nullopt;
    // Starts above the graded levels, so levels 3 and 2 leave 2 and give 0xFEC65C.
    int lowest = 999;
    for (const Interaccion& i : interacciones)
        lowest = std::min(lowest, i.semaforo);
    switch (lowest) {
    case 1:
        return 0xFF0000;
    case 2:
        return 0xFEC65C;
    case 3:
        return 0xFFFF00;
    default:
        return std::nullopt;
    }
}

QList<Interaccion> OrdenarInteracciones(QList<Interaccion> interacciones)
{
    std::stable_sort(interacciones.begin(), interacciones.end(),
                     [](const Interaccion& a, const Interaccion& b) { return a.semaforo < b.semaforo; });
    return interacciones;
}

} // namespace qorv

#include "data/PatientRemoved.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"

namespace qorv {

bool PacienteSeudonimizado(const QVariant& iactivo)
{
    return !iactivo.isNull() && iactivo.toInt() == kIactivoSeudonimizado;
}

bool PacienteEliminado(QSqlDatabase db, int idPaciente)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    return !q.next() || PacienteSeudonimizado(q.value(0));
}

QString TextoPacienteEliminado(int idPaciente)
{
    return Lng("ERR_PACIENTE_ELIMINADO_EN_OTRO_PUESTO",
               "EL PACIENTE %1 SE HA ELIMINADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA.")
        .arg(idPaciente);
}

void RechazarSiPacienteEliminado(QSqlDatabase db, int idPaciente)
{
    if (PacienteEliminado(db, idPaciente))
        throw RowEditRefused(RowEditOutcome::Deleted, TextoPacienteEliminado(idPaciente));
}

} // namespace qorv
